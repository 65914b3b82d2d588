/*
 * Turns a snapshot's day sections into pixel positions and answers which cell or section lies at a
 * point. The free functions derive column count, gap, cell side and header heights from a zoom
 * level and widths, and forLevel feeds them to the constructor. The constructor walks the sections
 * once, storing running tops beside starts, counts and header heights. Later lookups binary-search
 * those parallel arrays and finish with arithmetic inside the section, so nothing is laid out cell
 * by cell.
 */
#include "features/timeline/grid/grid_geometry.h"

#include <algorithm>
#include <cmath>

namespace ombrel {

namespace {

// These four tables are indexed by zoom level and need one entry for each level from kMinGridLevel
// to kMaxGridLevel.
constexpr double kWideTargets[] = {80, 110, 160, 240, 360, 540};
constexpr double kNarrowTargets[] = {65, 85, 110, 140, 195, 390};
constexpr double kGaps[] = {1, 1, 2, 2, 3, 4};
constexpr double kDayHeaders[] = {28, 28, 36, 36, 36, 36};

// Keeps table lookups in bounds: level 9 reads entry 5 and level -1 reads entry 0.
int levelIndex(int level) {
  return std::clamp(level, kMinGridLevel, kMaxGridLevel);
}

// The finite check comes first because clamping would let NaN through into the heights.
double textScaleOf(double scale) {
  return std::isfinite(scale) ? std::clamp(scale, 1.0, 2.0) : 1.0;
}

double finiteOr(double value, double fallback) {
  return std::isfinite(value) ? value : fallback;
}

// floor(value / step) clamped to lo..hi, computed in floating point so no huge or odd value reaches an int.
int stepIndex(double value, double step, int lo, int hi) {
  if (hi < lo) return lo;
  // Phrased as a negation so that a NaN step is caught along with zero, which occurs when cell and
  // gap are both 0.
  if (!(step > 0) || std::isnan(value)) return lo;
  const double at = std::floor(value / step);
  if (!(at > lo)) return lo;
  if (at >= hi) return hi;
  return static_cast<int>(at);
}

}  // namespace

double targetCellWidth(int level, bool wide) {
  return wide ? kWideTargets[levelIndex(level)] : kNarrowTargets[levelIndex(level)];
}

double gridGapAt(int level) {
  return kGaps[levelIndex(level)];
}

double dayHeaderHeightAt(int level, double textScale) {
  return kDayHeaders[levelIndex(level)] * textScaleOf(textScale);
}

double monthTitleHeightAt(double textScale) {
  return 52 * textScaleOf(textScale);
}

bool isWideWindow(double windowWidth) {
  return windowWidth >= kWideWindow;
}

// At level 2 a wide window with a 1000 pixel grid gives 1000 / 160 = 6.25, so 6 columns.
int columnsFor(int level, bool wide, double width) {
  const double ratio = width / targetCellWidth(level, wide);
  // An infinite width gives the maximum; NaN and negative infinity fail the comparison and give 1.
  if (!std::isfinite(ratio)) return ratio > 0 ? kMaxColumns : 1;
  return static_cast<int>(std::clamp(std::round(ratio), 1.0, static_cast<double>(kMaxColumns)));
}

// With width 1000, 6 columns and gap 2, the five gaps take 10 and each cell gets 990 / 6 = 165.
double cellSideFor(double width, int columns, double gap) {
  columns = std::max(columns, 1);
  const double side = (finiteOr(width, 0) - (columns - 1) * gap) / columns;
  return std::max(side, 0.0);
}

// The initialisers clean every number before the body uses it; rows() divides by columns_, so that
// must be at least 1.
GridGeometry::GridGeometry(int columns, TimelineSnapshot::Ptr snapshot, double gap, double cell,
                           double dayHeaderHeight, double monthTitleHeight, double width)
    : snapshot_(snapshot ? std::move(snapshot) : TimelineSnapshot::empty()),
      columns_(std::clamp(columns, 1, kMaxColumns)),
      gap_(std::max(finiteOr(gap, 0), 0.0)),
      cell_(std::max(finiteOr(cell, 0), 0.0)),
      dayHeaderHeight_(std::max(finiteOr(dayHeaderHeight, 0), 0.0)),
      monthTitleHeight_(std::max(finiteOr(monthTitleHeight, 0), 0.0)),
      width_(std::max(finiteOr(width, 0), 0.0)) {
  const auto& sections = snapshot_->sections();
  tops_.reserve(sections.size());
  starts_.reserve(sections.size());
  counts_.reserve(sections.size());
  headers_.reserve(sections.size());
  double sum = 0;
  // The order inside the loop matters: bodyHeight(s) reads this section's count, so it must be
  // stored first. With 6 columns, cell 165, gap 2, a 36 day header and a 52 month title, a first
  // section of 8 photos has two rows (332), so the next top is 36 + 52 + 332 = 420.
  for (const auto& section : sections) {
    tops_.push_back(sum);
    starts_.push_back(section.start);
    counts_.push_back(std::max(section.count, 0));
    headers_.push_back(dayHeaderHeight_ + (section.monthTitle ? monthTitleHeight_ : 0));
    const int s = static_cast<int>(tops_.size()) - 1;
    sum += headers_.back() + bodyHeight(s);
  }
  totalHeight_ = sum;
}

// The window picks wide or narrow targets while the grid's own width sets the columns: a 600 pixel
// grid in a 900 pixel window at level 2 gets 600 / 160, rounded to 4.
GridGeometry GridGeometry::forLevel(TimelineSnapshot::Ptr snapshot, int level, double windowWidth,
                                    double gridWidth, double textScale) {
  const int columns = columnsFor(level, isWideWindow(windowWidth), gridWidth);
  const double gap = gridGapAt(level);
  return GridGeometry(columns, std::move(snapshot), gap, cellSideFor(gridWidth, columns, gap),
                      dayHeaderHeightAt(level, textScale), monthTitleHeightAt(textScale), gridWidth);
}

double GridGeometry::headerHeight(int section) const {
  return headers_[static_cast<size_t>(section)];
}

// Rounds up without adding to the count first, which could overflow: 13 photos in 6 columns make 3
// rows.
int GridGeometry::rows(int section) const {
  const int count = counts_[static_cast<size_t>(section)];
  return count / columns_ + (count % columns_ != 0 ? 1 : 0);
}

// Gaps lie only between rows; the zero case avoids a height of minus one gap.
double GridGeometry::bodyHeight(int section) const {
  const int r = rows(section);
  return r > 0 ? r * cell_ + (r - 1) * gap_ : 0;
}

// Needs ascending starts. With starts 0, 8 and 20, index 8 finds 20 as the first later start and
// so gives section 1.
int GridGeometry::sectionOfCell(int index) const {
  auto after = std::upper_bound(starts_.begin(), starts_.end(), index);
  return after == starts_.begin() ? 0 : static_cast<int>(after - starts_.begin()) - 1;
}

GridRect GridGeometry::cellRect(int index) const {
  if (tops_.empty() || snapshot_->isEmpty()) return {};
  index = std::clamp(index, 0, snapshot_->size() - 1);
  const int s = sectionOfCell(index);
  const int k = index - starts_[static_cast<size_t>(s)];
  const double step = cell_ + gap_;
  const double left = (k % columns_) * step;
  const double top = tops_[static_cast<size_t>(s)] + headerHeight(s) + (k / columns_) * step;
  return GridRect{left, top, left + cell_, top + cell_};
}

int GridGeometry::cellIndexAt(double x, double y) const {
  // This lookup snaps to the nearest cell by its own rules, which scrolling relies on; cellIndexOn
  // adds the strict test.
  const int s = sectionIndexAt(y);
  if (s < 0) return -1;
  const size_t at = static_cast<size_t>(s);
  const int count = counts_[at];
  if (count <= 0) return -1;
  const double step = cell_ + gap_;
  const int row = stepIndex(y - tops_[at] - headers_[at], step, 0, rows(s) - 1);
  const int column = stepIndex(x, step, 0, columns_ - 1);
  const int64_t start = starts_[at];
  // Widened to 64 bits because the slot may lie beyond the last photo before it is cut back to the
  // section's end.
  const int64_t index = start + int64_t{row} * columns_ + column;
  return static_cast<int>(std::min<int64_t>(index, start + count - 1));
}

int GridGeometry::cellIndexOn(double x, double y) const {
  // Negative points must be refused here, as cellIndexAt would snap them to the first column or
  // row; NaN fails too.
  if (!(x >= 0) || !(y >= 0)) return -1;
  const int index = cellIndexAt(x, y);
  if (index < 0) return -1;
  const GridRect rect = cellRect(index);
  // Right and bottom edges are excluded, so cells that touch when the gap is 0 never share a
  // point.
  return x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom ? index : -1;
}

int GridGeometry::sectionIndexAt(double y) const {
  if (tops_.empty()) return -1;
  // Without this, NaN would compare false with each top and select the last section.
  if (std::isnan(y)) return 0;
  auto after = std::upper_bound(tops_.begin(), tops_.end(), y);
  return after == tops_.begin() ? 0 : static_cast<int>(after - tops_.begin()) - 1;
}

const DaySection* GridGeometry::sectionAt(double y) const {
  const int s = sectionIndexAt(y);
  return s < 0 ? nullptr : &snapshot_->sections()[static_cast<size_t>(s)];
}

// Expects a <= b. With tops 0, 420 and 900, the range 400 to 420 gives {0, 2}, since a section
// starting exactly at b is included.
std::pair<int, int> GridGeometry::sectionsBetween(double a, double b) const {
  if (tops_.empty()) return {0, 0};
  return {sectionIndexAt(a), sectionIndexAt(b) + 1};
}

}  // namespace ombrel
