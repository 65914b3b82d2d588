/*
 * Cuts a chat's media into inner albums and names them. splitsFor is the way in: it tries groups
 * parted by long gaps, falls back to busy days, and adds a split by month for long chats. Groups
 * hold copies of the media in the order given. A group's key comes from its first item's date and
 * ties it to the typed, message and place names in ChatSplitState, which sectionName looks
 * through. Days and months are counted on the sender's clock, gaps on the instants themselves.
 */
#include "core_chats/src/events/chat_splits.h"

#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>

#include "core_chats/src/readers/chat_regex.h"

namespace ombrel::chats {

namespace {

constexpr int64_t kDayMs = 86'400'000;
// Three days. A gap must be longer than this to part two groups; one of exactly three days does
// not.
constexpr int64_t kGapMs = 259'200'000;
constexpr size_t kMinGroup = 8;

// A media item without an offset is taken as UTC.
int64_t wallMsOf(const ChatMedia& m) {
  return m.sentMs + int64_t(m.offsetMinutes.value_or(0)) * 60'000;
}

int64_t dayNumber(const ChatMedia& m) {
  int64_t wall = wallMsOf(m);
  // Rounds down below zero as well: -1 ms gives day -1, where plain division would give day 0.
  return wall >= 0 ? wall / kDayMs : (wall - kDayMs + 1) / kDayMs;
}

std::vector<ChatGroup> retainLarge(std::vector<ChatGroup> groups) {
  groups.erase(
      std::remove_if(groups.begin(), groups.end(), [](const ChatGroup& g) { return g.size() < kMinGroup; }),
      groups.end());
  return groups;
}

std::string formatWall(const ChatMedia& m, const char16_t* pattern, const char* locale) {
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale where = locale ? icu::Locale(locale) : icu::Locale::getDefault();
  icu::SimpleDateFormat format(icu::UnicodeString(pattern), where, status);
  if (U_FAILURE(status)) return {};
  // wallMsOf has already added the offset, so the formatter must run in UTC; another zone would
  // shift the time twice. The formatter takes ownership of the zone.
  format.adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString(u"UTC")));
  icu::UnicodeString out;
  format.format(static_cast<UDate>(wallMsOf(m)), out);
  return toUtf8(out);
}

}  // namespace

const ChatSplit& emptySplit() {
  static const ChatSplit empty;
  return empty;
}

ChatWallTime utcDateOf(int64_t ms) {
  int64_t day = ms >= 0 ? ms / kDayMs : (ms - kDayMs + 1) / kDayMs;
  // Counts days from 1 March of year 0, so that a leap day ends its year, in eras of 400 years or
  // 146,097 days. For ms 0, z is 719468, era 4, yoe 369, doy 306 and mp 10, which gives 1 January;
  // the carry for months 1 and 2 then makes the year 1970.
  int64_t z = day + 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int d = int(doy - (153 * mp + 2) / 5 + 1);
  int m = int(mp < 10 ? mp + 3 : mp - 9);
  int y = int(yoe + era * 400 + (m <= 2));
  return {y, m, d};
}

ChatWallTime chatWallTime(const ChatMedia& media) {
  return utcDateOf(wallMsOf(media));
}

std::vector<ChatGroup> gapGroups(const std::vector<ChatMedia>& media) {
  std::vector<ChatGroup> groups;
  for (const auto& m : media) {
    if (groups.empty() || m.sentMs - groups.back().back().sentMs > kGapMs)
      groups.push_back({m});
    else
      groups.back().push_back(m);
  }
  return groups;
}

std::vector<ChatGroup> monthGroups(const std::vector<ChatMedia>& media) {
  std::vector<ChatGroup> groups;
  std::optional<int> previous;
  for (const auto& m : media) {
    auto wall = chatWallTime(m);
    // One number per month across years: December 2023 is 24288 and January 2024 is 24289. A group
    // starts wherever the number changes, and small months are kept.
    int month = wall.year * 12 + wall.month;
    if (!previous || month != *previous) groups.emplace_back();
    groups.back().push_back(m);
    previous = month;
  }
  return groups;
}

double busyThreshold(int64_t day, const std::map<int64_t, int>& counts) {
  std::vector<int> near;
  // Days without an entry do not enter the median. Counts of 2, 3, 4 and 20 have the median 3.5
  // and so the threshold 10.5.
  for (auto it = counts.lower_bound(day - 21); it != counts.end() && it->first <= day + 21; ++it)
    near.push_back(it->second);
  if (near.empty()) return 8;
  std::sort(near.begin(), near.end());
  size_t n = near.size();
  double median = n % 2 ? near[n / 2] : (near[n / 2 - 1] + near[n / 2]) / 2.0;
  double threshold = median * 3;
  return threshold > 8 ? threshold : 8;
}

