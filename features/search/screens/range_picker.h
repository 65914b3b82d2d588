#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "features/calendar/days/capture_day.h"

namespace ombrel {

// The date-range picker's state: a keyboard cursor over the selectable days, the start and end picked so
// far and the two months in view. Enter (or a tap) sets the start, then the end; a day before the start
// starts again from it.
class RangePicker {
 public:
  RangePicker(CivilDate first, CivilDate last, std::optional<std::pair<CivilDate, CivilDate>> initial,
              CivilDate today);

  const CivilDate& cursor() const { return cursor_; }
  const std::optional<CivilDate>& start() const { return start_; }
  const std::optional<CivilDate>& end() const { return end_; }
  const CivilDate& first() const { return first_; }
  const CivilDate& last() const { return last_; }
  // The first of the two months shown: the cursor's month, or the one before when the cursor is in the
  // last selectable month.
  CivilDate shownMonth() const { return shown_; }

  // Arrows: a day left or right, a week up or down, kept within the selectable days.
  void moveDays(int days);
  void showMonths(int step);
  void enter();
  void pick(const CivilDate& day);
  // Typed days ("dd/mm/yyyy" read by the caller); false, changing nothing, when either is missing, outside
  // the selectable days or the end lies before the start.
  bool setTyped(const std::optional<CivilDate>& start, const std::optional<CivilDate>& end);
  bool selectable(const CivilDate& day) const;
  // Both ends once picked.
  std::optional<std::pair<CivilDate, CivilDate>> range() const;

 private:
  void follow();

  CivilDate first_;
  CivilDate last_;
  CivilDate cursor_;
  CivilDate shown_;
  std::optional<CivilDate> start_;
  std::optional<CivilDate> end_;
};

// Days since 1970-01-01 and back.
int64_t daysOf(const CivilDate& day);
// "March 2024".
std::string monthTitle(int year, int month);
int daysInMonth(int year, int month);
// 0 for Monday to 6 for Sunday.
int weekdayOf(const CivilDate& day);

}  // namespace ombrel
