/*
 * Turns year totals, byte counts and pixel sizes into bar sizes, label steps and texts, with
 * functions that keep no state between calls. For the year chart fillYears comes first, niceScale
 * takes its result, and columnBars needs that scale for each column so that the columns can be
 * compared. columnWidth and scrubIndex both set kGutter aside on the left and must agree on it for
 * a drag to hit the right column. Small nonzero values are raised to a minimum size, so drawn
 * sizes are not strictly proportional.
 */
#include "features/settings/storage/storage_charts.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "core/ui/size_format.h"

namespace ombrel::settings::storage {

using sync::db::kMaxFigure;

// Expects the years in ascending order, as the first and last entry set the range. 2019 and 2022
// become four entries, with 2020 and 2021 empty.
std::vector<YearUsage> fillYears(const std::vector<YearUsage>& years) {
  if (years.empty() || years.back().year - years.front().year >= 30) return years;
  std::map<int64_t, YearUsage> byYear;
  for (const auto& year : years)
    byYear[year.year] = year;
  std::vector<YearUsage> filled;
  for (int64_t year = years.front().year; year <= years.back().year; ++year) {
    auto it = byYear.find(year);
    filled.push_back(it != byYear.end() ? it->second : YearUsage{year, {}, {}});
  }
  return filled;
}

int64_t niceScale(const std::vector<YearUsage>& filled) {
  int64_t max = 0;
  for (const auto& year : filled)
    max = std::max(max, year.total());
  // An empty chart still gets a top value above zero for its grid labels.
  if (max == 0) return 1'000'000;
  // A total of 2,300,000 gives 3,000,000, and 999,999,999 climbs through the powers to
  // 1,000,000,000. The products are 128 bits wide so that they can pass the largest figure without
  // overflowing before they are compared.
  const __int128 unit = max >= 1'000'000'000 ? 1'000'000'000 : 1'000'000;
  for (__int128 power = 1; power * unit <= kMaxFigure; power *= 10) {
    for (int m : {1, 2, 3, 4, 5, 6, 8}) {
      __int128 candidate = power * m * unit;
      // Candidates only grow, so once one is too large no later one can fit.
      if (candidate > kMaxFigure) return max;
      if (candidate >= max) return static_cast<int64_t>(candidate);
    }
  }
  return max;
}

std::string gridLabel(int64_t value) {
  return formatBytes(value, value % 1'000'000'000 == 0 ? 0 : 1);
}

// Columns of 20 with labels of 45 give 5, as two columns cover only 40. Columns of zero width fall
// through to 100.
int axisStep(double columnWidth, double labelWidth) {
  for (int step : {1, 2, 5, 10, 20, 50})
    if (step * columnWidth >= labelWidth) return step;
  return 100;
}

double columnWidth(double plotWidth, size_t yearCount) {
  if (yearCount == 0) return 0;
  return std::max(0.0, plotWidth - kGutter) / static_cast<double>(yearCount);
}

ColumnBars columnBars(const YearUsage& year, int64_t scale, double columnWidth, double plotHeight) {
  ColumnBars bars;
  // Leaves 2 pixels between neighbours while the column has room; below a column width of 5 the
  // bar stays at 3.
  bars.barWidth = std::clamp(columnWidth - 2, 3.0, 24.0);
  auto height = [&](int64_t bytes) {
    if (bytes <= 0 || scale <= 0) return 0.0;
    double h = static_cast<double>(bytes) * (plotHeight - 1) / static_cast<double>(scale);
    // The least height keeps a tiny amount visible. The plot must be at least 2.5 high for these
    // bounds to be in order. Half of the scale in a plot of 168 comes to 83.5.
    return std::clamp(h, 1.5, plotHeight - 1);
  };
  bars.videoHeight = height(year.videos.bytes());
  bars.photoHeight = height(year.photos.bytes());
  return bars;
}

std::optional<int64_t> shownYear(const std::vector<YearUsage>& filled, std::optional<int64_t> selected) {
  if (filled.empty()) return std::nullopt;
  if (selected) {
    for (const auto& year : filled)
      if (year.year == *selected) return selected;
  }
  const YearUsage* best = &filled.front();
  for (const auto& year : filled)
    if (year.total() > best->total()) best = &year;
  return best->year;
}

std::optional<size_t> scrubIndex(double x, double columnWidth, size_t yearCount) {
  // Written so that a NaN position is rejected too. A column width of 0, which columnWidth returns
  // for no years, is stopped before the division.
  if (columnWidth <= 0 || !(x >= kGutter)) return std::nullopt;
  double index = std::floor((x - kGutter) / columnWidth);
  // Compared as a double, before the cast, so a huge position is never converted to an integer.
  // With columns of 20, x = 130 gives 82 / 20, column 4.
  if (index >= static_cast<double>(yearCount)) return std::nullopt;
  return static_cast<size_t>(index);
}

ColumnTap columnTap(const YearUsage& year, std::optional<int64_t> shown) {
  // An empty shown differs from any year, so that tap selects.
  if (shown != year.year) return ColumnTap::select;
  return year.hasFiles() ? ColumnTap::open : ColumnTap::nothing;
}

std::string photoVideoCounts(int64_t photos, int64_t videos) {
  std::string text;
  if (photos > 0 || videos == 0) text = countLabel(photos, "photo");
  if (videos > 0) text += (text.empty() ? "" : ", ") + countLabel(videos, "video");
  return text;
}

std::string readoutText(const YearUsage& year) {
  if (!year.hasFiles()) return "Nothing from this year";
  return formatBytes(year.total()) + ", " + photoVideoCounts(year.photos.count, year.videos.count);
}

std::string columnLabel(const YearUsage& year) {
  std::string digits = std::to_string(year.year);
  if (!year.hasFiles()) return digits + ", nothing";
  return digits + ", " + formatBytes(year.total()) + ", " +
         photoVideoCounts(year.photos.count, year.videos.count);
}

std::string undatedLine(const UsageSlice& undated) {
  if (undated.count <= 0) return {};
  return countLabel(undated.count, "file") + " without a date, " + formatBytes(undated.bytes());
}

// Parts that would come out under 4 pixels get exactly 4, and the others share what remains by
// value. For 1000, 500 and 1 in a width of 304, the gaps leave 300; the last part gets 4, and the
// first two split 296 into about 197.3 and 98.7.
std::vector<double> segmentWidths(const std::vector<int64_t>& values, double width) {
  std::vector<double> widths(values.size(), 0.0);
  double total = 0;
  size_t kept = 0;
  for (auto value : values)
    if (value > 0) {
      total += static_cast<double>(value);
      ++kept;
    }
  // Leaves before kept - 1 can wrap around and before a division by a zero total.
  if (kept == 0) return widths;
  double room = width - static_cast<double>(kept - 1) * 2;
  size_t small = 0;
  double largeSum = 0;
  std::vector<bool> isSmall(values.size(), false);
  for (size_t i = 0; i < values.size(); ++i) {
    if (values[i] <= 0) continue;
    isSmall[i] = static_cast<double>(values[i]) * room / total < 4;
    if (isSmall[i])
      ++small;
    else
      largeSum += static_cast<double>(values[i]);
  }
  double largeRoom = std::max(0.0, room - 4.0 * static_cast<double>(small));
  for (size_t i = 0; i < values.size(); ++i) {
    if (values[i] <= 0) continue;
    // largeSum cannot be zero here, as a part that is not small has already been added to it.
    widths[i] = isSmall[i] ? 4.0 : static_cast<double>(values[i]) * largeRoom / largeSum;
  }
  return widths;
}

RankBarParts rankBar(double fraction, double videoShare, double width) {
  // A share worked out as 0 / 0 arrives as NaN and is taken as 0.
  auto unit = [](double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; };
  double length = std::max(unit(fraction) * std::max(width, 0.0), 3.0);
  double video = unit(videoShare) * length;
  if (video > 0 && video < 3) video = std::min(3.0, length);
  // The 2 pixels are the gap between the parts. A length of 100 with a video share of 0.1 gives 10
  // for video and 88 for photos.
  double photo = std::max(0.0, length - video - (video > 0 ? 2 : 0));
  RankBarParts parts;
  // A photo part under 1 pixel is dropped and video takes the full length, gap included: a share
  // of 0.98 of 100 leaves nothing for photos, so video gets 100.
  if (photo >= 1) {
    parts.photo = photo;
    parts.video = video;
  } else if (video > 0) {
    parts.video = length;
  }
  return parts;
}

const StorageColors& StorageColors::of(bool dark) {
  // The values go in by position, so they must follow the order of the fields in StorageColors.
  // Both sets last for the whole program, so the returned reference stays valid.
  static const StorageColors darkSet{"#6187E7", "#D95926", "#3AA089", "#5E6164", "#9145AC", "#C98500"};
  static const StorageColors lightSet{"#6187E7", "#EB6834", "#38A391", "#505356", "#9D4CA2", "#EDA100"};
  return dark ? darkSet : lightSet;
}

}  // namespace ombrel::settings::storage
