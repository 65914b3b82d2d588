#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "features/timeline/model/capture_stamp.h"

namespace ombrel {

// One day of the index: how many photos fall on it on the clock where they were taken, and its cover.
struct CalendarDay {
  int count = 0;
  std::string coverId;
  // Where the day's stamps sit in the index's position list.
  int32_t first = 0;
  bool operator==(const CalendarDay&) const = default;
};

struct CalendarMonth {
  int year = 0;
  int month = 0;
  int count = 0;
  std::string coverId;
  // Day of month -> day, newest first.
  std::vector<std::pair<int, CalendarDay>> days;
  const CalendarDay* day(int dayOfMonth) const;
  bool operator==(const CalendarMonth&) const = default;
};

struct CalendarYear {
  int year = 0;
  int count = 0;
  // Month number -> month, newest first.
  std::vector<std::pair<int, CalendarMonth>> months;
  bool operator==(const CalendarYear&) const = default;
};

// Every stamp on its calendar day, summed by day, month and year, newest first. Built once, then shared
// read-only.
class CalendarIndex {
 public:
  CalendarIndex() = default;
  static CalendarIndex fromStamps(const CaptureStamps& stamps);
  static const CalendarIndex& empty();

  const std::vector<CalendarYear>& years() const { return years_; }
  int total() const { return total_; }
  const CalendarYear* year(int year) const;
  const CalendarMonth* month(int year, int month) const;
  std::optional<std::pair<int, int>> newestMonth() const;
  std::optional<std::pair<int, int>> oldestMonth() const;
  // The ids counted on a day, in stamp order: what its cell opens.
  std::vector<std::string> idsOf(const CalendarDay& day) const;

  // Equal content; the position list and stamps are compared through the ids they give.
  bool operator==(const CalendarIndex& other) const {
    return total_ == other.total_ && years_ == other.years_ && positions_ == other.positions_;
  }

 private:
  CaptureStamps stamps_;
  std::vector<CalendarYear> years_;
  std::map<int, size_t> byYear_;
  // Stamp positions grouped by day, days newest first.
  std::vector<int32_t> positions_;
  int total_ = 0;
};

// At this many stamps the index is built off the calling thread.
inline constexpr size_t kCalendarWorkerThreshold = 2000;

}  // namespace ombrel
