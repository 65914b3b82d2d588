#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core_base/src/bytes.h"
#include "core_media/src/edit/photo_tone.h"

// The figures automatic tone reads off a picture: its brightness and colour spread, its noise, and how
// bright its faces are. Pure functions of their inputs; every call owns its scratch arrays.
namespace ombrel::media {

// Doubles in 0..1 unless noted.
struct ToneMeasures {
  int64_t samples = 0;
  double brightP05 = 0, brightP50 = 0, brightP95 = 0, brightP99 = 0;
  double deepShadowShare = 0;
  double shadowShare = 0;
  double highlightShare = 0;
  double clippedShare = 0;
  double meanSaturation = 0;
  double skinShare = 0;
  double vividShare = 0;
  // Grey-weighted sums over near-neutral mid-tones; not bounded by 1.
  double greyR = 0, greyG = 0, greyB = 0, greyWeight = 0;
  double darkFloor = 0;
  double maxMedian = 0;
  double brightCeiling = 0;
  // Signed.
  double warmP06 = 0, warmP94 = 0;
  double tintSpread = 0;
};

struct FaceLight {
  double area = 0;
  double level = 0;
};

// The grid step that visits about 65,536 sites of a picture of `pixels` pixels.
int64_t sampleStep(int64_t pixels);

// The k-th smallest (from 0) of the first n values, none of them NaN; may reorder them.
double selectKth(double* values, size_t n, size_t k);

// Nothing when the buffer does not hold width x height pixels or no opaque pixel is sampled.
std::optional<ToneMeasures> measureTone(ByteView rgba, int width, int height);

// Noise as a deviation on the 0..255 scale, measured where the picture is flattest; nothing with fewer than
// 256 usable sites.
std::optional<double> measureNoise(ByteView rgba, int width, int height);
// The same for a full-resolution detail crop, from its half and quarter planes.
std::optional<double> measureDetail(ByteView rgba, int width, int height);

// Plane values 0..1, NaN for a missing one.
std::optional<double> noiseOfPlane(const std::vector<double>& plane, int width, int height);
std::optional<double> noiseOfSites(const std::vector<double>& responses, const std::vector<double>& energies,
                                   size_t count, double fraction);

// Boxes with a number that is not finite are left out, as are boxes too small to sample.
std::optional<FaceLight> measureFaceLight(ByteView rgba, int width, int height,
                                          const std::vector<FaceBox>& faces);

}  // namespace ombrel::media
