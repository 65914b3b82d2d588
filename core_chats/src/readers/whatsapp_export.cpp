#include "core_chats/src/readers/whatsapp_export.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <tuple>

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include "core_base/src/clock.h"
#include "core_base/src/utf16.h"
#include "core_chats/src/readers/chat_regex.h"
#include "core_media/src/local_time.h"

namespace ombrel::chats {

namespace {

#define OMBREL_WHATSAPP_HEADER \
  uR"(^[\u200e\u200f\u202a-\u202e\u2066-\u2069\ufeff]*\[?(\d{1,4})([./-])(\d{1,2})\2(\d{1,4}),?[ \u00a0]+(\d{1,2})[:.](\d{2})(?:[:.](\d{2}))?(?:[ \u00a0\u202f]?([AaPp])\.?[ \u00a0\u202f]?[Mm]\.?)?(?:\]\s?|\s[-\u2013]\s))"

// A header line: the date, the time and the rest of the line.
const ChatPattern& headerPattern() {
  static const ChatPattern p(OMBREL_WHATSAPP_HEADER uR"((.*)$)");
  return p;
}
// The same without the rest, read from the start of a line. On a line free of line terminators `(.*)$`
// always matches what follows, so the first way the head matches is the whole pattern's; the rest is then
// not walked character by character.
const ChatPattern& headerHeadPattern() {
  static const ChatPattern p(OMBREL_WHATSAPP_HEADER);
  return p;
}
#undef OMBREL_WHATSAPP_HEADER

// What `.` never matches and `$` may stand before. No early exit, so the loop runs in vector steps.
bool hasLineTerminator(const icu::UnicodeString& line) {
  const char16_t* chars = line.getBuffer();
  unsigned any = 0;
  for (int32_t i = 0, n = line.length(); i < n; ++i) {
    const unsigned c = chars[i];
    any |= unsigned(c - 0x0A <= 3) | unsigned(c == 0x85) | unsigned((c | 1) == 0x2029);
  }
  return any != 0;
}

// A unit that may belong to a `\d` match: a digit of the Basic Multilingual Plane, or half of a pair
// (digits of other planes; digitsValue refuses those, as before).
bool isDigitUnit(char16_t c) {
  if (c < 0x80) return c >= u'0' && c <= u'9';
  return U16_IS_SURROGATE(c) || u_charDigitValue(c) >= 0;
}

// False when the line cannot start a header: its first character is ASCII and neither a digit nor a
// "[" before one. Marks and other scripts' digits are never ASCII, so such lines still go to the pattern.
bool maybeHeader(const icu::UnicodeString& line) {
  const char16_t* chars = line.getBuffer();
  const int32_t length = line.length();
  if (length == 0) return false;
  char16_t c = chars[0];
  if (c == u'[') {
    if (length == 1) return false;
    c = chars[1];
  }
  return c >= 0x80 || (c >= u'0' && c <= u'9');
}

const ChatPattern& attachedPattern() {
  static const ChatPattern p(uR"(<[^<>:\n]{1,40}:([^<>\n]+)>)");
  return p;
}
const ChatPattern& androidAttachedPattern() {
  static const ChatPattern p(uR"(^\s*(\S[^\n]*?\.[A-Za-z0-9]{2,5}) \([^()\n]+\)\s*$)");
  return p;
}
const ChatPattern& bareNamePattern() {
  static const ChatPattern p(uR"((?<![^\s<>:"/\\|?*])[^\s<>:"/\\|?*]+\.[A-Za-z0-9]{2,5})");
  return p;
}
const ChatPattern& appleNamePattern() {
  static const ChatPattern p(uR"(^\d+-[A-Z]+-(\d{4})-(\d{2})-(\d{2})-(\d{2})-(\d{2})-(\d{2})\.)");
  return p;
}
const ChatPattern& androidNamePattern() {
  static const ChatPattern p(uR"(^[A-Z]{3}-(\d{4})(\d{2})(\d{2})-WA\d+)");
  return p;
}
const ChatPattern& appleKindPattern() {
  static const ChatPattern p(uR"(^\d+-(PHOTO|VIDEO|GIF|STICKER|AUDIO)-)");
  return p;
}
const ChatPattern& androidKindPattern() {
  static const ChatPattern p(uR"(^(IMG|VID|STK|PTT|AUD|DOC)-\d{8}-WA\d+)");
  return p;
}
const ChatPattern& tagPattern() {
  static const ChatPattern p(uR"(<[^<>\n]{1,60}>)");
  return p;
}
const ChatPattern& titlePattern() {
  static const ChatPattern p(uR"(^WhatsApp[ -]Chat(?:\s+-\s+|\s+(?:with|mit|con|avec|met|com)\s+)(.+)$)",
                             UREGEX_CASE_INSENSITIVE);
  return p;
}

constexpr int32_t kMaxNamedBody = 4096;

struct Date {
  int year, month, day;
  auto operator<=>(const Date&) const = default;
};

std::optional<Date> whatsAppDate(const WhatsAppMessage& m, WhatsAppOrder order) {
  Date d{};
  if (m.yearFirst) {
    d = {m.first, m.second, m.third};
  } else {
    int year = m.third < 100 ? m.third + 2000 : m.third;
    d = order == WhatsAppOrder::dayMonth ? Date{year, m.second, m.first} : Date{year, m.first, m.second};
  }
  if (d.month < 1 || d.month > 12 || d.day < 1 || d.day > 31 || d.year < 2009) return std::nullopt;
  return d;
}

std::pair<int64_t, int> localInstantUncached(int year, int month, int day, int hour, int minute, int second) {
  int64_t ms = media::localToEpochMs({year, month, day, hour, minute, second, 0});
  int64_t wall = media::utcToEpochMs(media::localFieldsOf(ms));
  return {ms, static_cast<int>((wall - ms) / 60000)};
}

// A chat's messages fall into few local hours, and a zone's offset holds within an hour: one reading
// converts the start of each hour once (the zone's calendar is costly to make).
class LocalHours {
 public:
  std::pair<int64_t, int> at(int year, int month, int day, int hour, int minute, int second) {
    auto key = std::make_tuple(year, month, day, hour);
    // Messages come in time order: most share the hour of the one before.
    if (last_ == hours_.end() || last_->first != key) {
      last_ = hours_.find(key);
      if (last_ == hours_.end())
        last_ = hours_.emplace(key, localInstantUncached(year, month, day, hour, 0, 0)).first;
    }
    return {last_->second.first + int64_t(minute) * 60'000 + int64_t(second) * 1000, last_->second.second};
  }

 private:
  using Hours = std::map<std::tuple<int, int, int, int>, std::pair<int64_t, int>>;
  Hours hours_;
  Hours::iterator last_ = hours_.end();
};

std::string fileNameOf(std::string_view path) {
  size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::vector<icu::UnicodeString> splitLines(const icu::UnicodeString& text) {
  std::vector<icu::UnicodeString> lines;
  int32_t start = 0;
  for (;;) {
    int32_t lf = text.indexOf(u'\n', start);
    if (lf < 0) {
      lines.emplace_back(text, start);
      return lines;
    }
    lines.emplace_back(text, start, lf - start);
    start = lf + 1;
  }
}

icu::UnicodeString joinKept(const std::vector<icu::UnicodeString>& lines) {
  icu::UnicodeString out;
  for (const auto& line : lines) {
    if (line.isEmpty()) continue;
    if (!out.isEmpty()) out.append(u'\n');
    out.append(line);
  }
  return out;
}

// `utf8` as UTF-16 in `into`'s own buffer, which keeps its room from call to call; ill-formed bytes become
// U+FFFD as in toUnicode. Gives whether the bytes were well formed.
bool toUnicodeInto(std::string_view utf8, icu::UnicodeString& into) {
  const int32_t room = static_cast<int32_t>(utf8.size()) + 1;
  char16_t* buffer = into.getBuffer(room);
  if (!buffer) {
    into = toUnicode(utf8);
    return false;
  }
  // ASCII, most lines, is widened in vector steps; any other byte sends the line through ICU's converter.
  const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
  unsigned high = 0;
  for (size_t i = 0; i < utf8.size(); ++i) {
    buffer[i] = bytes[i];
    high |= bytes[i];
  }
  if (high < 0x80) {
    into.releaseBuffer(static_cast<int32_t>(utf8.size()));
    return true;
  }
  int32_t length = 0, replaced = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(buffer, room, &length, utf8.data(), static_cast<int32_t>(utf8.size()), 0xFFFD,
                       &replaced, &status);
  into.releaseBuffer(U_SUCCESS(status) ? length : 0);
  return U_SUCCESS(status) && replaced == 0;
}

bool isMark(UChar c) {
  return c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) ||
         c == 0xFEFF;
}

icu::UnicodeString stripMarksU(const icu::UnicodeString& text) {
  const UChar* in = text.getBuffer();
  const int32_t length = text.length();
  int32_t first = 0;
  while (first < length && !isMark(in[first]))
    ++first;
  if (first == length) return text;
  icu::UnicodeString out(length, 0, 0);
  UChar* buffer = out.getBuffer(length);
  int32_t kept = 0;
  for (int32_t i = 0; i < length; ++i)
    if (!isMark(in[i])) buffer[kept++] = in[i];
  out.releaseBuffer(kept);
  return out;
}

// Which bytes a body holds, found in one pass: most bodies need no conversion, no tag or mark work.
struct BodyBytes {
  bool angle = false, dot = false, high = false;
  bool marks = false;  // a byte that may start a direction mark
  explicit BodyBytes(std::string_view body) {
    unsigned a = 0, d = 0, h = 0, m = 0;
    for (char ch : body) {
      const auto c = uint8_t(ch);
      a |= unsigned(c == '<');
      d |= unsigned(c == '.');
      h |= unsigned(c >> 7);
      m |= unsigned(c == 0xE2) | unsigned(c == 0xEF);
    }
    angle = a != 0;
    dot = d != 0;
    high = h != 0;
    marks = m != 0;
  }
};

std::vector<std::string> attachmentNames(std::string_view body, const BodyBytes& bytes) {
  std::vector<std::string> names;
  // Each pattern needs a character of its own; most messages hold none of them.
  const bool angle = bytes.angle, dot = bytes.dot;
  if (!angle && !dot) return names;
  const bool note = body.find(" (") != std::string::npos;
  icu::UnicodeString original = toUnicode(body);
  if (original.length() > kMaxNamedBody) return names;
  icu::UnicodeString text = stripMarksU(original);
  if (auto* m = angle ? attachedPattern().reused() : nullptr) {
    m->reset(text);
    while (findNext(*m))
      if (auto g = groupOf(*m, 1)) names.push_back(toUtf8(trimmed(*g)));
  }
  if (auto* m = dot && note ? androidAttachedPattern().reused() : nullptr) {
    for (const auto& line : splitLines(text)) {
      m->reset(line);
      if (findNext(*m))
        if (auto g = groupUtf8(*m, 1)) names.push_back(*g);
    }
  }
  if (auto* m = dot ? bareNamePattern().reused() : nullptr) {
    m->reset(text);
    while (findNext(*m))
      if (auto g = groupUtf8(*m, 0)) names.push_back(*g);
  }
  return names;
}

// The name and a note in round brackets after it, such as " (file attached)", wherever they stand.
icu::UnicodeString withoutName(const icu::UnicodeString& text, const icu::UnicodeString& name) {
  if (name.isEmpty()) return text;
  icu::UnicodeString out;
  int32_t last = 0;
  for (int32_t at = text.indexOf(name, last); at >= 0; at = text.indexOf(name, last)) {
    out.append(text, last, at - last);
    int32_t end = at + name.length();
    if (text.length() > end + 2 && text.charAt(end) == u' ' && text.charAt(end + 1) == u'(') {
      int32_t close = end + 2;
      while (close < text.length() && text.charAt(close) != u')' && text.charAt(close) != u'(' &&
             text.charAt(close) != u'\n')
        ++close;
      if (close < text.length() && text.charAt(close) == u')' && close > end + 2) end = close + 1;
    }
    last = end;
  }
  out.append(text, last, text.length() - last);
  return out;
}

std::optional<std::string> attachmentCaption(std::string_view body, const std::vector<std::string>& paths) {
  icu::UnicodeString text = replaceAll(attachedPattern(), stripMarksU(toUnicode(body)));
  for (const auto& path : paths)
    text = withoutName(text, toUnicode(fileNameOf(path)));
  text = replaceAll(tagPattern(), text);
  std::vector<icu::UnicodeString> lines;
  for (const auto& line : splitLines(text))
    lines.push_back(trimmed(line));
  icu::UnicodeString caption = joinKept(lines);
  if (caption.isEmpty()) return std::nullopt;
  return toUtf8(caption);
}

// The direction mark's length in UTF-8 at `at`, else 0: U+200E/F and U+202A–E are E2 80 xx, U+2066–9
// E2 81 xx, U+FEFF EF BB BF.
size_t markAt(std::string_view text, size_t at) {
  if (text.size() - at < 3) return 0;
  const auto b0 = uint8_t(text[at]), b1 = uint8_t(text[at + 1]), b2 = uint8_t(text[at + 2]);
  if (b0 == 0xE2 && b1 == 0x80 && (b2 == 0x8E || b2 == 0x8F || (b2 >= 0xAA && b2 <= 0xAE))) return 3;
  if (b0 == 0xE2 && b1 == 0x81 && b2 >= 0xA6 && b2 <= 0xA9) return 3;
  if (b0 == 0xEF && b1 == 0xBB && b2 == 0xBF) return 3;
  return 0;
}

// Unicode white space cut at both ends of valid UTF-8.
std::string_view trimmedView(std::string_view text) {
  // ASCII's white space is tab to carriage return and space; other characters ask ICU.
  auto white = [](UChar32 c) { return c < 0x80 ? c == ' ' || (c >= 0x09 && c <= 0x0D) : u_isUWhiteSpace(c); };
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  int32_t start = 0, end = static_cast<int32_t>(text.size());
  while (start < end) {
    int32_t next = start;
    UChar32 c;
    U8_NEXT(bytes, next, end, c);
    if (!white(c)) break;
    start = next;
  }
  while (end > start) {
    int32_t before = end;
    UChar32 c;
    U8_PREV(bytes, start, before, c);
    if (!white(c)) break;
    end = before;
  }
  return text.substr(size_t(start), size_t(end - start));
}

// Whether the text holds a byte that may start a direction mark.
bool hasMarkBytes(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return uint8_t(c) == 0xE2 || uint8_t(c) == 0xEF; });
}

