#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "features/calendar/days/capture_day.h"
#include "features/timeline/model/capture_stamp.h"

namespace ombrel {

// Today's date in an earlier year as a span of local instants.
struct YearRange {
  int64_t endMs = 0;
  int64_t startMs = 0;
  int year = 0;
  bool operator==(const YearRange&) const = default;
};

struct OnThisDayYear {
  int year = 0;
  int yearsAgo = 0;
  int count = 0;
  std::string coverId;
  int64_t startMs = 0;
  int64_t endMs = 0;
  bool operator==(const OnThisDayYear&) const = default;
};

// A file the widened ranges brought in.
struct OnThisDayRow {
  int year = 0;
  std::string id;
  int64_t captureMs = 0;
  std::optional<int64_t> tzOffsetMin;
  bool favorite = false;
};

// Rows are looked for this far on both sides of a range, for files taken in other zones.
inline constexpr int64_t kOnThisDayWidenMs = 50'400'000;

// Local midnight of a date in the device's zone; days past the month's end carry over.
int64_t localMidnight(int year, int month, int day);

// Today's date in every year from the one before today's down to firstYear, newest first. On 29 February
// only leap years have it; on 28 February of a common year the range runs to 1 March, taking in the 29th.
std::vector<YearRange> onThisDayRanges(const CivilDate& today, int firstYear);

// The first year worth asking for, from the earliest capture: 14 hours earlier, never before 1900.
int onThisDayFirstYear(int64_t earliestCaptureMs);

// Whether a row falls on its range's date: on the clock where it was taken when its offset is known, else
// on the device's.
bool rowOnItsDay(const OnThisDayRow& row, const YearRange& range);

// One tile per range that holds rows, newest first; the cover is the latest favourite, else the latest
// file, the smaller id on equal times.
std::vector<OnThisDayYear> onThisDayYears(const std::vector<YearRange>& ranges,
                                          const std::vector<OnThisDayRow>& rows, int todayYear);

// "5 Mar 2024", or "28 and 29 Feb 2020" when the range spans two days.
std::string onThisDayTitle(const OnThisDayYear& year);

// The one statement for every range: a VALUES table cross-joined with the visible files.
std::string onThisDaySql(size_t ranges);
// The earliest visible capture.
extern const char* const kEarliestCaptureSql;

}  // namespace ombrel
