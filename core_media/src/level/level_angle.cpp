/*
 * Decides how far a photo is tilted, in two independent ways. The edge lines of the reduced
 * picture go to one path that looks for a single long near-horizontal line, and to another that
 * fits the tilts of many near-vertical ones; the last function weighs the two answers. Both paths
 * give radians with the same sign for the same turn, and only the final step converts to degrees
 * and flips the sign.
 */
#include "core_media/src/level/level_angle.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace ombrel::media {
namespace level {
namespace {

constexpr double kHalfDegree = 0.008726646259971648;
constexpr double kOneDegree = 0.017453292519943295;
constexpr double kJoinAngle = 0.02617993877991494;        // 1.5 degrees
constexpr double kAgreeAngle = 0.010471975511965976;      // 0.6 degrees
constexpr double kRidge = 0.0012184696791468343;          // (2 degrees)^2
constexpr double kFlattestSpread = 6.168502750680849e-5;  // (0.45 degrees)^2
constexpr double kSpreadFloor = 0.000012184696791468344;  // (0.2 degrees)^2
constexpr double kMostUncertain = 0.002617993877991494;   // 0.15 degrees

// Grows each line from the first piece not yet taken, the longest one when the input comes from
// Edges::lines. Absorbing a piece changes the fit, so the scan repeats until a pass adds nothing.
// The result is ordered by sample count, which horizonAngle relies on.
std::vector<Line> joinedPieces(const std::vector<Line>& candidates) {
  std::vector<bool> joined(candidates.size());
  std::vector<Line> merged;
  for (size_t i = 0; i < candidates.size(); ++i) {
    if (joined[i]) continue;
    joined[i] = true;
    Line line = Line::copy(candidates[i]);
    for (bool grew = true; grew;) {
      grew = false;
      for (size_t k = i + 1; k < candidates.size(); ++k) {
        if (joined[k]) continue;
        const Line& piece = candidates[k];
        if (piece.bin != line.bin || std::abs(piece.angle() - line.angle()) > kJoinAngle) continue;
        // Similar angles alone would join parallel edges, so the extended line must also pass
        // within 2 pixels of the piece at both its ends.
        if (std::abs(line.at(piece.minA) - piece.at(piece.minA)) > 2 ||
            std::abs(line.at(piece.maxA) - piece.at(piece.maxA)) > 2)
          continue;
        line.absorb(piece);
        joined[k] = true;
        grew = true;
      }
    }
    merged.push_back(line);
  }
  std::stable_sort(merged.begin(), merged.end(),
                   [](const Line& a, const Line& b) { return a.count > b.count; });
  return merged;
}

}  // namespace

std::optional<double> horizonAngle(const std::vector<Line>& lines, int width, int height) {
  std::vector<Line> candidates;
  for (const Line& line : lines)
    if (line.horizontal()) candidates.push_back(line);
  const std::vector<Line> merged = joinedPieces(candidates);
  if (merged.empty()) return std::nullopt;
  const Line& best = merged.front();
  // At width 640 the line needs 320 samples and a length of 384, with its middle outside the top
  // and bottom tenths.
  if (best.count < 0.5 * width || best.length() < 0.6 * width || best.residual() > 0.2 ||
      best.midY() < 0.1 * height || best.midY() > 0.9 * height)
    return std::nullopt;
  // Two close parallel edges of opposite polarity are a thin bar, not a horizon.
  const double middle = (best.minA + best.maxA) / 2;
  for (const Line& line : merged)
    if (line.bin != best.bin && line.count >= 0.5 * best.count &&
        std::abs(line.angle() - best.angle()) <= kHalfDegree &&
        std::abs(line.at(middle) - best.at(middle)) <= 4)
      return std::nullopt;
  for (size_t i = 1; i < merged.size() && merged[i].count >= 0.6 * best.count; ++i)
    if (std::abs(merged[i].angle() - best.angle()) > kOneDegree) return std::nullopt;
  return best.angle();
}

// Repeats a weighted least-squares fit in which an entry counts less the further it lies from the
// last fit: half a degree off keeps 1/2 of its weight, 1.5 degrees 1/10. When no index passes, the
// result is {0, 0}.
std::pair<double, double> robustLineFit(const std::vector<double>& tilts,
                                        const std::vector<double>& positions,
                                        const std::vector<double>& weights,
                                        const std::function<bool(size_t)>& test) {
  std::vector<size_t> entries;
  for (size_t i = 0; i < tilts.size(); ++i)
    if (test(i)) entries.push_back(i);
  if (entries.empty()) return {0, 0};
  std::stable_sort(entries.begin(), entries.end(), [&](size_t a, size_t b) { return tilts[a] < tilts[b]; });
  double total = 0;
  for (size_t i : entries)
    total += weights[i];
  // Starts from the weighted median with no slope, so a few stray tilts cannot drag it: 0.01, 0.02
  // and 0.05 with weights 1, 1 and 3 pass half of 5 at 0.05.
  double c0 = tilts[entries.back()], c1 = 0, running = 0;
  for (size_t i : entries) {
    running += weights[i];
    if (running >= total / 2) {
      c0 = tilts[i];
      break;
    }
  }
  for (int round = 0; round < 12; ++round) {
    double s = 0, sx = 0, sxx = 0, sy = 0, sxy = 0;
    for (size_t i : entries) {
      const double x = positions[i], y = tilts[i];
      const double r = (y - c0 - c1 * x) / kHalfDegree;
      const double lambda = weights[i] / (r * r + 1);
      s += lambda;
      sx += lambda * x;
      sxx += lambda * x * x;
      sy += lambda * y;
      sxy += lambda * x * y;
    }
    // When all positions are equal, s * sxx equals sx * sx and only the ridge keeps d above zero.
    // It also holds c1 back when positions barely spread.
    const double ridged = sxx + kRidge;
    const double d = s * ridged - sx * sx;
    if (!(d > 0)) break;
    c1 = (s * sxy - sx * sy) / d;
    c0 = (ridged * sy - sx * sxy) / d;
  }
  return {c0, c1};
}

// Uprights that converge lean more the further they stand from the centre, so tilt is fitted as a
// line over position and c0 is the tilt at the centre. The checks after the fit refuse it unless
// enough well-spread lines agree.
std::optional<VerticalsFit> verticalsAngle(const std::vector<Line>& lines, int width, int height) {
  const double W = width, H = height;
  std::vector<const Line*> candidates;
  for (const Line& line : lines)
    if (!line.horizontal() && line.length() >= 0.06 * H && line.strength >= 12) candidates.push_back(&line);
  if (candidates.size() < 5) return std::nullopt;
  const size_t n = candidates.size();
  const double A = std::max(W, H);
  std::vector<double> tilt(n), weight(n), position(n);
  double S = 0;
  for (size_t i = 0; i < n; ++i) {
    tilt[i] = candidates[i]->angle();
    weight[i] = candidates[i]->length() / H * std::min(candidates[i]->strength / 30, 1.0);
    position[i] = (candidates[i]->midX() - W / 2) / A;
    S += weight[i];
  }
  const auto every = [](size_t) { return true; };
  auto [c0, c1] = robustLineFit(tilt, position, weight, every);
  std::vector<double> turned(n);
  // Measures positions again along an axis turned by the first c0, since in a tilted picture the
  // lean changes along that axis, not along the rows.
  for (size_t i = 0; i < n; ++i)
    turned[i] =
        ((candidates[i]->midX() - W / 2) * std::cos(c0) + (candidates[i]->midY() - H / 2) * std::sin(c0)) / A;
  std::tie(c0, c1) = robustLineFit(tilt, turned, weight, every);

  std::vector<bool> inlier(n);
  std::set<int64_t> columns;
  double j = 0, Sw = 0, T = 0, S1 = 0, F = 0;
  for (size_t i = 0; i < n; ++i) {
    const double r = tilt[i] - c0 - c1 * turned[i];
    if (std::abs(r) > kOneDegree) continue;
    inlier[i] = true;
    j += 1;
    columns.insert(int64_t(std::floor(candidates[i]->midX() / (0.05 * W))));
    Sw += weight[i];
    T += weight[i] * turned[i] * turned[i];
    S1 += weight[i] * turned[i];
    F += weight[i] * r * r;
  }
  if (j < 5 || columns.size() < 4 || Sw < 0.7 * S || Sw < 0.8 || F / Sw > kFlattestSpread)
    return std::nullopt;
  const double Fp = std::max(F / j, kSpreadFloor * Sw / j);
  // Standard error of c0, from the inverse of the fit's 2 x 2 matrix. With S1 at 0 it is the
  // spread over sqrt(j): five lines at 0.2 degrees give 0.09 and pass, at 0.45 they give 0.20 and
  // are refused.
  const double U = std::sqrt((T / Fp + 16) / ((Sw / Fp) * (T / Fp + 16) - (S1 / Fp) * (S1 / Fp)));
  if (!(U <= kMostUncertain)) return std::nullopt;

  // Leaving out any column or row band of lines must not move the tilt.
  for (double offset : {0.0, 0.5}) {
    // The second pass shifts the grid by half a cell, so a narrow group split by a border in one
    // pass is left out whole in the other.
    std::vector<int64_t> column(n), row(n);
    for (size_t i = 0; i < n; ++i) {
      column[i] = int64_t(std::floor(candidates[i]->midX() / (0.1 * W) + offset));
      row[i] = int64_t(std::floor(candidates[i]->midY() / (0.25 * H) + offset));
    }
    std::set<int64_t> seen;
    for (size_t i = 0; i < n; ++i) {
      if (!inlier[i] || !seen.insert(column[i]).second) continue;
      const int64_t bucket = column[i];
      const double without =
          robustLineFit(tilt, turned, weight, [&](size_t k) { return column[k] != bucket; }).first;
      if (std::abs(without - c0) > kHalfDegree) return std::nullopt;
    }
    seen.clear();
    for (size_t i = 0; i < n; ++i) {
      if (!inlier[i] || !seen.insert(row[i]).second) continue;
      const int64_t bucket = row[i];
      double others = 0, othersWeight = 0;
      for (size_t k = 0; k < n; ++k)
        if (inlier[k] && row[k] != bucket) {
          others += 1;
          othersWeight += weight[k];
        }
      if (others < 3 || othersWeight < 0.2 * Sw) return std::nullopt;
      const double without =
          robustLineFit(tilt, turned, weight, [&](size_t k) { return row[k] != bucket; }).first;
      if (std::abs(without - c0) > kHalfDegree) return std::nullopt;
    }
  }
  // A steep c1 makes the answer depend on where the centre is taken, so the change over 0.05 of
  // the longer side is added to the uncertainty in quadrature.
  return VerticalsFit{std::sqrt(U * U + (0.05 * c1) * (0.05 * c1)), c0};
}

}  // namespace level