// The text without direction marks: itself when it has none, else a copy in `scratch`.
std::string_view withoutMarks(std::string_view text, std::string& scratch) {
  if (!hasMarkBytes(text)) return text;
  scratch.clear();
  for (size_t i = 0; i < text.size();) {
    if (size_t mark = markAt(text, i))
      i += mark;
    else
      scratch.push_back(text[i++]);
  }
  return scratch;
}

std::optional<std::string> messageText(std::string_view body, const BodyBytes& bytes) {
  if (bytes.angle) {
    std::vector<icu::UnicodeString> lines;
    for (const auto& line : splitLines(toUnicode(body))) {
      if (line.startsWith(icu::UnicodeString(u'\u200e'))) continue;
      lines.push_back(trimmed(replaceAll(tagPattern(), stripMarksU(line))));
    }
    icu::UnicodeString text = joinKept(lines);
    if (text.isEmpty()) return std::nullopt;
    return toUtf8(text);
  }
  // Without tags the body's lines are cut in its own UTF-8: no conversion either way.
  std::string text, unmarked;
  size_t start = 0;
  for (;;) {
    size_t lf = body.find('\n', start);
    const size_t end = lf == std::string::npos ? body.size() : lf;
    std::string_view line(body.data() + start, end - start);
    const bool skipped =
        line.size() >= 3 && uint8_t(line[0]) == 0xE2 && uint8_t(line[1]) == 0x80 && uint8_t(line[2]) == 0x8E;
    if (!skipped) {
      line = trimmedView(bytes.marks ? withoutMarks(line, unmarked) : line);
      if (!line.empty()) {
        if (!text.empty()) text.push_back('\n');
        text.append(line);
      }
    }
    if (lf == std::string::npos) break;
    start = lf + 1;
  }
  if (text.empty()) return std::nullopt;
  return text;
}

