/*
 * Finds straight, nearly level or nearly upright edges in an RGBA picture. Edges::of shrinks the
 * picture to at most 640 pixels on its longer side, takes luma gradients and sorts the strong
 * pixels by axis and by which side is lighter. Edges::lines then grows regions from the strongest
 * pixels, and trace turns each into sub-pixel points and a fitted line. A Line keeps running sums
 * instead of points, so lines can be merged and refitted without going back to the pixels.
 */
#include "core_media/src/level/level_edges.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace ombrel::media::level {
namespace {

constexpr double kDiagonalLimit = 0.3490658503988659;   // 20 degrees
constexpr double kJoinDirection = 0.17453292519943295;  // 10 degrees
constexpr double kSteepestLine = 0.2617993877991494;    // 15 degrees
constexpr double kEdgeMagnitude = 5;
constexpr int kFewestPixels = 24;

struct EdgeSample {
  double along;
  double across;
  double strength;
};

double roundHalfAwayLevel(double v) {
  return std::round(v);
}

}  // namespace

Line Line::copy(const Line& other) {
  Line line(other.bin);
  line.absorb(other);
  return line;
}

// Least-squares slope of across over along, from the sums. The line must hold at least one point;
// when all points share one along position the slope is 0.
double Line::slope() const {
  const double n = count;
  const double meanA = sumA / n, meanC = sumC / n;
  const double varA = sumAA / n - meanA * meanA;
  const double cov = sumAC / n - meanA * meanC;
  return varA <= 0 ? 0 : cov / varA;
}

double Line::at(double along) const {
  return sumC / count + slope() * (along - sumA / count);
}

// The sign flip gives both kinds of line the same angle for the same turn. With y pointing down, a
// picture turned 2 degrees clockwise has level lines of slope 0.035 and uprights of slope -0.035,
// and both come out as +0.035 radians.
double Line::angle() const {
  return horizontal() ? std::atan(slope()) : -std::atan(slope());
}

// Root mean square distance from the fitted line, measured across: the total variance less what
// the slope explains. Rounding can take a perfect fit slightly below zero, which the max catches
// before the root.
double Line::residual() const {
  const double n = count;
  const double meanA = sumA / n, meanC = sumC / n;
  const double varA = sumAA / n - meanA * meanA;
  const double cov = sumAC / n - meanA * meanC;
  const double varC = sumCC / n - meanC * meanC;
  return std::sqrt(std::max(varA <= 0 ? varC : varC - cov * cov / varA, 0.0));
}

double Line::midX() const {
  const double mid = (minA + maxA) / 2;
  return horizontal() ? mid : at(mid);
}

double Line::midY() const {
  const double mid = (minA + maxA) / 2;
  return horizontal() ? at(mid) : mid;
}

// Leaves strength alone; trace sets it once the points are in.
void Line::add(double along, double across) {
  count += 1;
  sumA += along;
  sumC += across;
  sumAA += along * along;
  sumAC += along * across;
  sumCC += across * across;
  minA = std::min(minA, along);
  maxA = std::max(maxA, along);
}

void Line::absorb(const Line& other) {
  const double total = count + other.count;
  // Uses the old count, so it has to come before count is replaced: 30 points at 20 and 10 at 40
  // give 25.
  strength = total == 0 ? 0 : (strength * count + other.strength * other.count) / total;
  count = total;
  sumA += other.sumA;
  sumC += other.sumC;
  sumAA += other.sumAA;
  sumAC += other.sumAC;
  sumCC += other.sumCC;
  minA = std::min(minA, other.minA);
  maxA = std::max(maxA, other.maxA);
}

// Members are initialised in the order the class declares them, so gx_ has to be declared before
// the arrays that take its size.
Edges::Edges(int width, int height)
    : width_(width),
      height_(height),
      gx_(size_t(width) * size_t(height)),
      gy_(gx_.size()),
      magnitude_(gx_.size()),
      direction_(gx_.size()),
      bin_(gx_.size()) {}

