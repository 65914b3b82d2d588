/*
 * Keeps a start and end day within a selectable span and does the calendar arithmetic for it. Days
 * are compared and moved as the day numbers of daysOf(), so month and year ends need no special
 * care. The constructor, arrow moves and typed days bring the two months in view along through
 * follow(); a pick changes only the cursor and the ends.
 */
#include "features/search/screens/range_picker.h"

#include <algorithm>

namespace ombrel {

namespace {

constexpr const char* kMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                       "July",    "August",   "September", "October", "November", "December"};

CivilDate clampDay(const CivilDate& day, const CivilDate& first, const CivilDate& last) {
  const auto d = daysOf(day);
  if (d < daysOf(first)) return first;
  if (d > daysOf(last)) return last;
  return day;
}

CivilDate monthBefore(const CivilDate& day) {
  return day.month == 1 ? CivilDate{day.year - 1, 12, 1} : CivilDate{day.year, day.month - 1, 1};
}

CivilDate monthAfter(const CivilDate& day) {
  return day.month == 12 ? CivilDate{day.year + 1, 1, 1} : CivilDate{day.year, day.month + 1, 1};
}

}  // namespace

int64_t daysOf(const CivilDate& day) {
  // Days from civil over 400-year eras, months counted from March.
  const int64_t y = day.year - (day.month <= 2 ? 1 : 0);
  // Integer division truncates toward zero, so negative years are shifted first: year -1 gives era
  // -1 and yearOfEra 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yearOfEra = y - era * 400;
  // March counts as month 0, which puts the leap day last in the year. For 1970-01-01 the year is
  // 1969, dayOfYear 306 and dayOfEra 135080; with era 4 the sum is 719468, so the result is 0.
  const int64_t dayOfYear = (153 * (day.month + (day.month > 2 ? -3 : 9)) + 2) / 5 + day.day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

std::string monthTitle(int year, int month) {
  return std::string(kMonthNames[std::clamp(month, 1, 12) - 1]) + " " + std::to_string(year);
}

int daysInMonth(int year, int month) {
  const CivilDate next = month == 12 ? CivilDate{year + 1, 1, 1} : CivilDate{year, month + 1, 1};
  return static_cast<int>(daysOf(next) - daysOf({year, month, 1}));
}

int weekdayOf(const CivilDate& day) {
  // 1970-01-01 was a Thursday.
  const int64_t shifted = (daysOf(day) + 3) % 7;
  // The remainder is negative for early days: day -4, a Sunday, gives -1 and becomes 6.
  return static_cast<int>(shifted < 0 ? shifted + 7 : shifted);
}

RangePicker::RangePicker(CivilDate first, CivilDate last,
                         std::optional<std::pair<CivilDate, CivilDate>> initial, CivilDate today)
    : first_(first), last_(std::max(last, first, [](auto& a, auto& b) { return daysOf(a) < daysOf(b); })) {
  if (initial && selectable(initial->first) && selectable(initial->second) &&
      daysOf(initial->first) <= daysOf(initial->second)) {
    start_ = initial->first;
    end_ = initial->second;
    cursor_ = initial->first;
  } else {
    cursor_ = clampDay(today, first_, last_);
  }
  follow();
}

bool RangePicker::selectable(const CivilDate& day) const {
  const auto d = daysOf(day);
  return d >= daysOf(first_) && d <= daysOf(last_);
}

void RangePicker::follow() {
  CivilDate month{cursor_.year, cursor_.month, 1};
  // In the last month the pair starts one month earlier, unless that lies before the first month:
  // with days from 10 January to 20 March, a cursor in March shows February and March.
  if (month.year == last_.year && month.month == last_.month && monthBefore(month).year >= first_.year &&
      daysOf(monthBefore(month)) >= daysOf({first_.year, first_.month, 1}))
    month = monthBefore(month);
  shown_ = month;
}

void RangePicker::moveDays(int days) {
  cursor_ = clampDay(civilFromDays(daysOf(cursor_) + days), first_, last_);
  const auto month = CivilDate{cursor_.year, cursor_.month, 1};
  // The view moves only when the cursor leaves the two months.
  if (!(month == shown_ || month == monthAfter(shown_))) follow();
}

void RangePicker::showMonths(int step) {
  CivilDate month = step < 0 ? monthBefore(shown_) : monthAfter(shown_);
  if (daysOf(month) < daysOf({first_.year, first_.month, 1}) || daysOf(month) > daysOf(last_)) return;
  shown_ = month;
}

void RangePicker::pick(const CivilDate& day) {
  if (!selectable(day)) return;
  cursor_ = day;
  // With the 10th as start, picking the 12th ends the range, the 10th again makes it one day, and
  // the 5th starts anew. Once both ends are set, any pick starts anew.
  if (!start_ || end_ || daysOf(day) < daysOf(*start_)) {
    start_ = day;
    end_.reset();
  } else {
    end_ = day;
  }
}

void RangePicker::enter() {
  pick(cursor_);
}

bool RangePicker::setTyped(const std::optional<CivilDate>& start, const std::optional<CivilDate>& end) {
  if (!start || !end || !selectable(*start) || !selectable(*end) || daysOf(*end) < daysOf(*start))
    return false;
  start_ = start;
  end_ = end;
  cursor_ = *start;
  follow();
  return true;
}

std::optional<std::pair<CivilDate, CivilDate>> RangePicker::range() const {
  if (!start_ || !end_) return std::nullopt;
  return std::pair{*start_, *end_};
}

}  // namespace ombrel