bool isOmittedMedia(std::string_view body, const BodyBytes& bytes) {
  // Only a short text is a note: without U+200E the text is the whole body, and it takes at least a
  // UTF-16 unit for every three bytes, for every byte when ASCII.
  if (!bytes.marks) {
    if (trimmedView(body).size() > (bytes.high ? 120u : 40u)) return false;
  } else if (body.find("\xE2\x80\x8E") == std::string_view::npos) {
    std::string scratch;
    const std::string_view text = trimmedView(withoutMarks(body, scratch));
    const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return uint8_t(c) < 0x80; });
    if (text.size() > (ascii ? 40u : 120u)) return false;
  }
  // The words are ASCII, and no other character lower-cases into them: a body without one in ASCII
  // letters of either case has none.
  // One pass for the three words; `b | 0x20` is a lower-case letter only for that letter in either case.
  static constexpr std::string_view words[] = {"omitted", "weggelassen", "ausgeschlossen"};
  auto wordAt = [&](size_t at, std::string_view word) {
    if (body.size() - at < word.size()) return false;
    for (size_t j = 0; j < word.size(); ++j)
      if (char(body[at + j] | 0x20) != word[j]) return false;
    return true;
  };
  bool any = false;
  for (size_t i = 0; i < body.size() && !any; ++i) {
    const char c = char(body[i] | 0x20);
    if (c == 'o' || c == 'w' || c == 'a')
      any = wordAt(i, c == 'o' ? words[0] : c == 'w' ? words[1] : words[2]);
  }
  if (!any) return false;
  icu::UnicodeString text = toUnicode(body);
  int32_t mark = text.indexOf(u'\u200e');
  if (mark > 0) text.remove(0, mark);
  text = trimmed(stripMarksU(text));
  text.toLower(icu::Locale::getRoot());
  if (text.length() > 40) return false;
  auto has = [&](const char16_t* word) { return text.indexOf(icu::UnicodeString(word)) >= 0; };
  bool omitted = has(u"omitted") || has(u"weggelassen") || has(u"ausgeschlossen");
  bool media =
      has(u"image") || has(u"video") || has(u"gif") || has(u"bild") || has(u"media") || has(u"medien");
  return omitted && media;
}

