#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "features/calendar/index/calendar_index.h"

namespace ombrel {

inline constexpr std::array<const char*, 12> kShortMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
inline constexpr std::array<const char*, 12> kLongMonthNames = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};

// The year list's measures for one width and text scale; every year's header offset comes from them, so
// jumps land without measuring delegates.
struct YearListLayout {
  bool showBar = false;
  double usable = 0;
  double content = 0;
  double inset = 0;
  int columns = 3;
  int tile = 0;
  int decodeSize = 0;
  int headerHeight = 0;
  int labelHeight = 0;
  std::vector<double> bodyHeights;
  std::vector<double> yearOffsets;
  double extent = 0;  // the whole list, bottom margin included
};
YearListLayout yearListLayout(double width, double textScale, double pixelRatio, const CalendarIndex& index);

// The index of the year whose header is at the top for a scroll offset.
int currentYearIndex(const std::vector<double>& yearOffsets, double offset);

// The jump bar: how many years each label stands for, and which year a point of the bar picks.
int jumpBarStep(int years, double barHeight, double textScale);
int jumpBarIndexAt(double y, double barHeight, int years);

// 7 (Sunday) or 1 (Monday) for a two-letter region; withdrawn codes read as their successors.
int firstWeekdayForRegion(std::string_view region);

struct MonthGrid {
  int days = 0;
  int lead = 0;  // empty cells before the 1st
  int rows = 0;
};
MonthGrid monthGrid(int year, int month, int firstWeekday);
// The weekday letters from the week's first day.
std::vector<std::string> weekdayLetters(int firstWeekday);
// Whether day cells of this grid width are wide enough for their count.
bool dayCellShowsCount(double gridWidth, double textScale);
double dayCellWidth(double gridWidth);

// The next month in a direction that holds photos, or none at the index's bound.
std::optional<std::pair<int, int>> monthStep(const CalendarIndex& index, std::pair<int, int> shown,
                                             int direction);
bool canMonthStep(const CalendarIndex& index, std::pair<int, int> shown, int direction);

struct JumpDialogSize {
  int width = 0;
  int tile = 0;
  int height = 0;
  int decodeSize = 0;
};
JumpDialogSize jumpDialogSize(double screenWidth, double usableHeight, double pixelRatio);

}  // namespace ombrel
