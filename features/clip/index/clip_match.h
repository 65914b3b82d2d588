#pragma once

#include <cmath>

// The model's calibration: a dot product of an image and a text vector as a match probability.
namespace ombrel::clip {

inline constexpr double kClipMinProbability = 0.001;

inline double clipMatch(double dot) {
  return 1.0 / (1.0 + std::exp(-(dot * std::exp(4.7649970054626465) - 12.9324369430542)));
}

// The smallest dot product that can reach `probability`, found by halving, just below the exact
// threshold; 2 (above any dot product of unit vectors) when not even a perfect match reaches it.
inline double clipMinDot(double probability = kClipMinProbability) {
  if (clipMatch(1.0) < probability) return 2;
  double lo = -1, hi = 1;
  for (int i = 0; i < 40; ++i) {
    double mid = (lo + hi) / 2;
    double p = clipMatch(mid);
    if (!(p >= probability))
      lo = mid;
    else
      hi = mid;
  }
  return lo;
}

}  // namespace ombrel::clip
