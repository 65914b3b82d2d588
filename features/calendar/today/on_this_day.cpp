/*
 * Works out today's date in earlier years and turns the files found there into one tile per year.
 * onThisDayRanges gives each year a half-open span of local time, and the SQL built here fetches
 * rows from wider spans around them. onThisDayYears then drops the rows that rowOnItsDay refuses
 * and picks a count and a cover for each year. Local times follow the process's time zone.
 */
#include "features/calendar/today/on_this_day.h"

#include <algorithm>
#include <ctime>
#include <map>

namespace ombrel {

namespace {

constexpr const char* kTodayShortMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool leapYear(int year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int64_t offsetMsAt(int64_t ms) {
  // Rounds down for times before 1970 as well: -1 ms becomes second -1, where plain division would
  // give 0.
  const std::time_t seconds = static_cast<std::time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
  std::tm local{};
  if (localtime_r(&seconds, &local) == nullptr) return 0;
  return int64_t{local.tm_gmtoff} * 1000;
}

// Gives the local clock reading as if it were UTC, so it can be compared with a capture time
// shifted by its own offset.
int64_t wall(int64_t ms) {
  return ms + offsetMsAt(ms);
}

// coverMs and coverFavorite mean something only once coverId is set.
struct YearAcc {
  int count = 0;
  std::optional<std::string> coverId;
  int64_t coverMs = 0;
  bool coverFavorite = false;
};

// kEarliestCaptureSql repeats these conditions; change both together, or the first year is taken
// from files the main query does not show.
const char* const kVisibleFiles =
    "f.deleted_hlc IS NULL AND f.trashed_ms IS NULL AND f.meta_json IS NOT NULL AND f.created_hlc <> '' "
    "AND f.pair_role IS NULL AND f.archived = 0 AND f.hidden = 0 "
    "AND (f.kind IS NULL OR f.kind IN ('image', 'video', 'raw'))";

}  // namespace

// SQLite sorts NULL first in ascending order, hence the check on capture_ms. INDEXED BY makes the
// statement fail to prepare if files_grid cannot serve it.
const char* const kEarliestCaptureSql =
    "SELECT f.capture_ms AS c FROM files f INDEXED BY files_grid WHERE "
    "f.deleted_hlc IS NULL AND f.trashed_ms IS NULL AND f.meta_json IS NOT NULL AND f.created_hlc <> '' "
    "AND f.pair_role IS NULL AND f.archived = 0 AND f.hidden = 0 "
    "AND (f.kind IS NULL OR f.kind IN ('image', 'video', 'raw')) AND f.capture_ms IS NOT NULL "
    "ORDER BY f.capture_ms ASC LIMIT 1";

int64_t localMidnight(int year, int month, int day) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  // Lets mktime decide whether summer time applies on that date.
  t.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&t)) * 1000;
}

std::vector<YearRange> onThisDayRanges(const CivilDate& today, int firstYear) {
  std::vector<YearRange> ranges;
  const int m = today.month;
  const int d = today.day;
  const bool leapEve = m == 2 && d == 28 && !leapYear(today.year);
  for (int year = today.year - 1; year >= firstYear; --year) {
    // Without this, mktime would carry 29 February of a common year over to 1 March.
    if (m == 2 && d == 29 && !leapYear(year)) continue;
    YearRange r;
    r.year = year;
    r.startMs = localMidnight(year, m, d);
    // The end is exclusive and may overflow the month: 31 December asks for day 32, which becomes
    // 1 January.
    r.endMs = leapEve ? localMidnight(year, 3, 1) : localMidnight(year, m, d + 1);
    ranges.push_back(r);
  }
  return ranges;
}

int onThisDayFirstYear(int64_t earliestCaptureMs) {
  // The lower bound keeps the subtraction from overflowing on extreme capture times.
  const int64_t shifted = std::max<int64_t>(earliestCaptureMs, INT64_MIN / 2) - kOnThisDayWidenMs;
  const int year = dateOfDayKey(captureDayKey(shifted, std::nullopt)).year;
  return std::max(year, kFirstCaptureDate.year);
}

