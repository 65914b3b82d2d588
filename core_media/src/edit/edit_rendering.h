#pragma once

#include <chrono>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>

#include "core_base/src/bytes.h"
#include "core_base/src/clock.h"
#include "core_media/src/edit/edited_exif.h"
#include "core_media/src/edit/photo_edit.h"
#include "core_media/src/raster_image.h"

// Where an edit becomes a new file: the photo decoded upright, toned, straightened, cropped, turned and
// brightened, then encoded as a JPEG with a fresh EXIF block. The original is never changed.
namespace ombrel::media {

inline constexpr int kFullRenderQuality = 92;
inline constexpr int kPreviewRenderQuality = 85;
// Pictures above this many pixels are decoded near it and rendered with a matching detail scale.
inline constexpr uint64_t kMostRenderedPixels = 67'108'864;
// The long edge assumed for the original when a preview's caller does not know it.
inline constexpr int kAssumedLongEdge = 4032;
inline constexpr std::chrono::seconds kRenderDecodeTimeout{60};

class PictureNotDecodable : public std::exception {
 public:
  std::string message() const { return "picture not decodable"; }
  const char* what() const noexcept override { return "PictureNotDecodable: picture not decodable"; }
};

// A decoded picture, upright: straight RGBA, and the long edge of the picture as stored.
struct DecodedPicture {
  RasterImage rgba;
  int fullLongEdge = 0;
};

// Decodes encoded bytes upright to straight RGBA, reading the header's size before any buffer: above
// kMostRenderedPixels (or above `longEdge` on its long side, when given) near that size, then area-resized
// to it; a JPEG whose fast DCT scale falls short of that size by at most `shortBy` a side is decoded at that
// scale and area-enlarged (decodeJpegFitted). Nothing when it does not decode.
std::optional<DecodedPicture> decodeForRendering(ByteView bytes, int longEdge = 0, double shortBy = 0);

// The edited picture's pixels (RGB) from upright RGBA, `scale` full-size pixels to one of these along an
// edge. Pixels that are not opaque are composited onto white first.
RasterImage renderEditPixels(RasterImage rgba, const PhotoEdit& edit, int quarterTurns, double scale);

// RGBA pixels already final as a 4:2:0 JPEG (alpha dropped) with an EXIF block when facts are given.
Bytes renderEditedJpeg(const RasterImage& pixels, const std::optional<EditedExif>& exif = std::nullopt,
                       int quality = kFullRenderQuality);

class PhotoEditRender {
 public:
  explicit PhotoEditRender(Clock& clock = SystemClock::instance()) : clock_(clock) {}

  // The full-size render of a local original, as a JPEG of quality 92 with `exif`. Throws
  // PictureNotDecodable, or the file system's error when the file cannot be read. Blocks its thread.
  Bytes renderFull(const std::filesystem::path& path, const std::optional<PhotoEdit>& edit,
                   const std::optional<EditedExif>& exif, int quarterTurns) const;

  // The same render from a smaller copy's bytes, without EXIF, at quality 85; `fullLongEdge` is the
  // original's long edge (4032 when not known). `longEdge`, when given, is the most the copy's long side
  // is kept at. Throws PictureNotDecodable. Blocks its thread.
  Bytes renderPreview(ByteView bytes, const std::optional<PhotoEdit>& edit, std::optional<int> fullLongEdge,
                      int quarterTurns, int longEdge = 0) const;

 private:
  Clock& clock_;
};

}  // namespace ombrel::media
