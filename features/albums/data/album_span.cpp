/*
 * Turns the first and last capture time of an album into date texts, from most to least detailed.
 * albumSpan picks the two times from the stats map: the album's own pair first, otherwise the
 * extremes over its descendants in the tree. spanTexts converts both to calendar dates with
 * civilOf and chooses the wording by whether year, month and day agree. The functions keep no
 * state between calls.
 */
#include "features/albums/data/album_span.h"

#include <algorithm>

namespace ombrel {

namespace {

constexpr int64_t kDayMs = 86'400'000;

const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

struct CivilDate {
  int64_t year;
  int month;  // 1..12
  int day;
  int64_t days;  // since 1970-01-01
};

// Days since the epoch to a proleptic Gregorian date.
CivilDate civilOf(int64_t ms) {
  // Rounds down, as plain division would round negative times towards zero: -1 ms gives day -1, 31
  // Dec 1969, not day 0.
  int64_t days = ms / kDayMs - (ms % kDayMs < 0 ? 1 : 0);
  // Counting from 1 March of year 0 puts the leap day at the end of each counted year, so the
  // month lengths follow one formula.
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int day = int(doy - (153 * mp + 2) / 5 + 1);
  const int month = int(mp < 10 ? mp + 3 : mp - 9);
  // January and February close a year that began in March, so they belong to the next calendar
  // year.
  const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day, days};
}

std::string monthOf(const CivilDate& date) {
  return kMonths[date.month - 1];
}

}  // namespace

std::vector<std::string> spanTexts(int64_t firstLocalMs, int64_t lastLocalMs) {
  const CivilDate first = civilOf(firstLocalMs), last = civilOf(lastLocalMs);
  // Whole calendar days apart: 1 to 15 Jan is 14 and keeps its days, 1 to 16 Jan drops them.
  const bool isShort = last.days - first.days <= 14;
  const std::string d1 = std::to_string(first.day), d2 = std::to_string(last.day);
  const std::string m1 = monthOf(first), m2 = monthOf(last);
  const std::string y1 = std::to_string(first.year), y2 = std::to_string(last.year);
  std::vector<std::string> texts;
  if (first.year == last.year && first.month == last.month) {
    if (first.day == last.day) {
      texts.push_back(d2 + " " + m2 + " " + y2);
    } else if (isShort) {
      texts.push_back(d1 + " to " + d2 + " " + m2 + " " + y2);
    }
    texts.push_back(m2 + " " + y2);
  } else if (first.year == last.year) {
    if (isShort) texts.push_back(d1 + " " + m1 + " to " + d2 + " " + m2 + " " + y2);
    texts.push_back(m1 + " to " + m2 + " " + y2);
    texts.push_back(y2);
  } else {
    if (isShort) texts.push_back(d1 + " " + m1 + " " + y1 + " to " + d2 + " " + m2 + " " + y2);
    texts.push_back(y1 + " to " + y2);
  }
  return texts;
}

std::optional<AlbumSpan> albumSpan(const std::string& id, const std::map<std::string, CollectionStats>& stats,
                                   const sync::CollectionTree* tree) {
  auto own = stats.find(id);
  if (own != stats.end() && own->second.firstLocalMs && own->second.lastLocalMs)
    return AlbumSpan{spanTexts(*own->second.firstLocalMs, *own->second.lastLocalMs)};
  if (!tree) return std::nullopt;
  std::optional<int64_t> first, last;
  for (const auto& member : tree->descendants(id)) {
    auto entry = stats.find(member);
    if (entry == stats.end() || !entry->second.firstLocalMs || !entry->second.lastLocalMs) continue;
    first = first ? std::min(*first, *entry->second.firstLocalMs) : *entry->second.firstLocalMs;
    last = last ? std::max(*last, *entry->second.lastLocalMs) : *entry->second.lastLocalMs;
  }
  // first and last are set together, so testing one covers both.
  if (!first) return std::nullopt;
  return AlbumSpan{spanTexts(*first, *last)};
}

}  // namespace ombrel
