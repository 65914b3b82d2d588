// Enhance on small pictures with face boxes from other devices' rows (any doubles) and any ISO.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core_media/src/auto_tone/auto_tone.h"

namespace {

// Cuts the input into a picture size, an ISO, face boxes and pixels, runs autoTone once and aborts
// if a result breaks its bounds. Each read moves the same data and size forward, so the order of
// reads is the input's layout. Once the bytes run out, later values are zero.
template <class T>
T takeValue(const uint8_t*& data, size_t& size) {
  T value{};
  const size_t n = std::min(size, sizeof(T));
  std::memcpy(&value, data, n);
  data += n;
  size -= n;
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ombrel::media;
  const int width = takeValue<uint8_t>(data, size) % 72;
  const int height = takeValue<uint8_t>(data, size) % 72;
  const int detailSide = takeValue<uint8_t>(data, size) % 40;
  const int64_t iso = takeValue<int64_t>(data, size);
  // Up to ten boxes, more than the eight faces the result may hold. Each takes 32 bytes after the
  // first 12, so with two boxes the pixels start at byte 76.
  const int boxes = takeValue<uint8_t>(data, size) % 11;
  std::vector<FaceBox> faces;
  for (int i = 0; i < boxes; ++i) {
    FaceBox box;
    box.x = takeValue<double>(data, size);
    box.y = takeValue<double>(data, size);
    box.w = takeValue<double>(data, size);
    box.h = takeValue<double>(data, size);
    faces.push_back(box);
  }
  // The pixels: whatever is left, possibly short of the size.
  const ombrel::ByteView pixels(data, size);
  // The detail picture reuses the first pixel bytes; first() must not be asked for more than is
  // left.
  const size_t detailBytes = std::min(size, size_t(detailSide) * size_t(detailSide) * 4);
  const PhotoTone tone = autoTone(pixels, width, height, detailSide, pixels.first(detailBytes), detailSide,
                                  faces, iso % 3 == 0 ? std::nullopt : std::optional<int64_t>(iso));
  // NaN passes both comparisons, so it needs isfinite.
  for (double v :
       {tone.exposure, tone.blacks, tone.whites, tone.contrast, tone.highlights, tone.shadows, tone.warmth,
        tone.tint, tone.vibrance, tone.clarity, tone.faceLight, tone.sky, tone.denoise, tone.sharpen})
    if (!std::isfinite(v) || v < -1 || v > 1) std::abort();
  if (!tone.autoTone || tone.saturation != 0 || tone.faces.size() > 8) std::abort();
  return 0;
}
