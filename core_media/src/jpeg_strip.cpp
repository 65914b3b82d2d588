/*
 * Removes metadata from a JPEG by copying its segments one at a time and leaving out the unwanted
 * ones, so the compressed pixels are not touched. When that walk fails, the picture is decoded and
 * encoded anew, and the new bytes take the same walk before they are returned.
 */
#include "core_media/src/jpeg_strip.h"

#include "core_media/src/image_decoder.h"
#include "core_media/src/jpeg_encoder.h"

#include <stdexcept>

namespace ombrel::media {

namespace {

// Re-encoding is for 1600-pixel copies; a larger claim is refused before decoding.
constexpr uint64_t kReencodeMaxPixels = 64ull * 1024 * 1024;

// APP0 (0xE0) lies outside the range, so a JFIF header stays.
bool droppedMarker(uint8_t marker) {
  return (marker >= 0xE1 && marker <= 0xEF) || marker == 0xFE;
}

}  // namespace

std::optional<Bytes> stripJpegMetadata(ByteView bytes) {
  const size_t size = bytes.size();
  if (size < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) return std::nullopt;
  Bytes out;
  out.reserve(size);
  out.push_back(0xFF);
  out.push_back(0xD8);
  size_t at = 2;
  while (size - at >= 4) {
    if (bytes[at] != 0xFF) return std::nullopt;
    const uint8_t marker = bytes[at + 1];
    if (marker == 0xFF) {
      ++at;
      continue;
    }
    // From the start of scan on the data is no longer a plain chain of segments, so the rest is
    // copied whole.
    if (marker == 0xDA) {
      out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end());
      return out;
    }
    // The length counts its own two bytes but not the marker: 00 10 gives 16, and the segment ends
    // at `at` + 18.
    const size_t length = (static_cast<size_t>(bytes[at + 2]) << 8) | bytes[at + 3];
    if (length < 2 || length > size - at - 2) return std::nullopt;
    const size_t end = at + 2 + length;
    if (!droppedMarker(marker))
      out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                 bytes.begin() + static_cast<std::ptrdiff_t>(end));
    at = end;
  }
  return std::nullopt;
}

std::optional<Bytes> jpegWithoutMetadata(ByteView bytes, int quality) {
  if (auto stripped = stripJpegMetadata(bytes)) return stripped;
  DecodeRequest request;
  request.maxPixels = kReencodeMaxPixels;
  auto image = decodeImage(sniffImageFormat(bytes), bytes, request);
  if (!image) return std::nullopt;
  try {
    Bytes encoded = encodeJpeg(*image, quality);
    // The encoder writes no metadata; walking its output proves it.
    return stripJpegMetadata(encoded);
  } catch (const std::runtime_error&) {
    return std::nullopt;
  }
}

}  // namespace ombrel::media
