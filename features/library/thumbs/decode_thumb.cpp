/*
 * Turns encoded image bytes into RGBA pixels, working out the target size from the probed
 * dimensions before decoding. The decoder may hand back a picture of another size or with three
 * channels, so the last steps resize and add alpha only where still needed.
 */
#include "features/library/thumbs/decode_thumb.h"

#include <algorithm>
#include <cmath>

#include "core_media/src/image_decoder.h"
#include "core_media/src/image_ops.h"

namespace ombrel::library {

DecodedThumb decodeThumb(ByteView bytes, std::optional<int> width, Bytes reuse) {
  auto format = media::sniffImageFormat(bytes);
  if (format == media::ImageFormat::unknown) throw ThumbDecodeError("unsupported image format");
  auto stored = media::probeImageDimensions(format, bytes);
  if (!stored || stored->width <= 0 || stored->height <= 0) throw ThumbDecodeError("image does not decode");
  int targetWidth = static_cast<int>(stored->width);
  int targetHeight = static_cast<int>(stored->height);
  // A zero or negative width counts as not given; one at or above the stored width keeps the
  // stored size.
  if (width && *width > 0 && *width < targetWidth) {
    // Rounded to the nearest, but at least one row: 333 x 100 at width 100 gives 30.03, so 30;
    // 1000 x 2 at width 100 gives 0.2, raised to 1.
    targetHeight = std::max(1, static_cast<int>(std::lround(static_cast<double>(stored->height) * *width /
                                                            static_cast<double>(stored->width))));
    targetWidth = *width;
  }
  auto image = media::decodeImage(
      format, bytes,
      media::DecodeRequest{
          .minWidth = targetWidth,
          .minHeight = targetHeight,
          .maxPixels = kThumbDecodeMaxPixels,
          .reuse = &reuse,
          // At its own size a JPEG decodes straight to RGBA: no second buffer, no pass adding the alpha.
          .opaqueAlpha = targetWidth == static_cast<int>(stored->width)});
  if (!image) throw ThumbDecodeError("image does not decode");
  if (image->pixels.empty()) throw ThumbDecodeError("no pixels");
  if (image->width != targetWidth || image->height != targetHeight) {
    *image = media::areaResize(*image, targetWidth, targetHeight);
  }
  if (image->channels == 3) *image = media::addOpaqueAlpha(std::move(*image));
  return DecodedThumb{image->height, std::move(image->pixels), image->width};
}

}  // namespace ombrel::library