std::optional<Edges> Edges::of(ByteView rgba, int width, int height) {
  if (width < 1 || height < 1 || rgba.size() / 4 / size_t(width) < size_t(height)) return std::nullopt;
  // For 4000 x 3000, 6.25 rounds up to 7 and the reduced picture is 571 x 428; the last 3 columns
  // and 4 rows, which fill no whole box, are not read.
  const int n = std::max(1, int(std::ceil(std::max(width, height) / 640.0)));
  const int w = width / n, h = height / n;
  if (std::min(w, h) < 48) return std::nullopt;
  Edges edges(w, h);

  // Box-reduced luma, one row of sums at a time.
  std::vector<float> luma(size_t(w) * size_t(h));
  std::vector<int64_t> sums(static_cast<size_t>(w));
  // The luma weights add up to 256, so dividing by 256 and the n * n pixels of a box keeps white
  // at 255.
  const double scale = 1.0 / (double(n) * n * 256);
  for (int i = 0; i < h; ++i) {
    std::fill(sums.begin(), sums.end(), 0);
    for (int r = i * n; r < i * n + n; ++r) {
      const uint8_t* p = rgba.data() + size_t(r) * size_t(width) * 4;
      for (int j = 0; j < w; ++j)
        for (int c = 0; c < n; ++c, p += 4)
          sums[size_t(j)] += 77 * p[0] + 150 * p[1] + 29 * p[2];
    }
    for (int j = 0; j < w; ++j)
      luma[size_t(i) * size_t(w) + size_t(j)] = float(double(sums[size_t(j)]) * scale);
  }

  const double t = std::tan(kDiagonalLimit);
  const auto L = [&](int i, int j) -> double { return luma[size_t(i) * size_t(w) + size_t(j)]; };
  for (int i = 1; i < h - 1; ++i)
    for (int j = 1; j < w - 1; ++j) {
      // Dividing by 8 gives luma levels per pixel: a ramp of 5 per pixel gives 5, and a sharp step
      // of 10 gives 5 on both pixels beside it.
      const double gx = (2 * L(i, j + 1) + L(i - 1, j + 1) + L(i + 1, j + 1) - 2 * L(i, j - 1) -
                         L(i - 1, j - 1) - L(i + 1, j - 1)) /
                        8;
      const double gy = (2 * L(i + 1, j) + L(i + 1, j - 1) + L(i + 1, j + 1) - 2 * L(i - 1, j) -
                         L(i - 1, j - 1) - L(i - 1, j + 1)) /
                        8;
      const double magnitude = std::sqrt(gx * gx + gy * gy);
      const size_t at = size_t(i) * size_t(w) + size_t(j);
      edges.gx_[at] = float(gx);
      edges.gy_[at] = float(gy);
      edges.magnitude_[at] = float(magnitude);
      if (magnitude < kEdgeMagnitude) continue;
      // Only edges within 20 degrees of an axis get a bin; diagonal ones are left out. The
      // direction stored has the same sign convention as Line::angle.
      if (std::abs(gx) <= t * std::abs(gy)) {
        edges.bin_[at] = gy > 0 ? kLighterBelow : kLighterAbove;
        edges.direction_[at] = float(std::atan(-gx / gy));
      } else if (std::abs(gy) <= t * std::abs(gx)) {
        edges.bin_[at] = gx > 0 ? kLighterRight : kLighterLeft;
        edges.direction_[at] = float(std::atan(gy / gx));
      }
    }
  return edges;
}

std::vector<Line> Edges::lines() const {
  std::vector<Line> kept;
  double strongest = -1;
  bool any = false;
  for (size_t i = 0; i < bin_.size(); ++i)
    if (bin_[i] != kNoEdge) {
      any = true;
      strongest = std::max(strongest, double(magnitude_[i]));
    }
  if (!any) return kept;

  // Seeds by decreasing strength, raster order within one step: a counting sort over 256 steps.
  const double span = std::max(strongest - kEdgeMagnitude, 0.000001);
  std::vector<uint8_t> step(bin_.size());
  std::array<size_t, 257> start{};
  for (size_t i = 0; i < bin_.size(); ++i)
    if (bin_[i] != kNoEdge) {
      // With a strongest magnitude of 105, a pixel at 55 gets floor(50 * 2.55) = 127 and lands in
      // slot 128, since slots count down from the strongest.
      const int q =
          std::clamp(int(std::floor((double(magnitude_[i]) - kEdgeMagnitude) * (255 / span))), 0, 255);
      step[i] = uint8_t(q);
      ++start[size_t(255 - q) + 1];
    }
  // Afterwards start[k] is the first place for slot k and start[256] the number of seeds; each
  // place taken below moves its slot's start on by one.
  for (size_t k = 1; k < start.size(); ++k)
    start[k] += start[k - 1];
  std::vector<int32_t> seeds(start[256]);
  for (size_t i = 0; i < bin_.size(); ++i)
    if (bin_[i] != kNoEdge) seeds[start[size_t(255 - step[i])]++] = int32_t(i);

  std::vector<uint8_t> used(bin_.size());
  std::vector<int32_t> region;
  for (int32_t seed : seeds) {
    if (used[size_t(seed)]) continue;
    used[size_t(seed)] = 1;
    const uint8_t bin = bin_[size_t(seed)];
    region.assign(1, seed);
    double directionSum = direction_[size_t(seed)];
    // The region grows while it is walked, so the loop goes by index: push_back may move the
    // storage. Neighbours are held against the running mean direction, not the seed's.
    for (size_t k = 0; k < region.size(); ++k) {
      const int r = region[k] / width_, c = region[k] % width_;
      for (int rr = r - 1; rr <= r + 1; ++rr) {
        if (rr <= 0 || rr >= height_ - 1) continue;
        for (int cc = c - 1; cc <= c + 1; ++cc) {
          if (cc <= 0 || cc >= width_ - 1) continue;
          const size_t at = size_t(rr) * size_t(width_) + size_t(cc);
          if (used[at] || bin_[at] != bin) continue;
          if (std::abs(double(direction_[at]) - directionSum / double(region.size())) > kJoinDirection)
            continue;
          used[at] = 1;
          region.push_back(int32_t(at));
          directionSum += direction_[at];
        }
      }
    }
    // Pixels of a dropped region stay used, so weaker seeds cannot gather them again.
    if (region.size() < size_t(kFewestPixels)) continue;
    auto line = trace(bin, region);
    // Samples must cover 70 percent of the span: a line from 10 to 109 needs 70 of them.
    if (line && line->count >= 0.7 * (line->maxA - line->minA + 1) && line->residual() <= 0.5 &&
        std::abs(line->angle()) <= kSteepestLine)
      kept.push_back(*line);
  }
  std::stable_sort(kept.begin(), kept.end(),
                   [](const Line& a, const Line& b) { return a.length() > b.length(); });
  return kept;
}