bool rowOnItsDay(const OnThisDayRow& row, const YearRange& range) {
  if (!row.tzOffsetMin) return range.startMs <= row.captureMs && row.captureMs < range.endMs;
  // Offsets of more than a day come only from damaged rows; they cannot be on the day.
  if (*row.tzOffsetMin < -1440 || *row.tzOffsetMin > 1440) return false;
  const int64_t clock = row.captureMs + *row.tzOffsetMin * 60'000;
  // Example in Berlin: a file of 02:30Z on 4 June with offset -180 reads 23:30 on the 3rd, so it
  // counts for 3 June although the device's clock said 04:30 on the 4th.
  return wall(range.startMs) <= clock && clock < wall(range.endMs);
}

std::vector<OnThisDayYear> onThisDayYears(const std::vector<YearRange>& ranges,
                                          const std::vector<OnThisDayRow>& rows, int todayYear) {
  std::map<int, const YearRange*> byYear;
  for (const YearRange& r : ranges)
    byYear[r.year] = &r;
  std::map<int, YearAcc> accs;
  for (const OnThisDayRow& row : rows) {
    const auto it = byYear.find(row.year);
    if (it == byYear.end() || !rowOnItsDay(row, *it->second)) continue;
    YearAcc& acc = accs[row.year];
    acc.count += 1;
    // A favourite beats any other file, then the later capture wins, then the smaller id. The
    // result does not depend on row order, which matters because the SQL sets none.
    bool take = !acc.coverId;
    if (!take && row.favorite != acc.coverFavorite) {
      take = row.favorite;
    } else if (!take) {
      take = row.captureMs > acc.coverMs || (row.captureMs == acc.coverMs && row.id < *acc.coverId);
    }
    if (take) {
      acc.coverId = row.id;
      acc.coverMs = row.captureMs;
      acc.coverFavorite = row.favorite;
    }
  }
  std::vector<OnThisDayYear> out;
  // Walks the ranges, not the map, to keep their newest-first order.
  for (const YearRange& r : ranges) {
    const auto it = accs.find(r.year);
    if (it == accs.end()) continue;
    out.push_back(
        OnThisDayYear{r.year, todayYear - r.year, it->second.count, *it->second.coverId, r.startMs, r.endMs});
  }
  return out;
}

std::string onThisDayTitle(const OnThisDayYear& year) {
  const CivilDate start = dateOfDayKey(captureDayKey(year.startMs, std::nullopt));
  // endMs is exclusive, so one millisecond less falls on the last day: 1 March 00:00 gives 29
  // February.
  const CivilDate end = dateOfDayKey(captureDayKey(year.endMs - 1, std::nullopt));
  const auto full = [](const CivilDate& d) {
    return std::to_string(d.day) + " " + kTodayShortMonths[d.month - 1] + " " + std::to_string(d.year);
  };
  if (start.day == end.day) return full(start);
  return std::to_string(start.day) + " and " + full(end);
}

// Needs at least one range, since an empty VALUES list is not valid SQL. loadOnThisDay binds year,
// low and high in this order and reads the columns by position.
std::string onThisDaySql(size_t ranges) {
  std::string sql = "WITH r(y, lo, hi) AS (VALUES ";
  for (size_t i = 0; i < ranges; ++i)
    sql += i == 0 ? "(?, ?, ?)" : ", (?, ?, ?)";
  sql +=
      ") SELECT r.y AS y, f.id AS id, f.capture_ms AS c, f.tz_offset_min AS tz, f.favorite AS fav FROM r "
      "CROSS JOIN files f INDEXED BY files_grid WHERE ";
  sql += kVisibleFiles;
  sql += " AND f.capture_ms >= r.lo AND f.capture_ms < r.hi";
  return sql;
}

}  // namespace ombrel