// Backward steps of the chat's dates under an order.
std::optional<std::string> senderOf(const WhatsAppMessage& message) {
  if (message.sender.empty()) return std::nullopt;
  return std::string(message.sender);
}

int backwards(const std::vector<WhatsAppMessage>& messages, WhatsAppOrder order) {
  int count = 0;
  std::optional<Date> previous;
  for (const auto& m : messages) {
    auto d = whatsAppDate(m, order);
    if (!d) continue;
    if (previous && *d < *previous) ++count;
    previous = d;
  }
  return count;
}

// A header's numbers, checked, and where its rest lies in the line (in the line's units).
struct HeaderFields {
  int first = 0, second = 0, third = 0;
  bool yearFirst = false;
  int hour = 0, minute = 0, second_ = 0;
  int32_t rest = 0, restEnd = 0;
};

// The clock and date numbers as the header pattern's groups give them: false when they make no time.
bool checkClock(HeaderFields& f, int second, bool ampm, bool pm) {
  if (second < 0) second = 0;
  if (ampm) {
    if (f.hour < 1 || f.hour > 12) return false;
    f.hour = pm ? f.hour % 12 + 12 : f.hour % 12;
  }
  f.second_ = second;
  return f.hour >= 0 && f.hour <= 23 && f.minute >= 0 && f.minute <= 59 && second <= 59 && f.first >= 0 &&
         f.second >= 0 && f.third >= 0;
}