std::vector<ChatGroup> busyDayGroups(const std::vector<ChatMedia>& media) {
  std::map<int64_t, int> counts;
  for (const auto& m : media)
    ++counts[dayNumber(m)];
  auto countOf = [&](int64_t d) {
    auto it = counts.find(d);
    return it == counts.end() ? 0 : it->second;
  };
  std::set<int64_t> chosen;
  std::vector<std::pair<int64_t, double>> stack;
  for (const auto& [day, count] : counts) {
    double t = busyThreshold(day, counts);
    // A day's own count is part of its median, so a day with no other within three weeks is never
    // busy: 10 items would need 30.
    if (count >= t) {
      chosen.insert(day);
      stack.push_back({day, t});
    }
  }
  while (!stack.empty()) {
    auto [d, t] = stack.back();
    stack.pop_back();
    for (int64_t n : {d - 1, d + 1}) {
      // A neighbour joins with more than 2 items and at least half the threshold of the busy day
      // it was reached from, so with 4 where that is 8. Days already chosen are passed over, which
      // ends the loop.
      if (chosen.count(n) || countOf(n) <= 2) continue;
      if (countOf(n) < t / 2) continue;
      chosen.insert(n);
      stack.push_back({n, t});
    }
  }
  if (chosen.empty()) return {};
  std::vector<std::pair<int64_t, int64_t>> ranges;
  for (int64_t d : chosen) {
    // One unchosen day between two chosen ones is bridged: days 10 and 12 make the range 10 to 12,
    // and the media of day 11 go in too.
    if (!ranges.empty() && d - ranges.back().second <= 2)
      ranges.back().second = d;
    else
      ranges.push_back({d, d});
  }
  std::vector<ChatGroup> groups;
  size_t cursor = 0;
  for (const auto& [first, last] : ranges) {
    // The cursor only moves forward, so the media must come in day order.
    while (cursor < media.size() && dayNumber(media[cursor]) < first)
      ++cursor;
    ChatGroup group;
    while (cursor < media.size() && dayNumber(media[cursor]) <= last)
      group.push_back(media[cursor++]);
    if (!group.empty()) groups.push_back(std::move(group));
  }
  return retainLarge(std::move(groups));
}

std::vector<ChatSplit> splitsFor(const std::vector<ChatMedia>& media) {
  std::vector<ChatSplit> splits;
  if (media.size() < 2) return splits;
  // Small groups go before the count, so it takes two events of at least 8 items each.
  auto gaps = retainLarge(gapGroups(media));
  if (gaps.size() >= 2) {
    splits.push_back({ChatSplitKind::events, std::move(gaps), false});
  } else {
    auto busy = busyDayGroups(media);
    if (busy.size() >= 2) splits.push_back({ChatSplitKind::events, std::move(busy), true});
  }
  // More than 60 days between the first and the last item, and at least 60 items.
  if (media.back().sentMs - media.front().sentMs > 5'184'000'000LL && media.size() >= 60) {
    auto months = monthGroups(media);
    if (months.size() >= 2) splits.push_back({ChatSplitKind::months, std::move(months), false});
  }
  return splits;
}

std::string chatGroupKey(ChatSplitKind kind, const ChatGroup& group) {
  auto wall = chatWallTime(group.front());
  char text[32];
  if (kind == ChatSplitKind::months)
    std::snprintf(text, sizeof text, "m:%04d-%02d", wall.year, wall.month);
  else
    std::snprintf(text, sizeof text, "e:%04d-%02d-%02d", wall.year, wall.month, wall.day);
  return text;
}

std::string groupLabel(ChatSplitKind kind, const ChatGroup& group, const char* locale) {
  const ChatMedia& first = group.front();
  const ChatMedia& last = group.back();
  if (kind == ChatSplitKind::months) return formatWall(first, u"MMMM y", locale);
  auto a = chatWallTime(first), b = chatWallTime(last);
  if (a.year == b.year && a.month == b.month && a.day == b.day) return formatWall(first, u"d MMM y", locale);
  if (a.year == b.year && a.month == b.month)
    return std::to_string(a.day) + "\u2013" + formatWall(last, u"d MMM y", locale);
  if (a.year == b.year)
    return formatWall(first, u"d MMM", locale) + " \u2013 " + formatWall(last, u"d MMM y", locale);
  return formatWall(first, u"d MMM y", locale) + " \u2013 " + formatWall(last, u"d MMM y", locale);
}

const ChatSplit& currentSplit(const ChatSplitState& chat) {
  for (const auto& split : chat.splits)
    if (split.kind == chat.split) return split;
  return emptySplit();
}

// Points into chat.splits, so the result holds only while that vector is unchanged; null when no
// events were found.
const ChatSplit* eventsSplit(const ChatSplitState& chat) {
  for (const auto& split : chat.splits)
    if (split.kind == ChatSplitKind::events) return &split;
  return nullptr;
}

std::pair<ChatNameFrom, std::string> sectionName(const ChatSplitState& chat, const ChatGroup& group,
                                                 const char* locale) {
  const std::string key = chatGroupKey(ChatSplitKind::events, group);
  const std::string label = groupLabel(ChatSplitKind::events, group, locale);
  // A typed name stands alone, while the names from messages and places get the dates appended, as
  // in "Lisbon, 9–12 Mar 2024".
  if (auto it = chat.typedNames.find(key); it != chat.typedNames.end())
    return {ChatNameFrom::typed, it->second};
  if (auto it = chat.messageNames.find(key); it != chat.messageNames.end())
    return {ChatNameFrom::messages, it->second + ", " + label};
  if (auto it = chat.places.find(key); it != chat.places.end())
    return {ChatNameFrom::place, it->second + ", " + label};
  return {ChatNameFrom::date, label};
}

std::map<std::string, std::string> sectionNames(const ChatSplitState& chat, const char* locale) {
  std::map<std::string, std::string> names;
  const ChatSplit& split = currentSplit(chat);
  if (split.kind != ChatSplitKind::events) return names;
  for (const auto& group : split.groups) {
    auto [from, name] = sectionName(chat, group, locale);
    if (from != ChatNameFrom::date) names[chatGroupKey(ChatSplitKind::events, group)] = name;
  }
  return names;
}

}  // namespace ombrel::chats
