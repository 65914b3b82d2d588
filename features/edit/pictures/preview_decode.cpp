/*
 * Turns image bytes or an image file into four-byte RGBA pictures: a reduced thumbnail, or the
 * centre of an original at full size. Both paths sniff the format, read the dimensions from the
 * header and decode only after those pass their checks. A failed step gives an empty optional. The
 * thumbnail is then brought to its exact target size, while the crop is cut out of the full frame
 * row by row.
 */
#include "features/edit/pictures/preview_decode.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>

#include "core_media/src/image_decoder.h"
#include "core_media/src/image_ops.h"

namespace ombrel::edit {

namespace {

// What the decoder may allocate for a thumbnail before it is scaled down; JPEGs shrink while decoding, so
// only other formats come near it.
constexpr uint64_t kMostDecodedThumbPixels = 64ULL * 1024 * 1024;
// A file larger than this is not an original the detail crop reads.
constexpr std::uintmax_t kMostDetailFileBytes = 512ULL * 1024 * 1024;

Picture pictureOfRaster(media::RasterImage image) {
  image = media::addOpaqueAlpha(std::move(image));
  // Only the pixel buffer is moved out, so the width can still be read after it.
  return Picture{image.height, std::move(image.pixels), image.width};
}

std::optional<Bytes> readOriginalBytes(const std::filesystem::path& path) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error || size == 0 || size > kMostDetailFileBytes) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  Bytes bytes(static_cast<size_t>(size));
  // A file that shrank since its size was taken reads short and is refused.
  if (!in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(size))) return std::nullopt;
  return bytes;
}

}  // namespace

std::optional<Picture> decodeForEnhance(ByteView bytes) {
  if (bytes.empty()) return std::nullopt;
  const media::ImageFormat format = media::sniffImageFormat(bytes);
  if (format == media::ImageFormat::unknown) return std::nullopt;
  // The size comes from the header, before any pixel buffer is made.
  const auto stored = media::probeImageDimensions(format, bytes);
  if (!stored || stored->width < 1 || stored->height < 1) return std::nullopt;
  const int longSide = std::max(stored->width, stored->height);
  int width = stored->width;
  int height = stored->height;
  // The long side is set to 1280 outright and only the other is rounded: 4000 x 3000 gives k =
  // 0.32 and 1280 x 960. The floor of 1 keeps a 20000 x 5 strip, whose height rounds to 0, from
  // vanishing.
  if (longSide > kPreviewLongSide) {
    const double k = double(kPreviewLongSide) / longSide;
    width =
        stored->width >= stored->height ? kPreviewLongSide : std::max(1, int(std::lround(stored->width * k)));
    height =
        stored->height > stored->width ? kPreviewLongSide : std::max(1, int(std::lround(stored->height * k)));
  }
  media::DecodeRequest request;
  request.minWidth = width;
  request.minHeight = height;
  request.maxPixels = kMostDecodedThumbPixels;
  auto decoded = media::decodeImage(format, bytes, request);
  if (!decoded || !decoded->isValid()) return std::nullopt;
  // The decoder is asked for at least this size and may answer a larger one, so the exact size is
  // made here.
  if (decoded->width != width || decoded->height != height)
    decoded = media::areaResize(*decoded, width, height);
  if (!decoded->isValid()) return std::nullopt;
  return pictureOfRaster(std::move(*decoded));
}

std::optional<Picture> decodeCenterCrop(const std::filesystem::path& path) {
  const auto bytes = readOriginalBytes(path);
  if (!bytes) return std::nullopt;
  const media::ImageFormat format = media::sniffImageFormat(*bytes);
  if (format == media::ImageFormat::unknown) return std::nullopt;
  const auto stored = media::probeImageDimensions(format, *bytes);
  if (!stored || stored->width < 1 || stored->height < 1) return std::nullopt;
  // Widened before multiplying: 50000 x 50000 does not fit in a signed 32-bit integer.
  if (int64_t(stored->width) * stored->height > kMostDetailPixels) return std::nullopt;
  media::DecodeRequest request;
  request.maxPixels = uint64_t(kMostDetailPixels);
  auto decoded = media::decodeImage(format, *bytes, request);
  if (!decoded || !decoded->isValid()) return std::nullopt;
  // A decoder that answered a reduced frame would give a crop of the wrong detail.
  if (std::max(decoded->width, decoded->height) < std::max(stored->width, stored->height))
    return std::nullopt;
  const int width = decoded->width;
  const int height = decoded->height;
  const int cw = std::min(kDetailCropSide, width);
  const int ch = std::min(kDetailCropSide, height);
  // A 4000 x 3000 frame gives top 988 and left 1488; a side shorter than 1024 is taken whole, from
  // 0.
  const int top = (height - ch) / 2;
  const int left = (width - cw) / 2;
  const size_t channels = size_t(decoded->channels);
  Picture crop{ch, Bytes(size_t(cw) * size_t(ch) * 4), cw};
  for (int i = 0; i < ch; ++i) {
    const uint8_t* from =
        decoded->pixels.data() + (size_t(top + i) * size_t(width) + size_t(left)) * channels;
    uint8_t* to = crop.rgba.data() + size_t(i) * size_t(cw) * 4;
    // Four channels are copied as they stand; otherwise three are read and alpha is set opaque.
    if (channels == 4) {
      std::memcpy(to, from, size_t(cw) * 4);
    } else {
      for (int x = 0; x < cw; ++x) {
        to[x * 4] = from[x * 3];
        to[x * 4 + 1] = from[x * 3 + 1];
        to[x * 4 + 2] = from[x * 3 + 2];
        to[x * 4 + 3] = 255;
      }
    }
  }
  return crop;
}

}  // namespace ombrel::edit
