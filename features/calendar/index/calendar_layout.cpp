/*
 * Works out the calendar's geometry and navigation from plain numbers and the index, without
 * touching any widget. The year list's offsets serve to find the year at a scroll position, the
 * month grid places days under their weekdays, and month stepping walks the index between its
 * oldest and newest months.
 */
#include "features/calendar/index/calendar_layout.h"

#include <algorithm>
#include <cmath>

namespace ombrel {

namespace {

constexpr double kBarWidth = 40;
constexpr int kTileGap = 8;

bool isLeapYear(int year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// The month must be 1-12, as it indexes the table.
int daysIn(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

// ISO weekday (Monday 1 .. Sunday 7) of a date.
int isoWeekday(int year, int month, int day) {
  static constexpr int kOffsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  // January and February count as part of the year before, which puts the leap day at the end. For
  // 2024-02-01: 2023 + 505 - 20 + 5 + 3 + 1 = 2517, and 2517 % 7 = 4, a Thursday.
  if (month < 3) year -= 1;
  const int sunday0 = (year + year / 4 - year / 100 + year / 400 + kOffsets[month - 1] + day) % 7;
  return sunday0 == 0 ? 7 : sunday0;
}

int compareMonths(std::pair<int, int> a, std::pair<int, int> b) {
  return a < b ? -1 : a > b ? 1 : 0;
}

}  // namespace

// At width 1200 with four years the bar leaves 1160, the content is capped at 1100 with an inset
// of 30, and six columns with five gaps give tiles of floor(1060 / 6) = 176.
YearListLayout yearListLayout(double width, double textScale, double pixelRatio, const CalendarIndex& index) {
  YearListLayout l;
  const auto& years = index.years();
  l.showBar = years.size() >= 4;
  l.usable = std::max(0.0, l.showBar ? width - kBarWidth : width);
  l.content = std::clamp(l.usable - 32, 0.0, 1100.0);
  l.inset = (l.usable - l.content) / 2;
  l.columns = l.usable < 720 ? 3 : std::clamp(static_cast<int>(std::floor(l.content / 160)), 4, 7);
  // Rounded down so that a row never exceeds the content; very narrow widths would go negative and
  // give 0.
  l.tile = std::max(0, static_cast<int>(std::floor((l.content - (l.columns - 1) * kTileGap) / l.columns)));
  l.decodeSize = static_cast<int>(std::ceil(l.tile * pixelRatio));
  l.headerHeight = static_cast<int>(std::ceil(24 * textScale * 1.35 + 20));
  l.labelHeight = static_cast<int>(std::ceil(12 * textScale * 1.4 + 14));
  double offset = 0;
  for (const CalendarYear& year : years) {
    const int m = static_cast<int>(year.months.size());
    const int rows = (m + l.columns - 1) / l.columns;
    const double grid = rows * l.tile + std::max(0, rows - 1) * kTileGap;
    // A year with all twelve months has no label row for empty ones, so that row and its gap of 8
    // drop out. The body must match what is drawn, or the offsets of the later years drift.
    const double body = m == 12 ? grid + 20 : grid + l.labelHeight + 8 + 20;
    l.bodyHeights.push_back(body);
    l.yearOffsets.push_back(offset);
    offset += l.headerHeight + body;
  }
  l.extent = offset + 24;
  return l;
}

int currentYearIndex(const std::vector<double>& yearOffsets, double offset) {
  // Needs ascending offsets. The extra 1 absorbs rounding: with a header at 288, an offset of 287
  // already counts as that year.
  const auto it = std::upper_bound(yearOffsets.begin(), yearOffsets.end(), offset + 1);
  if (it == yearOffsets.begin()) return 0;
  return static_cast<int>(it - yearOffsets.begin()) - 1;
}

int jumpBarStep(int years, double barHeight, double textScale) {
  if (years <= 0) return 1;
  const double line = 11 * textScale * 1.45 + 4;
  // No height to divide by: one label stands for all the years.
  if (barHeight <= 0) return years;
  return std::clamp(static_cast<int>(std::ceil(years * line / barHeight)), 1, years);
}

int jumpBarIndexAt(double y, double barHeight, int years) {
  if (years <= 0 || barHeight <= 0) return 0;
  // Points outside the bar pick the first or last year, so dragging past its ends stays valid.
  return std::clamp(static_cast<int>(std::floor(y / barHeight * years)), 0, years - 1);
}

int firstWeekdayForRegion(std::string_view region) {
  static constexpr std::pair<std::string_view, std::string_view> kWithdrawn[] = {
      {"BU", "MM"}, {"DD", "DE"}, {"FX", "FR"}, {"TP", "TL"}, {"YD", "YE"}, {"ZR", "CD"}};
  static constexpr std::string_view kSunday[] = {
      "AG", "AS", "AU", "BD", "BR", "BS", "BT", "BW", "BZ", "CA", "CN", "CO", "DM", "DO", "ET",
      "GT", "GU", "HK", "HN", "ID", "IL", "IN", "JM", "JP", "KE", "KH", "KR", "LA", "MH", "MM",
      "MO", "MT", "MX", "MZ", "NI", "NP", "PA", "PE", "PH", "PK", "PR", "PT", "PY", "SA", "SG",
      "SV", "TH", "TT", "TW", "UM", "US", "VE", "VI", "WS", "YE", "ZA", "ZW"};
  // Must run before the lookup, so that BU is found as MM. One pass is enough, as no successor is
  // itself in the withdrawn list.
  for (const auto& [old, now] : kWithdrawn) {
    if (region == old) region = now;
  }
  return std::find(std::begin(kSunday), std::end(kSunday), region) != std::end(kSunday) ? 7 : 1;
}

MonthGrid monthGrid(int year, int month, int firstWeekday) {
  MonthGrid g;
  g.days = daysIn(year, month);
  // Adding 7 keeps the remainder from going negative: a Monday in a week that starts on Sunday
  // gives (1 - 7 + 7) % 7 = 1.
  g.lead = (isoWeekday(year, month, 1) - firstWeekday + 7) % 7;
  // Adding 6 rounds up to whole weeks: 3 + 29 cells take 38 / 7 = 5 rows.
  g.rows = (g.lead + g.days + 6) / 7;
  return g;
}

std::vector<std::string> weekdayLetters(int firstWeekday) {
  static constexpr const char* kLetters[] = {"S", "M", "T", "W", "T", "F", "S"};
  std::vector<std::string> out;
  // Sunday may be passed as 7, which wraps to letter 0.
  for (int c = 0; c < 7; ++c)
    out.emplace_back(kLetters[(firstWeekday + c) % 7]);
  return out;
}

double dayCellWidth(double gridWidth) {
  return std::max(0.0, (gridWidth - 24) / 7);
}

bool dayCellShowsCount(double gridWidth, double textScale) {
  const double w = dayCellWidth(gridWidth);
  // The cell must satisfy a fixed minimum and one that grows with the text: at scale 1.2 it needs
  // 48.
  return w >= 44 && w >= 40 * textScale;
}

// Compares with the bound alone, without searching for a month. That suffices because the bound
// month itself holds photos.
bool canMonthStep(const CalendarIndex& index, std::pair<int, int> shown, int direction) {
  const auto bound = direction < 0 ? index.oldestMonth() : index.newestMonth();
  if (!bound) return false;
  return direction < 0 ? compareMonths(*bound, shown) < 0 : compareMonths(*bound, shown) > 0;
}

std::optional<std::pair<int, int>> monthStep(const CalendarIndex& index, std::pair<int, int> shown,
                                             int direction) {
  const auto oldest = index.oldestMonth();
  const auto newest = index.newestMonth();
  if (!oldest || !newest || direction == 0) return std::nullopt;
  auto [year, month] = shown;
  // Ends at the latest at the bound, which is checked before the lookup. The shown month may be
  // empty or lie outside the index: from May 2024 backwards the walk passes the empty months to
  // the newest one with photos.
  while (true) {
    month += direction < 0 ? -1 : 1;
    if (month == 0) {
      month = 12;
      year -= 1;
    } else if (month == 13) {
      month = 1;
      year += 1;
    }
    if (direction < 0 && compareMonths({year, month}, *oldest) < 0) return std::nullopt;
    if (direction > 0 && compareMonths({year, month}, *newest) > 0) return std::nullopt;
    if (index.month(year, month) != nullptr) return std::pair{year, month};
  }
}

JumpDialogSize jumpDialogSize(double screenWidth, double usableHeight, double pixelRatio) {
  JumpDialogSize s;
  s.width = static_cast<int>(std::clamp(screenWidth - 32, 0.0, 360.0));
  s.tile = std::max(0, static_cast<int>(std::floor((s.width - 124) / 3.0)));
  // Four tiles plus 48, or less when the window is too short: a usable height of 250 allows 218.
  s.height = static_cast<int>(std::max(0.0, std::min<double>(4 * s.tile + 48, usableHeight - 32)));
  s.decodeSize = static_cast<int>(std::ceil(s.tile * pixelRatio));
  return s;
}

}  // namespace ombrel