std::optional<double> detectLevelAngle(ByteView rgba, int width, int height) {
  if (width <= 0 || height <= 0 || rgba.size() / 4 / size_t(width) < size_t(height)) return std::nullopt;
  const auto edges = level::Edges::of(rgba, width, height);
  if (!edges) return std::nullopt;
  const std::vector<level::Line> lines = edges->lines();
  const auto horizon = level::horizonAngle(lines, edges->width(), edges->height());
  const auto verticals = level::verticalsAngle(lines, edges->width(), edges->height());
  double theta = 0;
  if (horizon && verticals) {
    if (std::abs(*horizon - verticals->angle) > level::kAgreeAngle) return std::nullopt;
    theta = (*horizon + verticals->angle) / 2;
  } else if (horizon) {
    theta = *horizon;
  } else if (verticals) {
    // Uprights alone must lean at least twice their uncertainty: 0.3 degrees with 0.2 of doubt
    // gives none.
    if (std::abs(verticals->angle) < 2 * verticals->uncertainty) return std::nullopt;
    theta = verticals->angle;
  } else {
    return std::nullopt;
  }
  // Levelling turns against the tilt, hence the minus: theta 0.02 is 1.146 degrees and returns
  // -1.1. The negated test below also refuses NaN.
  const double degrees = -theta * 180 / M_PI;
  if (!(std::abs(degrees) >= 0.2 && std::abs(degrees) <= 10)) return std::nullopt;
  return std::round(10 * degrees) / 10;
}

}  // namespace ombrel::media
