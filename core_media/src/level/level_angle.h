#pragma once

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "core_base/src/bytes.h"
#include "core_media/src/level/level_edges.h"

// Straighten: the angle that levels a photo, from its horizon, the common tilt of its upright lines, or both
// when they agree. Every doubt ends in none, never in an error.
namespace ombrel::media {

// Degrees with one decimal, 0.2 to 10 in size, to take as the edit's straightening angle.
std::optional<double> detectLevelAngle(ByteView rgba, int width, int height);

namespace level {

struct VerticalsFit {
  double uncertainty = 0;
  double angle = 0;
};

// Radians. `width` and `height` are the reduced picture's.
std::optional<double> horizonAngle(const std::vector<Line>& lines, int width, int height);
std::optional<VerticalsFit> verticalsAngle(const std::vector<Line>& lines, int width, int height);
// (c0, c1) of tilt = c0 + c1 x position over the indices that pass `test`.
std::pair<double, double> robustLineFit(const std::vector<double>& tilts,
                                        const std::vector<double>& positions,
                                        const std::vector<double>& weights,
                                        const std::function<bool(size_t)>& test);

}  // namespace level
}  // namespace ombrel::media
