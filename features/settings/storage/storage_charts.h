#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core_sync/src/db/storage_queries.h"

// The geometry and texts of the storage page's drawings: the year chart, the stacked bar and the ranking
// bar. QML draws rectangles at these numbers.
namespace ombrel::settings::storage {

using sync::db::UsageSlice;
using sync::db::YearUsage;

inline constexpr double kPlotHeight = 168;
inline constexpr double kGutter = 48;

// Every year from the first to the last, empty ones filled in, unless they span 30 years or more.
std::vector<YearUsage> fillYears(const std::vector<YearUsage>& years);
// The chart's top value: 1, 2, 3, 4, 5, 6 or 8 times a power of ten of MB (or of GB from 1 GB), never
// below the largest total; the largest total itself where no such value fits in a figure.
int64_t niceScale(const std::vector<YearUsage>& filled);
// A grid label: whole gigabytes without decimals, anything else with one.
std::string gridLabel(int64_t value);
// How many years one axis label stands for, so that labels `labelWidth` wide do not collide.
int axisStep(double columnWidth, double labelWidth);
double columnWidth(double plotWidth, size_t yearCount);

struct ColumnBars {
  double barWidth = 0;
  double videoHeight = 0;  // 0: not drawn
  double photoHeight = 0;
  bool operator==(const ColumnBars&) const = default;
};
ColumnBars columnBars(const YearUsage& year, int64_t scale, double columnWidth,
                      double plotHeight = kPlotHeight);

// The year the readout shows: the selected one while the list holds it, else the largest (earlier on a tie).
std::optional<int64_t> shownYear(const std::vector<YearUsage>& filled, std::optional<int64_t> selected);
// The column under a drag at `x` inside the plot; none left of the gutter or past the last column.
std::optional<size_t> scrubIndex(double x, double columnWidth, size_t yearCount);
// What a tap on the column of `year` does.
enum class ColumnTap { select, open, nothing };
ColumnTap columnTap(const YearUsage& year, std::optional<int64_t> shown);

// "3 photos, 1 video"; photos alone also when there is nothing at all.
std::string photoVideoCounts(int64_t photos, int64_t videos);
// The readout's text under the year.
std::string readoutText(const YearUsage& year);
// What a screen reader says of a column.
std::string columnLabel(const YearUsage& year);
// The line under the axis; empty when every file has a date.
std::string undatedLine(const UsageSlice& undated);

// The widths of the bar's parts for `width`, one per value (0 for a value of 0), 2 pixels between parts.
std::vector<double> segmentWidths(const std::vector<int64_t>& values, double width);

struct RankBarParts {
  double photo = 0;  // 0: not drawn
  double video = 0;
  bool operator==(const RankBarParts&) const = default;
};
RankBarParts rankBar(double fraction, double videoShare, double width);

// The six colours by kind of data, as "#RRGGBB".
struct StorageColors {
  const char* photos;
  const char* videos;
  const char* files;
  const char* other;
  const char* thumbnails;
  const char* trash;
  static const StorageColors& of(bool dark);
};

}  // namespace ombrel::settings::storage
