#include "core_chats/src/readers/whatsapp_export.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include <unicode/uchar.h>

#include "core_base/src/clock.h"
#include "core_base/src/utf16.h"
#include "core_chats/src/readers/chat_regex.h"
#include "core_media/src/local_time.h"

namespace ombrel::chats {

namespace {

const ChatPattern& headerPattern() {
  static const ChatPattern p(
      uR"(^[\u200e\u200f\u202a-\u202e\u2066-\u2069\ufeff]*\[?(\d{1,4})([./-])(\d{1,2})\2(\d{1,4}),?[ \u00a0]+(\d{1,2})[:.](\d{2})(?:[:.](\d{2}))?(?:[ \u00a0\u202f]?([AaPp])\.?[ \u00a0\u202f]?[Mm]\.?)?(?:\]\s?|\s[-\u2013]\s)(.*)$)");
  return p;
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
    auto it = hours_.find(key);
    if (it == hours_.end())
      it = hours_.emplace(key, localInstantUncached(year, month, day, hour, 0, 0)).first;
    return {it->second.first + int64_t(minute) * 60'000 + int64_t(second) * 1000, it->second.second};
  }

 private:
  std::map<std::tuple<int, int, int, int>, std::pair<int64_t, int>> hours_;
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

std::vector<std::string> attachmentNames(const std::string& body) {
  std::vector<std::string> names;
  icu::UnicodeString original = toUnicode(body);
  if (original.length() > kMaxNamedBody) return names;
  icu::UnicodeString text = stripMarksU(original);
  // Each pattern needs a character of its own; most messages hold none of them, and the test is cheap.
  const bool angle = body.find('<') != std::string::npos, dot = body.find('.') != std::string::npos;
  const bool note = body.find(" (") != std::string::npos;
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

std::optional<std::string> attachmentCaption(const std::string& body, const std::vector<std::string>& paths) {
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

std::optional<std::string> messageText(const std::string& body) {
  std::vector<icu::UnicodeString> lines;
  const bool tags = body.find('<') != std::string::npos;
  for (const auto& line : splitLines(toUnicode(body))) {
    if (line.startsWith(icu::UnicodeString(u'\u200e'))) continue;
    icu::UnicodeString plain = stripMarksU(line);
    lines.push_back(trimmed(tags ? replaceAll(tagPattern(), plain) : plain));
  }
  icu::UnicodeString text = joinKept(lines);
  if (text.isEmpty()) return std::nullopt;
  return toUtf8(text);
}

bool isOmittedMedia(const std::string& body) {
  // The words are ASCII, and no other character lower-cases into them: a body without one in ASCII
  // letters of either case has none.
  std::string ascii = body;
  for (char& c : ascii)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  if (ascii.find("omitted") == std::string::npos && ascii.find("weggelassen") == std::string::npos &&
      ascii.find("ausgeschlossen") == std::string::npos)
    return false;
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

}  // namespace

std::string WhatsAppMessage::body() const {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
  return out;
}

std::string stripMarks(std::string_view text) {
  return toUtf8(stripMarksU(toUnicode(text)));
}

std::vector<WhatsAppMessage> parseWhatsAppLines(const std::string& text) {
  std::vector<WhatsAppMessage> messages;
  auto* m = headerPattern().reused();
  size_t start = 0;
  icu::UnicodeString line;
  while (start <= text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    std::string_view raw(text.data() + start, end - start);
    size_t next = end + 1;
    if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++next;
    start = next;

    bool header = false;
    WhatsAppMessage message;
    if (m) {
      line = toUnicode(raw);
      m->reset(line);
      if (matchesWhole(*m)) {
        message.first = groupNumber(*m, 1);
        message.second = groupNumber(*m, 3);
        message.third = groupNumber(*m, 4);
        message.yearFirst = groupOf(*m, 1)->length() == 4;
        int hour = groupNumber(*m, 5), minute = groupNumber(*m, 6), second = groupNumber(*m, 7);
        if (second < 0) second = 0;
        bool clockOk = true;
        if (auto ampm = groupOf(*m, 8)) {
          if (hour < 1 || hour > 12)
            clockOk = false;
          else
            hour = (ampm->charAt(0) == u'p' || ampm->charAt(0) == u'P') ? hour % 12 + 12 : hour % 12;
        }
        if (clockOk && hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second <= 59 &&
            message.first >= 0 && message.second >= 0 && message.third >= 0) {
          header = true;
          message.hour = hour;
          message.minute = minute;
          message.second_ = second;
          icu::UnicodeString rest = *groupOf(*m, 9);
          int32_t k = rest.indexOf(icu::UnicodeString(u": "));
          if (k >= 1) {
            icu::UnicodeString sender = trimmed(stripMarksU(icu::UnicodeString(rest, 0, k)));
            if (!sender.isEmpty()) message.sender = toUtf8(sender);
            message.lines.push_back(toUtf8(icu::UnicodeString(rest, k + 2)));
          } else {
            message.lines.push_back(toUtf8(rest));
          }
        }
      }
    }
    if (header)
      messages.push_back(std::move(message));
    else if (!messages.empty())
      messages.back().lines.emplace_back(raw);
    if (end >= text.size()) break;
  }
  return messages;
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

  auto messages = parseWhatsAppLines(text);
  const WhatsAppOrder order = whatsAppOrder(messages);
  LocalHours hours;
  ChatThread thread;
  thread.app = ChatApp::whatsapp;
  thread.title = title;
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
    const std::string body = message.body();
    std::vector<std::string> attachments;
    for (const auto& name : attachmentNames(body)) {
      auto it = byName.find(name);
      if (it == byName.end() || used.count(it->second)) continue;
      used.insert(it->second);
      attachments.push_back(it->second);
    }
    if (!attachments.empty()) {
      auto caption = attachmentCaption(body, attachments);
      for (const auto& path : attachments) {
        ChatMedia item{path, mediaKindOf(path), ms, offset, n, message.sender, caption, false};
        media.push_back({item, n++});
      }
    } else if (isOmittedMedia(body)) {
      ++thread.missing;
    } else if (message.sender) {
      if (auto t = messageText(body)) thread.texts.push_back({ms, message.sender, *t});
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