// A first fit weighted by magnitude gives a rough line. Each step along it then looks for the
// gradient peak up to 2 pixels to either side, and the final line is fitted to those peaks.
std::optional<Line> Edges::trace(int bin, const std::vector<int32_t>& region) const {
  const bool horizontal = bin == kLighterBelow || bin == kLighterAbove;
  const int limit = horizontal ? height_ : width_;
  const double polarity = bin == kLighterBelow || bin == kLighterRight ? 1 : -1;
  const auto alongOf = [&](int32_t i) { return horizontal ? i % width_ : i / width_; };
  const auto acrossOf = [&](int32_t i) { return horizontal ? i / width_ : i % width_; };

  int lowA = alongOf(region.front()), highA = lowA;
  double sw = 0, sa = 0, sc = 0, saa = 0, sac = 0;
  for (int32_t i : region) {
    const int a = alongOf(i), c = acrossOf(i);
    lowA = std::min(lowA, a);
    highA = std::max(highA, a);
    const double weight = magnitude_[size_t(i)];
    sw += weight;
    sa += weight * a;
    sc += weight * c;
    saa += weight * a * a;
    sac += weight * a * c;
  }
  if (highA - lowA < 23) return std::nullopt;
  const double meanA = sa / sw, meanC = sc / sw;
  const double var = saa / sw - meanA * meanA;
  if (!(var > 0)) return std::nullopt;
  const double slope = (sac / sw - meanA * meanC) / var;
  const double intercept = meanC - meanA * slope;

  // Gradient across the rough line, positive when the lighter side is the one the bin names, so an
  // edge of the opposite polarity cannot win the peak search.
  const auto response = [&](int a, int m) -> double {
    if (m <= 0 || m >= limit - 1) return 0;
    if (horizontal) {
      const size_t at = size_t(m) * size_t(width_) + size_t(a);
      return polarity * (double(gy_[at]) - slope * double(gx_[at]));
    }
    const size_t at = size_t(a) * size_t(width_) + size_t(m);
    return polarity * (double(gx_[at]) - slope * double(gy_[at]));
  };
  std::vector<EdgeSample> samples;
  for (int a = lowA; a <= highA; ++a) {
    const int p = int(roundHalfAwayLevel(a * slope + intercept));
    int peak = 0;
    double best = -1;
    bool found = false;
    for (int m = p - 2; m <= p + 2; ++m) {
      const double value = response(a, m);
      if (value > best) {
        best = value;
        peak = m;
        found = true;
      }
    }
    if (!found || best < kEdgeMagnitude) continue;
    const double before = response(a, peak - 1), after = response(a, peak + 1);
    // A stronger neighbour means the peak lies beyond the search window, so the position gives no
    // sample.
    if (before > best || after > best) continue;
    const double k = before - 2 * best + after;
    // Top of the parabola through the three responses: 6, 10 and 8 give k = -6 and an offset of
    // 0.17 towards the stronger neighbour.
    const double offset = std::clamp(k < 0 ? 0.5 * (before - after) / k : 0.0, -0.5, 0.5);
    samples.push_back({double(a), peak + offset, best});
  }
  if (samples.size() < size_t(kFewestPixels)) return std::nullopt;

  const auto fitWhere = [&](auto test) {
    Line line(bin);
    double strength = 0;
    for (const EdgeSample& s : samples)
      if (test(s)) {
        line.add(s.along, s.across);
        strength += s.strength;
      }
    line.strength = line.count > 0 ? strength / line.count : 0;
    return line;
  };
  Line line = fitWhere([](const EdgeSample&) { return true; });
  for (int round = 0; round < 2; ++round) {
    // Each round tests all samples again, so one dropped in the first can return in the second.
    // The tolerance never falls below a pixel: a residual of 0.8 allows 2 pixels, 0.3 allows 1.
    const double tolerance = std::max(1.0, 2.5 * line.residual());
    const Line previous = line;
    line =
        fitWhere([&](const EdgeSample& s) { return std::abs(s.across - previous.at(s.along)) <= tolerance; });
    if (line.count < kFewestPixels) return std::nullopt;
  }
  return line;
}

}  // namespace ombrel::media::level