// The header pattern over a line in UTF-16.
bool matchHeader(const icu::UnicodeString& line, icu::RegexMatcher* whole, icu::RegexMatcher* head,
                 HeaderFields& f) {
  if (!maybeHeader(line)) return false;
  const bool plain = !hasLineTerminator(line);
  icu::RegexMatcher* m = plain ? head : whole;
  m->reset(line);
  if (!(plain ? matchesStart(*m) : matchesWhole(*m))) return false;
  const char16_t* chars = line.getBuffer();
  const int32_t length = line.length();
  UErrorCode status = U_ZERO_ERROR;
  // Each number group is followed by a character that is no digit, so it is the run of digit units from
  // its start: one call a group in place of two.
  int32_t digits = 0;
  auto number = [&](int group) {
    const int32_t from = int32_t(m->start(group, status));
    if (U_FAILURE(status) || from < 0) return -1;
    int32_t to = from;
    while (to < length && isDigitUnit(chars[to]))
      ++to;
    digits = to - from;
    return digitsValue(chars + from, to - from);
  };
  f.first = number(1);
  f.yearFirst = digits == 4;
  f.second = number(3);
  f.third = number(4);
  f.hour = number(5);
  f.minute = number(6);
  const int second = number(7);
  const int32_t ampm = int32_t(m->start(8, status));
  const bool pm = ampm >= 0 && (chars[ampm] == u'p' || chars[ampm] == u'P');
  f.rest = int32_t(plain ? m->end(status) : m->start(9, status));
  f.restEnd = plain ? length : int32_t(m->end(9, status));
  return U_SUCCESS(status) && f.rest >= 0 && checkClock(f, second, ampm >= 0, pm);
}

// Bytes all ASCII and none of the pattern's line terminators (LF and CR never reach a line).
bool isPlainAscii(std::string_view raw) {
  unsigned high = 0, ends = 0;
  for (char ch : raw) {
    const auto c = uint8_t(ch);
    high |= c;
    ends |= unsigned(c == 0x0B) | unsigned(c == 0x0C);
  }
  return high < 0x80 && ends == 0;
}

enum class AsciiVerdict { header, none, unsure };

// The header pattern read by hand over plain ASCII, where its classes are byte tests. Every step is
// forced: each group ends where the byte after it can only belong to what follows, so no other way
// through the pattern matches. Only `\s` is left to the pattern: a control byte where it is asked for
// gives `unsure`.
AsciiVerdict readAsciiHeader(std::string_view s, HeaderFields& f) {
  const size_t n = s.size();
  size_t i = 0;
  auto digitAt = [&](size_t at) { return at < n && s[at] >= '0' && s[at] <= '9'; };
  // The digit run at `i`, its length capped just past any group's.
  auto run = [&](int& value) {
    const size_t from = i;
    value = 0;
    while (digitAt(i) && i - from < 5)
      value = value * 10 + (s[i++] - '0');
    return i - from;
  };
  auto at = [&](size_t k) { return k < n ? s[k] : '\0'; };
  if (at(i) == '[') ++i;
  const size_t firstDigits = run(f.first);
  if (firstDigits < 1 || firstDigits > 4) return AsciiVerdict::none;
  const char separator = at(i);
  if (separator != '.' && separator != '/' && separator != '-') return AsciiVerdict::none;
  ++i;
  const size_t secondDigits = run(f.second);
  if (secondDigits < 1 || secondDigits > 2 || at(i) != separator) return AsciiVerdict::none;
  ++i;
  const size_t thirdDigits = run(f.third);
  if (thirdDigits < 1 || thirdDigits > 4) return AsciiVerdict::none;
  if (at(i) == ',') ++i;
  if (at(i) != ' ') return AsciiVerdict::none;
  while (at(i) == ' ')
    ++i;
  const size_t hourDigits = run(f.hour);
  if (hourDigits < 1 || hourDigits > 2 || (at(i) != ':' && at(i) != '.')) return AsciiVerdict::none;
  ++i;
  if (run(f.minute) != 2) return AsciiVerdict::none;
  int second = -1;
  if (at(i) == ':' || at(i) == '.') {
    ++i;
    if (run(second) != 2) return AsciiVerdict::none;
  }
  // AM or PM: once it reads whole, nothing but the end of the header may follow it.
  char letter = 0;
  {
    size_t j = i;
    if (at(j) == ' ') ++j;
    const char c = char(at(j) | 0x20);
    if (c == 'a' || c == 'p') {
      ++j;
      if (at(j) == '.') ++j;
      if (at(j) == ' ') ++j;
      if (char(at(j) | 0x20) == 'm') {
        ++j;
        if (at(j) == '.') ++j;
        letter = c;
        i = j;
      }
    }
  }
  auto space = [&](size_t k) {
    const auto c = uint8_t(at(k));
    return c == ' ' ? 1 : c < 0x20 && k < n ? -1 : 0;
  };
  if (at(i) == ']') {
    ++i;
    const int white = space(i);
    if (white < 0) return AsciiVerdict::unsure;
    i += size_t(white);
  } else {
    const int before = space(i);
    if (before < 0) return AsciiVerdict::unsure;
    if (before == 0 || at(i + 1) != '-') return AsciiVerdict::none;
    const int after = space(i + 2);
    if (after < 0) return AsciiVerdict::unsure;
    if (after == 0) return AsciiVerdict::none;
    i += 3;
  }
  f.yearFirst = firstDigits == 4;
  f.rest = int32_t(i);
  f.restEnd = int32_t(n);
  return checkClock(f, second, letter != 0, letter == 'p') ? AsciiVerdict::header : AsciiVerdict::none;
}

}  // namespace

