#pragma once

#include <utility>
#include <vector>

#include "features/timeline/model/timeline_snapshot.h"

namespace ombrel {

inline constexpr int kMinGridLevel = 0;
inline constexpr int kMaxGridLevel = 5;
inline constexpr int kDefaultGridLevel = 2;
inline constexpr double kWideWindow = 720;
inline constexpr int kMaxColumns = 1024;

// The level's target cell width for a window at least 720 wide, or a narrower one.
double targetCellWidth(int level, bool wide);
double gridGapAt(int level);
// The day header height at a text scale (clamped to 1..2).
double dayHeaderHeightAt(int level, double textScale = 1.0);
double monthTitleHeightAt(double textScale = 1.0);
bool isWideWindow(double windowWidth);
// round(width / target), halves away from zero, clamped to 1..1024; a width that is no number gives 1.
int columnsFor(int level, bool wide, double width);
// The side of a square cell when `columns` cells and their gaps fill the width; never negative.
double cellSideFor(double width, int columns, double gap);

struct GridRect {
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;
  bool operator==(const GridRect&) const = default;
};

// The exact layout of one snapshot at one width: section tops, cell rectangles and the content height,
// answered by binary searches over the sections. Holds no view state.
class GridGeometry {
 public:
  GridGeometry(int columns, TimelineSnapshot::Ptr snapshot, double gap, double cell, double dayHeaderHeight,
               double monthTitleHeight, double width);
  // The layout the grid uses at a zoom level: columns from the window's class and the grid's width.
  static GridGeometry forLevel(TimelineSnapshot::Ptr snapshot, int level, double windowWidth,
                               double gridWidth, double textScale = 1.0);

  const TimelineSnapshot::Ptr& snapshot() const { return snapshot_; }
  int columns() const { return columns_; }
  double width() const { return width_; }
  double cell() const { return cell_; }
  double gap() const { return gap_; }
  double dayHeaderHeight() const { return dayHeaderHeight_; }
  double monthTitleHeight() const { return monthTitleHeight_; }
  const std::vector<double>& sectionTops() const { return tops_; }
  double totalHeight() const { return totalHeight_; }
  int sectionCount() const { return static_cast<int>(tops_.size()); }

  // Day header plus the month title when the section has one.
  double headerHeight(int section) const;
  int rows(int section) const;
  double bodyHeight(int section) const;

  // The cell's rectangle in content coordinates; indexes beyond the cells are clamped, no cells give an
  // empty rectangle.
  GridRect cellRect(int index) const;
  // The cell at a content point, -1 without sections. Headers belong to the first row, gaps to the row
  // above and the column to the left, points right of a short last row to its last cell.
  int cellIndexAt(double x, double y) const;
  // The cell whose square holds the content point, -1 anywhere else: headers, month titles, gaps and the
  // room right of a short row belong to no cell. What a click or a tap opens.
  int cellIndexOn(double x, double y) const;
  // The last section whose top is at or above y (the first for y above it); -1 / none without sections.
  int sectionIndexAt(double y) const;
  const DaySection* sectionAt(double y) const;
  // [first, end) of the sections from a to b; (0, 0) without sections.
  std::pair<int, int> sectionsBetween(double a, double b) const;

 private:
  int sectionOfCell(int index) const;

  TimelineSnapshot::Ptr snapshot_;
  int columns_;
  double gap_;
  double cell_;
  double dayHeaderHeight_;
  double monthTitleHeight_;
  double width_;
  std::vector<double> tops_;
  // Per section, apart from the snapshot's sections so lookups touch only small arrays.
  std::vector<int> starts_;
  std::vector<int> counts_;
  std::vector<double> headers_;
  double totalHeight_ = 0;
};

}  // namespace ombrel
