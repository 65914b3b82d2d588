/*
 * Wraps ICU regular expressions and the text helpers that go with them. A ChatPattern compiles
 * once and hands out matchers; the free functions run these and turn ICU errors into "no match" or
 * "no group", so callers check a single result. Matching works on ICU's UTF-16 strings, and
 * toUnicode and toUtf8 convert at the borders.
 */
#include "core_chats/src/readers/chat_regex.h"

#include <unicode/uchar.h>

#include <unordered_map>

namespace ombrel::chats {

namespace {
// Steps of the match engine, on the order of milliseconds each.
constexpr int32_t kMatchSteps = 2000;
}  // namespace

ChatPattern::ChatPattern(const char16_t* pattern, uint32_t flags) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError parseError;
  pattern_.reset(icu::RegexPattern::compile(icu::UnicodeString(pattern), flags, parseError, status));
  // A pattern that does not compile leaves pattern_ null; matcher() and reused() then return null,
  // which callers must check.
  if (U_FAILURE(status)) pattern_.reset();
}

std::unique_ptr<icu::RegexMatcher> ChatPattern::matcher() const {
  if (!pattern_) return nullptr;
  UErrorCode status = U_ZERO_ERROR;
  // The matcher works on the compiled pattern, so the ChatPattern must outlive it.
  std::unique_ptr<icu::RegexMatcher> m(pattern_->matcher(status));
  if (U_FAILURE(status)) return nullptr;
  m->setTimeLimit(kMatchSteps, status);
  return m;
}

icu::RegexMatcher* ChatPattern::reused() const {
  // Keyed by address, and without a lock because each thread has its own map. A pattern used here
  // must outlive its use by these threads.
  thread_local std::unordered_map<const ChatPattern*, std::unique_ptr<icu::RegexMatcher>> matchers;
  auto& slot = matchers[this];
  if (!slot) slot = matcher();
  return slot.get();
}

icu::UnicodeString toUnicode(std::string_view utf8) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
}

std::string toUtf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

bool findNext(icu::RegexMatcher& m) {
  UErrorCode status = U_ZERO_ERROR;
  bool found = m.find(status);
  return U_SUCCESS(status) && found;
}

bool matchesWhole(icu::RegexMatcher& m) {
  UErrorCode status = U_ZERO_ERROR;
  bool found = m.matches(status);
  return U_SUCCESS(status) && found;
}

bool matchesStart(icu::RegexMatcher& m) {
  UErrorCode status = U_ZERO_ERROR;
  bool found = m.lookingAt(status);
  return U_SUCCESS(status) && found;
}

std::optional<icu::UnicodeString> groupOf(icu::RegexMatcher& m, int group) {
  UErrorCode status = U_ZERO_ERROR;
  // start() is -1 for a group that took no part in the match; a number past the pattern's groups
  // is caught before it.
  if (group > m.groupCount() || m.start(group, status) < 0 || U_FAILURE(status)) return std::nullopt;
  icu::UnicodeString text = m.group(group, status);
  if (U_FAILURE(status)) return std::nullopt;
  return text;
}

std::optional<std::string> groupUtf8(icu::RegexMatcher& m, int group) {
  auto text = groupOf(m, group);
  if (!text) return std::nullopt;
  return toUtf8(*text);
}

int groupNumber(icu::RegexMatcher& m, int group) {
  auto text = groupOf(m, group);
  if (!text) return -1;
  return digitsValue(text->getBuffer(), text->length());
}

int digitsValue(const char16_t* digits, int32_t length) {
  if (length <= 0) return -1;
  int value = 0;
  for (int32_t i = 0; i < length; ++i) {
    // Any script's decimal digits: phones write dates in their own.
    const char16_t c = digits[i];
    int32_t digit = c >= u'0' && c <= u'9' ? c - u'0' : u_charDigitValue(c);
    if (digit < 0) return -1;
    value = value * 10 + digit;
    // Stops before an int can overflow: "1234567" returns 123456.
    if (value > 100000) return value;
  }
  return value;
}

icu::UnicodeString replaceAll(const ChatPattern& pattern, const icu::UnicodeString& text,
                              const icu::UnicodeString& with) {
  icu::RegexMatcher* m = pattern.reused();
  if (!m) return text;
  // The matcher now refers to this text, and it is the one shared within the thread, so no caller
  // may be halfway through a search with the same pattern's reused() matcher.
  m->reset(text);
  icu::UnicodeString out;
  int32_t last = 0;
  UErrorCode status = U_ZERO_ERROR;
  while (findNext(*m)) {
    int32_t start = m->start(status), end = m->end(status);
    if (U_FAILURE(status)) break;
    out.append(text, last, start - last);
    out.append(with);
    last = end;
  }
  // Keeps what follows the last match, which is all the rest when the step limit ends the search
  // early.
  out.append(text, last, text.length() - last);
  return out;
}

icu::UnicodeString trimmed(const icu::UnicodeString& text) {
  int32_t start = 0, end = text.length();
  // Steps by code point, so a surrogate pair is not split.
  while (start < end && u_isUWhiteSpace(text.char32At(start)))
    start = text.moveIndex32(start, 1);
  while (end > start) {
    int32_t before = text.moveIndex32(end, -1);
    if (!u_isUWhiteSpace(text.char32At(before))) break;
    end = before;
  }
  return icu::UnicodeString(text, start, end - start);
}

std::string trimUtf8(std::string_view text) {
  return toUtf8(trimmed(toUnicode(text)));
}

std::string lowerUtf8(std::string_view text) {
  icu::UnicodeString u = toUnicode(text);
  // The root locale gives the same result on every device; Turkish rules would turn "ZIP" into
  // "zıp" and break comparisons with ASCII names.
  u.toLower(icu::Locale::getRoot());
  return toUtf8(u);
}

}  // namespace ombrel::chats
