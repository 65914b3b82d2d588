#include "core/theme/motion.h"

#include <algorithm>
#include <cmath>

#include "core/theme/tooltip_delay.h"

namespace ombrel {
namespace {

double bezier(double a, double b, double t) {
  const double u = 1 - t;
  return 3 * u * u * t * a + 3 * u * t * t * b + t * t * t;
}

}  // namespace

double Curve::at(double t) const {
  t = std::clamp(t, 0.0, 1.0);
  if (t == 0.0 || t == 1.0) return t;
  // Find the curve parameter whose x is t by bisection: x grows monotonically for x1, x2 in 0..1.
  double lo = 0, hi = 1, s = t;
  for (int i = 0; i < 60; ++i) {
    s = (lo + hi) / 2;
    (bezier(x1, x2, s) < t ? lo : hi) = s;
  }
  return bezier(y1, y2, (lo + hi) / 2);
}

double Curve::interval(double value, double begin, double end) const {
  return at((value - begin) / (end - begin));
}

namespace {
int heldTooltipDelayMs = durations::tooltipDelay;
}  // namespace

int tooltipDelayMs() {
  return heldTooltipDelayMs;
}

void setTooltipDelayMs(int delay) {
  heldTooltipDelayMs = delay;
}

}  // namespace ombrel
