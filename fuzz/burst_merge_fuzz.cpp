// Burst merges of small frames with sizes, exposures (NaN and infinities included) and a reference index
// taken from the input; the frames are a seeded scene moved and brightened per frame.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core_media/src/burst/burst_merge.h"

namespace {

template <class T>
T takeBurstValue(const uint8_t*& data, size_t& size) {
  T value{};
  const size_t n = std::min(size, sizeof(T));
  std::memcpy(&value, data, n);
  data += n;
  size -= n;
  return value;
}

// The scene is made of 3-pixel squares, so a row repeats the one before it within a band: a row is computed
// once per band and appended as often as the band is tall. Generating the frames was most of each input's
// time. Its own branches and arithmetic are not what the target explores: left out of coverage and checks.
__attribute__((no_sanitize("coverage", "undefined"))) ombrel::Bytes burstFuzzFrame(int width, int height,
                                                                                   uint32_t seed, int shiftX,
                                                                                   int shiftY, int lift) {
  uint8_t lifted[256];
  for (int v = 0; v < 256; ++v)
    lifted[v] = uint8_t(std::clamp(v + lift, 0, 255));
  ombrel::Bytes row(size_t(width) * 4);
  ombrel::Bytes rgba;
  rgba.reserve(row.size() * size_t(height));
  for (int y = 0; y < height; ++y) {
    if (y == 0 || (y - shiftY) / 3 != (y - 1 - shiftY) / 3) {
      const uint32_t band = uint32_t((y - shiftY) / 3) * 40503u ^ seed;
      for (int x = 0; x < width; ++x) {
        uint32_t h = uint32_t((x - shiftX) / 3) * 2654435761u ^ band;
        h ^= h >> 13;
        uint8_t* p = row.data() + size_t(x) * 4;
        p[0] = lifted[h & 0xFF];
        p[1] = lifted[(h >> 8) & 0xFF];
        p[2] = lifted[(h >> 16) & 0xFF];
        p[3] = uint8_t(h >> 24);
      }
    }
    rgba.insert(rgba.end(), row.begin(), row.end());
  }
  return rgba;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ombrel::media;
  const int count = 2 + takeBurstValue<uint8_t>(data, size) % 3;
  const int width = 60 + takeBurstValue<uint8_t>(data, size) % 141;
  const int height = 60 + takeBurstValue<uint8_t>(data, size) % 141;
  const uint32_t seed = takeBurstValue<uint32_t>(data, size);
  MergeTask task;
  task.width = width;
  task.height = height;
  task.referenceIndex = int64_t(takeBurstValue<int8_t>(data, size) % 6) - 1;
  std::vector<int64_t> sizes;
  for (int i = 0; i < count; ++i) {
    const uint8_t shape = takeBurstValue<uint8_t>(data, size);
    const int frameWidth = shape % 7 == 0 ? width - 1 : width;
    task.frames.push_back(
        burstFuzzFrame(frameWidth, height, seed, shape % 5, (shape / 5) % 4, int(shape / 20) * 20 - 120));
    if (shape % 11 == 0) task.frames.back().resize(task.frames.back().size() / 2);
    const double exposure = takeBurstValue<double>(data, size);
    task.exposures.push_back(shape % 3 == 0 ? std::nullopt : std::optional<double>(exposure));
  }
  try {
    const BurstMergeResult result = mergeBurst(task, [](double p) {
      if (!(p >= 0 && p <= 1)) std::abort();
    });
    if (result.width != width || result.height != height ||
        result.rgba.size() != size_t(width) * size_t(height) * 4 || result.framesUsed < 1 ||
        result.framesUsed > count)
      std::abort();
  } catch (const MergeArgumentError& e) {
    if (e.name() != "reference") std::abort();
  }
  return 0;
}
