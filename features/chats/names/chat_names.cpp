/*
 * Turns a model's raw answer into an album title, and maps the host's state words to an enum and
 * the enum to text. eventTitleClean does most of the work on ICU strings: it cuts, strips and
 * collapses the text, rejects useless answers, then limits the length and capitalises. The order
 * matters, because removing a year leaves gaps and loose punctuation that the later passes clear
 * away. stripRuns walks by code point, so a character outside the BMP is not split.
 */
#include "features/chats/names/chat_names.h"

#include <unicode/locid.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <vector>

namespace ombrel::chats {

namespace {

icu::UnicodeString fromUtf8(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string toUtf8String(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

bool isSpace(UChar32 c) {
  return u_isUWhiteSpace(c);
}

bool isQuote(UChar32 c) {
  switch (c) {
    case u'"':
    case u'\'':
    case u'\u201E':
    case u'\u201C':
    case u'\u201D':
    case u'\u00AB':
    case u'\u00BB':
    case u'\u201A':
    case u'\u2018':
    case u'\u2019':
      return true;
    default:
      return false;
  }
}

bool isEdge(UChar32 c) {
  return isSpace(c) || c == u',' || c == u';' || c == u':' || c == u'.' || c == u'-';
}

// Shrinks the range [start, end) from both sides while drop holds, one code point at a time, and
// copies what is left. Text made only of dropped characters gives an empty string.
template <typename Pred>
icu::UnicodeString stripRuns(const icu::UnicodeString& text, Pred drop) {
  int32_t start = 0;
  int32_t end = text.length();
  while (start < end && drop(text.char32At(start)))
    start = text.moveIndex32(start, 1);
  while (end > start) {
    const int32_t before = text.moveIndex32(end, -1);
    if (!drop(text.char32At(before))) break;
    end = before;
  }
  return icu::UnicodeString(text, start, end - start);
}

// The matcher keeps a reference to text, which must outlive it. On an ICU error the input comes
// back unchanged, so a failed pass skips its cleaning step rather than losing the title.
icu::UnicodeString replaceAll(const icu::UnicodeString& text, const char16_t* pattern, const char16_t* with) {
  UErrorCode status = U_ZERO_ERROR;
  icu::RegexMatcher matcher(icu::UnicodeString(pattern), text, 0, status);
  if (U_FAILURE(status)) return text;
  auto out = matcher.replaceAll(icu::UnicodeString(with), status);
  return U_FAILURE(status) ? text : out;
}

// The root locale keeps comparisons the same on every device; under Turkish rules "FAMILY" would
// lower to a dotless i and no longer match.
icu::UnicodeString lower(icu::UnicodeString text) {
  return text.toLower(icu::Locale::getRoot());
}

}  // namespace

ChatNamesState chatNamesStateOf(std::string_view word) {
  if (word == "available") return ChatNamesState::available;
  if (word == "os") return ChatNamesState::os;
  if (word == "device") return ChatNamesState::device;
  if (word == "off") return ChatNamesState::off;
  if (word == "notReady") return ChatNamesState::notReady;
  return ChatNamesState::unknown;
}

std::string chatNamesStateText(ChatNamesState state) {
  switch (state) {
    case ChatNamesState::available:
      return "ChatNamesState.available";
    case ChatNamesState::os:
      return "ChatNamesState.os";
    case ChatNamesState::device:
      return "ChatNamesState.device";
    case ChatNamesState::off:
      return "ChatNamesState.off";
    case ChatNamesState::notReady:
      return "ChatNamesState.notReady";
    case ChatNamesState::unknown:
      break;
  }
  return "ChatNamesState.unknown";
}

// On by default: a missing row counts as on, and so does any value other than "0".
bool namesFromMessagesOn(const std::optional<std::string>& stored) {
  return !stored || *stored != "0";
}

std::optional<std::string> eventTitleClean(const std::string& title, const std::string& chatTitle) {
  auto text = fromUtf8(title);
  const int32_t newline = text.indexOf(u'\n');
  if (newline >= 0) text.truncate(newline);
  text = stripRuns(text, isSpace);
  text = stripRuns(text, isQuote);
  // Takes out whole numbers from 1900 to 2099: "Beach 2023." becomes "Beach .", whose space and
  // dot the edge pass then removes.
  text = replaceAll(text, u"\\b(19|20)\\d{2}\\b", u"");
  text = replaceAll(text, u"\\s+", u" ");
  text = stripRuns(text, isSpace);
  text = stripRuns(text, isEdge);
  if (text.isEmpty()) return std::nullopt;
  const auto lowered = lower(text);
  if (lowered == icu::UnicodeString(u"unclear")) return std::nullopt;
  if (lowered == lower(stripRuns(fromUtf8(chatTitle), isSpace))) return std::nullopt;

  std::vector<icu::UnicodeString> words;
  int32_t from = 0;
  while (true) {
    const int32_t space = text.indexOf(u' ', from);
    words.emplace_back(text, from, (space < 0 ? text.length() : space) - from);
    if (space < 0) break;
    from = space + 1;
  }
  if (words.size() > 6) {
    text.remove();
    for (size_t i = 0; i < 6; ++i) {
      if (i) text.append(u' ');
      text.append(words[i]);
    }
  }
  if (text.length() > 48) {
    // Never cut a surrogate pair in two.
    int32_t cut = 48;
    if (U16_IS_LEAD(text.charAt(cut - 1))) --cut;
    text.truncate(cut);
    text = stripRuns(text, isSpace);
  }
  if (text.isEmpty()) return std::nullopt;
  // Upper-casing can change the length, as ß becomes SS, so the first code point is replaced as a
  // range, after the length limit has been applied.
  const UChar32 first = text.char32At(0);
  const int32_t firstLength = U16_LENGTH(first);
  icu::UnicodeString head(text, 0, firstLength);
  head.toUpper(icu::Locale::getRoot());
  text.replace(0, firstLength, head);
  return toUtf8String(text);
}

}  // namespace ombrel::chats
