#pragma once

#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "core_media/src/burst/burst_frames.h"

// Whether an aligned frame shows the reference's scene, and the noise it would be averaged against.
namespace ombrel::media::burst {

using NoiseModel = std::array<double, 24>;  // 8 luma bins x R, G, B

struct Check {
  double ev = 0;
  NoiseModel blockNoise{};
  NoiseModel pixelNoise{};
  double coverage = 0, structure = 0, agreement = 0;
  bool bracketed() const { return std::abs(ev) > 0.6; }

  static Check measure(const Scan& reference, const uint8_t* referencePixels, const Scan& frame,
                       const uint8_t* framePixels, const Field& field, std::optional<double> ev);
  bool kept() const { return coverage >= 0.3 && structure >= 0.25 && (bracketed() || agreement >= 0.2); }
};

struct Aligned {
  MergeFrame frame;
  Field field;
  Check check;
};

// The bin of a linear luma: where its square root lies in eighths.
int lumaBin(double luma);
std::array<double, 3> noiseAt(const NoiseModel& model, double luma);
double blockError(const std::vector<float>& blocks, int blockCols, int blockRows, int bx, int by,
                  const std::array<double, 3>& sample, const NoiseModel& model);
void clampBlockNoise(std::vector<Aligned>& kept);

}  // namespace ombrel::media::burst
