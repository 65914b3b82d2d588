/*
 * Turns the captions and texts around an event into a short transcript. eventLines collects the
 * lines, drops the least useful ones when they exceed kEventTextBudget, puts the rest back in time
 * order and only then writes day headings and senders. Instants are compared as they are; the
 * offset of the first media item is added just for the headings. Both inputs must be in time
 * order.
 */
#include "core_chats/src/events/event_text.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "core_base/src/utf16.h"
#include "core_chats/src/events/chat_splits.h"
#include "core_chats/src/readers/chat_regex.h"

namespace ombrel::chats {

namespace {

struct TranscriptLine {
  int64_t time;
  std::optional<std::string> from;
  std::string text;
  bool photo;
  // "Ann" saying "hello" counts 3 + 5 + 3 = 11 UTF-16 units.
  size_t length() const { return (from ? utf16Length(*from) : 0) + utf16Length(text) + 3; }
};

const ChatPattern& letterOrDigitPattern() {
  static const ChatPattern p(uR"([\p{L}\p{N}])");
  return p;
}
const ChatPattern& lineBreakPattern() {
  static const ChatPattern p(uR"(\s*\n\s*)");
  return p;
}

bool hasLetterOrDigit(const icu::UnicodeString& text) {
  auto m = letterOrDigitPattern().matcher();
  if (!m) return false;
  // The matcher keeps a reference to the text, not a copy, so the text must outlive its use.
  m->reset(text);
  return findNext(*m);
}

std::string oneLine(const icu::UnicodeString& text) {
  return toUtf8(trimmed(replaceAll(lineBreakPattern(), text, icu::UnicodeString(u" / "))));
}

int64_t dayOf(int64_t wallMs) {
  return wallMs >= 0 ? wallMs / 86'400'000 : (wallMs - 86'399'999) / 86'400'000;
}

std::string dayHeading(int64_t wallMs) {
  // Starts at day 0. Day -1 gives index 6, so 31 December 1969 is headed "# Wed 31 Dec".
  static const char* const kWeekdays[] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // 1 January 1970 was a Thursday.
  const char* weekday = kWeekdays[((dayOf(wallMs) % 7) + 7) % 7];
  auto date = utcDateOf(wallMs);
  return std::string("# ") + weekday + " " + std::to_string(date.day) + " " + kMonths[date.month - 1];
}

}  // namespace

std::vector<std::string> eventLines(const std::vector<ChatMedia>& media, const std::vector<ChatText>& texts) {
  if (media.empty()) return {};
  const int64_t offsetMs = int64_t(media.front().offsetMinutes.value_or(0)) * 60'000;
  const int64_t start = media.front().sentMs, end = media.back().sentMs;
  std::vector<TranscriptLine> lines;
  std::set<std::string> seen;
  for (const auto& item : media) {
    if (!item.caption) continue;
    icu::UnicodeString caption = trimmed(toUnicode(*item.caption));
    if (!hasLetterOrDigit(caption)) continue;
    // The same caption on several items of one instant is kept once.
    if (!seen.insert(std::to_string(item.sentMs) + "|" + toUtf8(caption)).second) continue;
    lines.push_back({item.sentMs, item.from, oneLine(caption), true});
  }
  for (const auto& text : texts) {
    if (text.sentMs < start - 86'400'000) continue;
    // The texts after this one are later still, so the loop can stop.
    if (text.sentMs > end + 43'200'000) break;
    icu::UnicodeString body = toUnicode(text.text);
    if (!hasLetterOrDigit(body)) continue;
    lines.push_back({text.sentMs, text.from, oneLine(body), false});
  }

  size_t total = 0;
  for (const auto& line : lines)
    total += line.length();
  if (total > size_t(kEventTextBudget)) {
    auto distance = [&](int64_t time) {
      int64_t best = std::numeric_limits<int64_t>::max();
      for (const auto& item : media)
        best = std::min<int64_t>(best, item.sentMs > time ? item.sentMs - time : time - item.sentMs);
      return best;
    };
    std::vector<std::pair<double, size_t>> scored;
    for (size_t i = 0; i < lines.size(); ++i) {
      // Captions outrank every text. A text earns up to 5 points for its length, reached at 200
      // units, and loses one for each hour to the nearest media item: 80 units sent 1.5 hours away
      // score 2 - 1.5 = 0.5.
      double score = lines[i].photo ? std::numeric_limits<double>::infinity()
                                    : std::min<double>(double(utf16Length(lines[i].text)), 200.0) / 40.0 -
                                          double(distance(lines[i].time)) / 3'600'000.0;
      scored.push_back({score, i});
    }
    std::stable_sort(scored.begin(), scored.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<TranscriptLine> kept;
    size_t used = 0;
    for (const auto& [score, i] : scored) {
      // A line too long for what is left does not end the search: with 4900 used, one of 150 is
      // passed over and a later one of 90 still fits.
      if (used + lines[i].length() > size_t(kEventTextBudget)) continue;
      used += lines[i].length();
      kept.push_back(lines[i]);
    }
    lines = std::move(kept);
  }
  // Captions and texts were gathered apart, and the budget step orders them by score. At equal
  // times captions stay ahead of texts.
  std::stable_sort(lines.begin(), lines.end(),
                   [](const TranscriptLine& a, const TranscriptLine& b) { return a.time < b.time; });

  std::vector<std::string> out;
  std::optional<int64_t> day;
  for (const auto& line : lines) {
    int64_t wall = line.time + offsetMs;
    if (!day || dayOf(wall) != *day) {
      day = dayOf(wall);
      out.push_back(dayHeading(wall));
    }
    std::string text = line.photo ? "[with a photo] " + line.text : line.text;
    out.push_back(line.from ? *line.from + ": " + text : text);
  }
  return out;
}

}  // namespace ombrel::chats
