// The face detector's outputs as a model file might give them: float arrays of any length and value,
// decoded per stride and thinned by overlap.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "features/people/engine/face_errors.h"
#include "features/people/engine/face_math.h"

namespace {

// Floats read from the input, cycled; the input's bytes decide the lengths. The finest grid takes 64,000
// values an input, and filling them one at a time was most of the run: the first cycle is copied from the
// input, then the filled part doubles onto itself.
struct FuzzFloats {
  std::unique_ptr<float[]> values;
  size_t count;
  operator std::span<const float>() const { return {values.get(), count}; }
};

FuzzFloats faceFuzzFloats(const uint8_t* data, size_t size, size_t count) {
  FuzzFloats out{std::make_unique_for_overwrite<float[]>(count), count};
  float* values = out.values.get();
  const size_t floats = std::min(size / 4, count);
  if (floats == 0) {
    std::memset(values, 0, count * 4);
    return out;
  }
  std::memcpy(values, data, floats * 4);
  for (size_t done = floats; done < count; done *= 2)
    std::memcpy(values + done, values, std::min(done, count - done) * 4);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const int stride = ombrel::people::kStrides[data[0] % 3];
  const size_t cells = static_cast<size_t>(640 / stride) * static_cast<size_t>(640 / stride);
  // Mostly the right lengths, so the decoding itself is reached; sometimes any length.
  const bool exact = data[1] % 4 != 0;
  const size_t skew = data[2];
  const int side = 1 + data[0] * 37;
  data += 3;
  size -= 3;
  auto length = [&](size_t per, size_t salt) {
    return exact ? per * cells : (per * cells + salt * skew) % (per * cells + 7);
  };
  auto cls = faceFuzzFloats(data, size, length(1, 1));
  auto obj = faceFuzzFloats(data + size / 2, size - size / 2, length(1, 2));
  auto bbox = faceFuzzFloats(data, size, length(4, 3));
  auto kps = faceFuzzFloats(data + size / 3, size - size / 3, length(10, 5));
  std::vector<ombrel::people::DetectedFace> candidates;
  try {
    ombrel::people::decodeStride(stride, {cls, obj, bbox, kps}, candidates);
  } catch (const ombrel::people::FaceOutputError&) {
    if (exact) __builtin_trap();
    return 0;
  }
  for (const auto& face : candidates) {
    if (!std::isfinite(face.x) || !std::isfinite(face.w) || !(face.score >= 0.8 && face.score <= 1))
      __builtin_trap();
    for (double v : face.landmarks)
      if (!std::isfinite(v)) __builtin_trap();
  }
  auto kept = ombrel::people::suppressOverlaps(candidates);
  if (kept.size() > ombrel::people::kMaxFaces) __builtin_trap();
  for (size_t i = 0; i < kept.size(); ++i)
    for (size_t j = i + 1; j < kept.size(); ++j)
      if (ombrel::people::boxOverlap(kept[i].box(), kept[j].box()) > 0.3) __builtin_trap();
  auto plan = ombrel::people::letterboxPlan(side, 1 + static_cast<int>(skew) * 53);
  for (const auto& face : kept) {
    auto mapped = ombrel::people::mapToPicture(face, side, 1 + static_cast<int>(skew) * 53, plan);
    (void)ombrel::people::faceQuality(mapped);
    (void)ombrel::people::warpSamples(ombrel::people::fitSimilarity(mapped.landmarks));
  }
  return 0;
}
