#pragma once

#include <unicode/locid.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ombrel::chats {

// A compiled pattern of the chat readers. Matchers carry a step limit, so a hostile line costs a bounded
// amount of work and simply does not match.
class ChatPattern {
 public:
  explicit ChatPattern(const char16_t* pattern, uint32_t flags = 0);
  ChatPattern(const ChatPattern&) = delete;
  ChatPattern& operator=(const ChatPattern&) = delete;

  std::unique_ptr<icu::RegexMatcher> matcher() const;
  // This thread's matcher of the pattern, made once; it must not be in use by a caller further up.
  icu::RegexMatcher* reused() const;

 private:
  std::unique_ptr<icu::RegexPattern> pattern_;
};

icu::UnicodeString toUnicode(std::string_view utf8);
std::string toUtf8(const icu::UnicodeString& text);

// The next match in the matcher's text; false at the end or when the step limit is hit.
bool findNext(icu::RegexMatcher& m);
// The whole text matches.
bool matchesWhole(icu::RegexMatcher& m);
// A match starts the text.
bool matchesStart(icu::RegexMatcher& m);
// The group's text, none when it took no part in the match.
std::optional<icu::UnicodeString> groupOf(icu::RegexMatcher& m, int group);
std::optional<std::string> groupUtf8(icu::RegexMatcher& m, int group);
// The group's decimal digits as a number; -1 when absent.
int groupNumber(icu::RegexMatcher& m, int group);
// Decimal digits of any script as a number (capped past 100,000); -1 when empty or not all digits.
int digitsValue(const char16_t* digits, int32_t length);
// Every match of the pattern replaced by `with`.
icu::UnicodeString replaceAll(const ChatPattern& pattern, const icu::UnicodeString& text,
                              const icu::UnicodeString& with = {});

// White space (Unicode's) removed at both ends; Unicode lower case.
icu::UnicodeString trimmed(const icu::UnicodeString& text);
std::string trimUtf8(std::string_view text);
std::string lowerUtf8(std::string_view text);

}  // namespace ombrel::chats
