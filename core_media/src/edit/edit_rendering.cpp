#include "core_media/src/edit/edit_rendering.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <system_error>

#include "core_media/src/byte_source.h"
#include "core_media/src/edit/photo_detail.h"
#include "core_media/src/exif_reader.h"
#include "core_media/src/image_decoder.h"
#include "core_media/src/image_ops.h"
#include "core_media/src/jpeg_encoder.h"
#include "core_media/src/thumbnailer.h"
#include "core_media/src/worker_threads.h"

namespace ombrel::media {
namespace {

// A decoder may answer up to this many pixels on its way to a smaller target (scaled decodes overshoot).
constexpr uint64_t kMostDecodedPixels = 2 * kMostRenderedPixels;
// The whole-file path holds the file and its full frame in memory.
constexpr uint64_t kFallbackMostPixels = 50'000'000;
constexpr size_t kReadPiece = size_t(16) << 20;

int orientationOf(ImageFormat format, ByteView bytes) {
  // HEIF turns itself by its own boxes while it decodes.
  if (format == ImageFormat::heif) return 1;
  try {
    const auto info = ExifReader::read(MemorySource(bytes));
    const int64_t orientation = info.orientation.value_or(1);
    return orientation >= 1 && orientation <= 8 ? int(orientation) : 1;
  } catch (const std::exception&) {
    return 1;
  }
}

// Reads a whole local file in pieces; a short read keeps what came.
Bytes readWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw std::filesystem::filesystem_error("could not open", path,
                                            std::make_error_code(std::errc::io_error));
  Bytes bytes;
  std::error_code error;
  const auto reported = std::filesystem::file_size(path, error);
  if (!error && reported > 0) bytes.reserve(size_t(reported));
  Bytes piece(reported > 0 && !error ? std::min<size_t>(size_t(reported), kReadPiece) : size_t(128) << 10);
  while (in) {
    in.read(reinterpret_cast<char*>(piece.data()), std::streamsize(piece.size()));
    bytes.insert(bytes.end(), piece.begin(), piece.begin() + in.gcount());
  }
  if (in.bad())
    throw std::filesystem::filesystem_error("could not read", path,
                                            std::make_error_code(std::errc::io_error));
  return bytes;
}

// The whole-file path: the first frame at its own size, upright, within the fallback's pixel limit.
DecodedPicture decodeWhole(ByteView bytes) {
  const ImageFormat format = sniffImageFormat(bytes);
  if (format == ImageFormat::unknown) throw PictureNotDecodable();
  const auto size = probeImageDimensions(format, bytes);
  if (!size || size->width <= 0 || size->height <= 0 ||
      uint64_t(size->width) * uint64_t(size->height) > kFallbackMostPixels)
    throw PictureNotDecodable();
  auto image = decodeImage(format, bytes, DecodeRequest{0, 0, kFallbackMostPixels});
  if (!image || !image->isValid()) throw PictureNotDecodable();
  RasterImage upright = orientUpright(addOpaqueAlpha(std::move(*image)), orientationOf(format, bytes));
  return {std::move(upright), std::max(size->width, size->height)};
}

double roundHalfAway(double v) {
  return std::round(v);
}

}  // namespace