std::string stripMarks(std::string_view text) {
  return toUtf8(stripMarksU(toUnicode(text)));
}

WhatsAppLines parseWhatsAppLines(const std::string& text) {
  WhatsAppLines lines;
  auto& messages = lines.messages;
  auto* whole = headerPattern().reused();
  auto* head = headerHeadPattern().reused();
  if (!whole || !head) return lines;
  // At most one message a line; pages reserved and never written cost no memory.
  messages.reserve(size_t(std::count(text.begin(), text.end(), '\n')) + 1);
  // Each line is converted into this one buffer, kept from line to line; the groups are read in place.
  icu::UnicodeString line;
  std::string scratch;
  size_t start = 0;
  size_t previousEnd = 0;
  while (start <= text.size()) {
    const char* from = text.data() + start;
    const size_t left = text.size() - start;
    const char* lf = static_cast<const char*>(std::memchr(from, '\n', left));
    const size_t lineBytes = lf ? size_t(lf - from) : left;
    const char* cr = static_cast<const char*>(std::memchr(from, '\r', lineBytes));
    const size_t end = start + (cr ? size_t(cr - from) : lineBytes);
    std::string_view raw(text.data() + start, end - start);
    const size_t lineStart = start;
    start = end + 1;
    if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++start;

    HeaderFields fields;
    bool header = false, wellFormed = true, ascii = true;
    // A line of plain ASCII is read by hand; whatever that reading cannot settle goes to the pattern.
    const AsciiVerdict verdict = isPlainAscii(raw) ? readAsciiHeader(raw, fields) : AsciiVerdict::unsure;
    const bool byHand = verdict != AsciiVerdict::unsure;
    if (byHand) {
      header = verdict == AsciiVerdict::header;
    } else {
      wellFormed = toUnicodeInto(raw, line);
      // Well formed and as many units as bytes: ASCII, where an index is a byte offset.
      ascii = wellFormed && size_t(line.length()) == raw.size();
      header = matchHeader(line, whole, head, fields);
    }
    auto byteAt = [&](int32_t index) -> size_t {
      if (ascii) return size_t(index);
      int32_t bytes = 0;
      UErrorCode status = U_ZERO_ERROR;
      u_strToUTF8(nullptr, 0, &bytes, line.getBuffer(), index, &status);
      return size_t(bytes);
    };
    if (header) {
      WhatsAppMessage message;
      message.first = static_cast<int16_t>(fields.first);
      message.second = static_cast<int16_t>(fields.second);
      message.third = static_cast<int16_t>(fields.third);
      message.yearFirst = fields.yearFirst;
      message.hour = static_cast<int8_t>(fields.hour);
      message.minute = static_cast<int8_t>(fields.minute);
      message.second_ = static_cast<int8_t>(fields.second_);
      const int32_t rest = fields.rest, restEnd = fields.restEnd;
      int32_t from = rest;
      int32_t k = -1;
      if (byHand) {
        const size_t colon = raw.find(": ", size_t(rest));
        if (colon != std::string_view::npos) k = int32_t(colon);
      } else {
        k = line.indexOf(u": ", 2, rest, restEnd - rest);
      }
      if (k >= rest + 1) {
        if (wellFormed) {
          const size_t first = byteAt(rest);
          const std::string_view named = raw.substr(first, byteAt(k) - first);
          if (ascii || !hasMarkBytes(named)) {
            message.sender = trimmedView(named);
          } else {
            const std::string_view sender = trimmedView(withoutMarks(named, scratch));
            if (!sender.empty()) message.sender = lines.owned.emplace_back(sender);
          }
        } else {
          icu::UnicodeString sender = trimmed(stripMarksU(line.tempSubString(rest, k - rest)));
          if (!sender.isEmpty()) message.sender = lines.owned.emplace_back(toUtf8(sender));
        }
        from = k + 2;
      }
      if (wellFormed) {
        message.body = raw.substr(byteAt(from));
      } else {
        message.rewritten = &lines.owned.emplace_back();
        line.tempSubString(from, restEnd - from).toUTF8String(*message.rewritten);
        message.body = *message.rewritten;
      }
      messages.push_back(message);
    }
    if (!header && !messages.empty()) {
      auto& last = messages.back();
      // The body stays a view of the text while its lines are well formed and broken by '\n' alone.
      if (!last.rewritten && wellFormed && lineStart == previousEnd + 1 && text[previousEnd] == '\n' &&
          last.body.data() + last.body.size() == text.data() + previousEnd) {
        last.body = std::string_view(last.body.data(), size_t(text.data() + end - last.body.data()));
      } else {
        if (!last.rewritten) last.rewritten = &lines.owned.emplace_back(last.body);
        last.rewritten->push_back('\n');
        if (wellFormed)
          last.rewritten->append(raw);
        else
          line.toUTF8String(*last.rewritten);
        last.body = *last.rewritten;
      }
    }
    previousEnd = end;
    if (end >= text.size()) break;
  }
  return lines;
}

