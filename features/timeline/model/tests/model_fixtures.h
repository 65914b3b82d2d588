#pragma once

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "features/timeline/model/timeline_snapshot.h"
#include "testing/src/scoped_time_zone.h"

namespace ombrel::testing_timeline {

// Plain "2024-03-05" and "2024-03" texts, so tests read the grouping and not a locale.
class IsoDayTexts : public DayTexts {
 public:
  std::string dayLabel(const CivilDate& d) const override {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", d.year, d.month, d.day);
    return text;
  }
  std::string monthTitle(int year, int month) const override {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d", year, month);
    return text;
  }
};

inline TimelineEntry entry(std::string id, int64_t captureMs, std::optional<int64_t> tz = 0) {
  TimelineEntry e;
  e.id = std::move(id);
  e.captureMs = captureMs;
  e.tzOffsetMin = tz;
  return e;
}

inline EntryList listOf(std::vector<TimelineEntry> entries) {
  return std::make_shared<const std::vector<TimelineEntry>>(std::move(entries));
}

// A snapshot's rows as a list to change and hand over again.
inline std::vector<TimelineEntry> rowsOf(const EntryRows& rows) {
  return {rows.begin(), rows.end()};
}

// The UTC instant of a date and time.
inline int64_t utcMs(int year, int month, int day, int hour = 12, int minute = 0) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  return static_cast<int64_t>(timegm(&t)) * 1000;
}

using ZoneScope = ::ombrel::testing::ScopedTimeZone;

}  // namespace ombrel::testing_timeline