std::optional<DecodedPicture> decodeForRendering(ByteView bytes, int longEdge, double shortBy) {
  try {
    const ImageFormat format = sniffImageFormat(bytes);
    if (format == ImageFormat::unknown) return std::nullopt;
    const auto stored = probeImageDimensions(format, bytes);
    if (!stored || stored->width <= 0 || stored->height <= 0) return std::nullopt;
    const uint64_t pixels = uint64_t(stored->width) * uint64_t(stored->height);
    ImageDimensions target = *stored;
    if (longEdge > 0 && std::max(stored->width, stored->height) > longEdge) {
      target = fitLongEdge(stored->width, stored->height, longEdge);
    } else if (pixels > kMostRenderedPixels) {
      const double x = std::sqrt(double(kMostRenderedPixels) / double(pixels));
      target = {std::max(int(std::floor(stored->width * x)), 1),
                std::max(int(std::floor(stored->height * x)), 1)};
    }
    const bool reduced = target != *stored;
    const int orientation = orientationOf(format, bytes);
    // A JPEG is resized as it decodes, without its pixels at the decoded size; a CMYK one, or one that
    // fails that way, takes the whole decode below.
    if (reduced && format == ImageFormat::jpeg) {
      if (auto fitted = decodeJpegFitted(bytes, target.width, target.height, kMostDecodedPixels, shortBy))
        return DecodedPicture{orientUpright(std::move(*fitted), orientation),
                              std::max(stored->width, stored->height)};
    }
    DecodeRequest request{reduced ? target.width : 0, reduced ? target.height : 0,
                          reduced ? kMostDecodedPixels : kMostRenderedPixels};
    // At its own size the picture is not resized, so it comes with its alpha straight from the decoder.
    request.opaqueAlpha = !reduced;
    auto image = decodeImage(format, bytes, request);
    if (!image || !image->isValid()) return std::nullopt;
    if (image->width > target.width || image->height > target.height)
      *image = areaResizeWithAlpha(*image, std::min(image->width, target.width),
                                   std::min(image->height, target.height));
    RasterImage upright = orientUpright(addOpaqueAlpha(std::move(*image)), orientation);
    return DecodedPicture{std::move(upright), std::max(stored->width, stored->height)};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

RasterImage renderEditPixels(RasterImage rgba, const PhotoEdit& edit, int quarterTurns, double scale) {
  rgba = addOpaqueAlpha(std::move(rgba));
  flattenOnWhite(rgba.pixels);
  const int W = rgba.width;
  const int H = rgba.height;
  const PixelRect rect = edit.outputRect({double(W), double(H)});
  const int cw = std::max(int(roundHalfAway(rect.width())), 1);
  const int ch = std::max(int(roundHalfAway(rect.height())), 1);
  const int turns = ((quarterTurns % 4) + 4) % 4;
  const int outW = turns % 2 ? ch : cw;
  const int outH = turns % 2 ? cw : ch;

  // Over the pixels themselves: a full-size render holds one copy of them besides its output.
  if (!edit.tone().isNone()) applyToneAndDetailInPlace(rgba.pixels, W, H, edit.tone(), scale);
  const uint8_t* source = rgba.pixels.data();
  const double b = edit.brightness();
  const bool brightened = !(b == 0);
  const auto table = edit.brightnessTable();

  const double theta = edit.angleRadians();
  const double cosT = std::cos(theta);
  const double sinT = std::sin(theta);
  const double stepU = rect.width() / cw;
  const double stepV = rect.height() / ch;
  // Output pixel to source position; affine, so three positions give every other.
  const auto sourceOf = [&](double X, double Y, double& sx, double& sy) {
    double u = 0, v = 0;
    switch (turns) {
      case 0:
        u = X + 0.5, v = Y + 0.5;
        break;
      case 1:
        u = Y + 0.5, v = ch - 0.5 - X;
        break;
      case 2:
        u = cw - 0.5 - X, v = ch - 0.5 - Y;
        break;
      default:
        u = cw - 0.5 - Y, v = X + 0.5;
    }
    const double x = rect.left + u * stepU;
    const double y = rect.top + v * stepV;
    sx = x * cosT + y * sinT + W / 2.0 - 0.5;
    sy = -x * sinT + y * cosT + H / 2.0 - 0.5;
  };
  double ox = 0, oy = 0, cx = 0, cy = 0, rx = 0, ry = 0;
  sourceOf(0, 0, ox, oy);
  sourceOf(1, 0, cx, cy);
  sourceOf(0, 1, rx, ry);
  const double colX = cx - ox, colY = cy - oy, rowX = rx - ox, rowY = ry - oy;

  RasterImage out = RasterImage::blank(outW, outH, 3);
  const size_t stride = size_t(W) * 4;
  for (int Y = 0; Y < outH; ++Y) {
    double sx = ox + Y * rowX;
    double sy = oy + Y * rowY;
    uint8_t* to = out.pixels.data() + size_t(Y) * size_t(outW) * 3;
    for (int X = 0; X < outW; ++X, sx += colX, sy += colY, to += 3) {
      const double px = std::clamp(sx, 0.0, double(W - 1));
      const double py = std::clamp(sy, 0.0, double(H - 1));
      const int x0 = int(std::floor(px));
      const int y0 = int(std::floor(py));
      const int x1 = x0 == W - 1 ? x0 : x0 + 1;
      const int y1 = y0 == H - 1 ? y0 : y0 + 1;
      const double fx = px - x0;
      const double fy = py - y0;
      const uint8_t* p00 = source + size_t(y0) * stride + size_t(x0) * 4;
      const uint8_t* p10 = source + size_t(y0) * stride + size_t(x1) * 4;
      const uint8_t* p01 = source + size_t(y1) * stride + size_t(x0) * 4;
      const uint8_t* p11 = source + size_t(y1) * stride + size_t(x1) * 4;
      for (int c = 0; c < 3; ++c) {
        const double top = p00[c] + (p10[c] - p00[c]) * fx;
        const double bottom = p01[c] + (p11[c] - p01[c]) * fx;
        const auto value = uint8_t(std::clamp(roundHalfAway(top + (bottom - top) * fy), 0.0, 255.0));
        to[c] = brightened ? table[value] : value;
      }
    }
  }
  return out;
}

Bytes renderEditedJpeg(const RasterImage& pixels, const std::optional<EditedExif>& exif, int quality) {
  // The encoder reads four channels as it reads three, so the pixels go in as they are, uncopied.
  const Bytes jpeg = encodeJpeg(pixels, quality);
  return exif ? withExifSegment(jpeg, buildExif(*exif)) : jpeg;
}

Bytes PhotoEditRender::renderFull(const std::filesystem::path& path, const std::optional<PhotoEdit>& edit,
                                  const std::optional<EditedExif>& exif, int quarterTurns) const {
  // Shared with the decode, which runs on by itself when the wait for it ends.
  auto file = std::make_shared<const Bytes>(readWholeFile(path));
  auto decoded = runWithTimeout<std::optional<DecodedPicture>>(
      "edit-decode", clock_, kRenderDecodeTimeout,
      [file](const CancelToken&) { return decodeForRendering(ByteView(file->data(), file->size())); });
  const PhotoEdit shown = edit.value_or(PhotoEdit());
  if (!decoded || !*decoded) {
    // What the quick path could not read in time or at all, the whole-file path reads at its own size.
    DecodedPicture whole = decodeWhole(ByteView(file->data(), file->size()));
    return renderEditedJpeg(renderEditPixels(std::move(whole.rgba), shown, quarterTurns, 1), exif,
                            kFullRenderQuality);
  }
  // Only the whole-file path reads the file again.
  file.reset();
  DecodedPicture picture = std::move(**decoded);
  const int longSide = std::max(picture.rgba.width, picture.rgba.height);
  const double scale =
      std::max(1.0, double(picture.fullLongEdge < 1 ? kAssumedLongEdge : picture.fullLongEdge) / longSide);
  return renderEditedJpeg(renderEditPixels(std::move(picture.rgba), shown, quarterTurns, scale), exif,
                          kFullRenderQuality);
}

Bytes PhotoEditRender::renderPreview(ByteView bytes, const std::optional<PhotoEdit>& edit,
                                     std::optional<int> fullLongEdge, int quarterTurns, int longEdge) const {
  const Bytes copy(bytes.begin(), bytes.end());
  auto decoded = runWithTimeout<std::optional<DecodedPicture>>(
      "edit-decode", clock_, kRenderDecodeTimeout, [copy = std::move(copy), longEdge](const CancelToken&) {
        return decodeForRendering(ByteView(copy.data(), copy.size()), longEdge);
      });
  if (!decoded || !*decoded) throw PictureNotDecodable();
  DecodedPicture picture = std::move(**decoded);
  const int full = fullLongEdge && *fullLongEdge >= 1 ? *fullLongEdge : kAssumedLongEdge;
  const double scale = std::max(1.0, double(full) / std::max(picture.rgba.width, picture.rgba.height));
  const PhotoEdit shown = edit.value_or(PhotoEdit());
  return renderEditedJpeg(renderEditPixels(std::move(picture.rgba), shown, quarterTurns, scale), std::nullopt,
                          kPreviewRenderQuality);
}

}  // namespace ombrel::media