WhatsAppOrder whatsAppOrder(const std::vector<WhatsAppMessage>& messages) {
  bool firstHigh = false, secondHigh = false;
  for (const auto& m : messages) {
    if (m.yearFirst) continue;
    firstHigh = firstHigh || m.first > 12;
    secondHigh = secondHigh || m.second > 12;
  }
  if (firstHigh && !secondHigh) return WhatsAppOrder::dayMonth;
  if (secondHigh && !firstHigh) return WhatsAppOrder::monthDay;
  return backwards(messages, WhatsAppOrder::monthDay) < backwards(messages, WhatsAppOrder::dayMonth)
             ? WhatsAppOrder::monthDay
             : WhatsAppOrder::dayMonth;
}

std::string whatsAppTitle(const std::string& name) {
  icu::UnicodeString trimmedName = trimmed(toUnicode(name));
  if (auto m = titlePattern().matcher()) {
    m->reset(trimmedName);
    if (matchesWhole(*m))
      if (auto g = groupOf(*m, 1)) return toUtf8(trimmed(*g));
  }
  if (!trimmedName.isEmpty()) return toUtf8(trimmedName);
  return name;
}

ChatMediaKind mediaKindOf(std::string_view path) {
  icu::UnicodeString name = toUnicode(fileNameOf(path));
  if (auto m = appleKindPattern().matcher()) {
    m->reset(name);
    if (findNext(*m)) {
      auto kind = groupUtf8(*m, 1).value_or("");
      if (kind == "PHOTO") return ChatMediaKind::photo;
      if (kind == "VIDEO") return ChatMediaKind::video;
      if (kind == "GIF") return ChatMediaKind::gif;
      if (kind == "STICKER") return ChatMediaKind::sticker;
      return ChatMediaKind::other;
    }
  }
  if (auto m = androidKindPattern().matcher()) {
    m->reset(name);
    if (findNext(*m)) {
      auto kind = groupUtf8(*m, 1).value_or("");
      if (kind == "IMG") return ChatMediaKind::photo;
      if (kind == "VID") return ChatMediaKind::video;
      if (kind == "STK") return ChatMediaKind::sticker;
      return ChatMediaKind::other;
    }
  }
  std::string file = fileNameOf(path);
  size_t dot = file.rfind('.');
  if (dot == std::string::npos) return ChatMediaKind::other;
  std::string ext = lowerUtf8(file.substr(dot + 1));
  static const std::set<std::string> photos = {"jpg", "jpeg", "png", "heic", "heif", "webp"};
  static const std::set<std::string> videos = {"mp4", "mov", "m4v", "3gp"};
  if (photos.count(ext)) return ChatMediaKind::photo;
  if (videos.count(ext)) return ChatMediaKind::video;
  if (ext == "gif") return ChatMediaKind::gif;
  return ChatMediaKind::other;
}

std::optional<std::pair<int64_t, int>> mediaFileTime(std::string_view path) {
  icu::UnicodeString name = toUnicode(fileNameOf(path));
  if (auto m = appleNamePattern().matcher()) {
    m->reset(name);
    if (findNext(*m)) {
      int y = groupNumber(*m, 1), mo = groupNumber(*m, 2), d = groupNumber(*m, 3);
      int h = groupNumber(*m, 4), mi = groupNumber(*m, 5), s = groupNumber(*m, 6);
      if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59) return std::nullopt;
      return localInstantUncached(y, mo, d, h, mi, s);
    }
  }
  if (auto m = androidNamePattern().matcher()) {
    m->reset(name);
    if (findNext(*m)) {
      int y = groupNumber(*m, 1), mo = groupNumber(*m, 2), d = groupNumber(*m, 3);
      if (mo < 1 || mo > 12 || d < 1 || d > 31) return std::nullopt;
      return localInstantUncached(y, mo, d, 12, 0, 0);
    }
  }
  return std::nullopt;
}

ChatThread readWhatsAppChat(const std::vector<std::string>& paths, const std::string& text,
                            const std::string& title, std::optional<int64_t> nowMs) {
  const int64_t now = nowMs.value_or(SystemClock::instance().nowMs());
  std::map<std::string, std::string> byName;
  for (const auto& path : paths)
    byName.emplace(fileNameOf(path), path);

  const WhatsAppLines lines = parseWhatsAppLines(text);
  const auto& messages = lines.messages;
  const WhatsAppOrder order = whatsAppOrder(messages);
  LocalHours hours;
  ChatThread thread;
  thread.app = ChatApp::whatsapp;
  thread.title = title;
  // At most a text a message; room reserved and never written costs no memory.
  thread.texts.reserve(messages.size());
  std::optional<int64_t> lastMs;
  std::optional<int> lastOffset;
  int n = 0;
  std::set<std::string> used;
  struct Numbered {
    ChatMedia media;
    int n;
  };
  std::vector<Numbered> media;

  for (const auto& message : messages) {
    auto date = whatsAppDate(message, order);
    if (!date) continue;
    auto [ms, offset] =
        hours.at(date->year, date->month, date->day, message.hour, message.minute, message.second_);
    if (!plausibleTime(ms, now)) continue;
    const std::string_view body = message.body;
    std::vector<std::string> attachments;
    const BodyBytes bytes(body);
    for (const auto& name : attachmentNames(body, bytes)) {
      auto it = byName.find(name);
      if (it == byName.end() || used.count(it->second)) continue;
      used.insert(it->second);
      attachments.push_back(it->second);
    }
    if (!attachments.empty()) {
      auto caption = attachmentCaption(body, attachments);
      for (const auto& path : attachments) {
        ChatMedia item{path, mediaKindOf(path), ms, offset, n, senderOf(message), caption, false};
        media.push_back({item, n++});
      }
    } else if (isOmittedMedia(body, bytes)) {
      ++thread.missing;
    } else if (!message.sender.empty()) {
      if (auto t = messageText(body, bytes))
        thread.texts.push_back({ms, std::string(message.sender), std::move(*t)});
    }
    lastMs = ms;
    lastOffset = offset;
  }

  std::vector<std::string> leftovers;
  for (const auto& [name, path] : byName)
    if (!used.count(path) && mediaKindOf(path) != ChatMediaKind::other) leftovers.push_back(path);
  std::sort(leftovers.begin(), leftovers.end(),
            [](const std::string& a, const std::string& b) { return compareUtf16(a, b) < 0; });
  for (const auto& path : leftovers) {
    std::optional<int64_t> ms;
    std::optional<int> offset;
    auto fromName = mediaFileTime(path);
    if (fromName && plausibleTime(fromName->first, now)) {
      ms = fromName->first;
      offset = fromName->second;
    } else if (lastMs) {
      ms = lastMs;
      offset = lastOffset;
    }
    if (!ms) continue;
    ChatMedia item{path, mediaKindOf(path), *ms, offset, n, std::nullopt, std::nullopt, false};
    media.push_back({item, n++});
  }
  std::stable_sort(media.begin(), media.end(), [](const Numbered& a, const Numbered& b) {
    return a.media.sentMs != b.media.sentMs ? a.media.sentMs < b.media.sentMs : a.n < b.n;
  });
  for (size_t i = 0; i < media.size(); ++i) {
    media[i].media.index = static_cast<int>(i);
    thread.media.push_back(std::move(media[i].media));
  }

  // The id: the title trimmed, lower case, white space runs as one space.
  std::string lowered = lowerUtf8(trimUtf8(title));
  std::string id;
  icu::UnicodeString u = toUnicode(lowered), collapsed;
  bool inSpace = false;
  for (int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1)) {
    UChar32 c = u.char32At(i);
    if (u_isUWhiteSpace(c)) {
      if (!inSpace) collapsed.append(u' ');
      inSpace = true;
    } else {
      collapsed.append(c);
      inSpace = false;
    }
  }
  thread.id = "whatsapp:" + toUtf8(collapsed);
  return thread;
}

std::string clipCaption(const std::string& text) {
  return utf16Prefix(text, 5000);
}

}  // namespace ombrel::chats
