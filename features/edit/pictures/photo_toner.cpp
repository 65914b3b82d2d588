#include "features/edit/pictures/photo_toner.h"

#include <bit>
#include <cstring>
#include <optional>
#include <span>
#include <typeinfo>

#include "core/log/log.h"
#include "core_media/src/edit/photo_detail.h"
#include "core_media/src/edit/tone_rendering.h"
#include "features/edit/pictures/rgba_image.h"
#include "features/edit/pictures/toned_preview.h"

namespace ombrel::edit {

namespace {

const ScopedLog& toneLog() {
  static const ScopedLog log("tone");
  return log;
}

bool isArgb32(QImage::Format format) {
  return format == QImage::Format_ARGB32_Premultiplied || format == QImage::Format_RGB32 ||
         format == QImage::Format_ARGB32;
}

// A 32-bit pixel (0xAARRGGBB) as the word whose bytes in memory are R, G, B, A on this little-endian machine,
// and back: the same swap of red and blue both ways.
constexpr uint32_t swapRedBlue(uint32_t p) {
  return (p & 0xFF00FF00u) | ((p >> 16) & 0xFFu) | ((p & 0xFFu) << 16);
}
constexpr bool kLittleEndian = std::endian::native == std::endian::little;

// The straight RGBA of a 32-bit picture in one pass, when every pixel is opaque (premultiplied or not, its
// bytes are then the same); false when one is not. Rows are copied whole and checked after, so the loop has
// no branch.
bool opaqueRgbaOf(const QImage& image, Bytes& rgba) {
  const int width = image.width();
  uint8_t* to = rgba.data();
  for (int y = 0; y < image.height(); ++y, to += size_t(width) * 4) {
    const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    uint32_t alpha = 0xFF000000u;
    if constexpr (kLittleEndian) {
      for (int x = 0; x < width; ++x) {
        const uint32_t p = row[x];
        alpha &= p;
        const uint32_t word = swapRedBlue(p);
        std::memcpy(to + size_t(x) * 4, &word, 4);
      }
    } else {
      for (int x = 0; x < width; ++x) {
        const QRgb p = row[x];
        alpha &= p;
        uint8_t* px = to + size_t(x) * 4;
        px[0] = uint8_t(qRed(p));
        px[1] = uint8_t(qGreen(p));
        px[2] = uint8_t(qBlue(p));
        px[3] = uint8_t(qAlpha(p));
      }
    }
    if ((alpha & 0xFF000000u) != 0xFF000000u) return false;
  }
  return true;
}

// Straight RGBA turned, in its own memory, into the words of a premultiplied 32-bit picture (0xAARRGGBB). A
// row is written as opaque first; one that turns out not to be is written again, premultiplied.
void premultiplyIntoArgb(Bytes& rgba, int width, int height) {
  uint8_t* at = rgba.data();
  for (int y = 0; y < height; ++y, at += size_t(width) * 4) {
    if constexpr (kLittleEndian) {
      uint32_t alpha = 0xFF000000u;
      for (int x = 0; x < width; ++x) {
        uint32_t word;
        std::memcpy(&word, at + size_t(x) * 4, 4);
        alpha &= word;
        word = swapRedBlue(word);
        std::memcpy(at + size_t(x) * 4, &word, 4);
      }
      if ((alpha & 0xFF000000u) == 0xFF000000u) continue;
      // Back to straight RGBA for the row's second pass.
      for (int x = 0; x < width; ++x) {
        uint32_t word;
        std::memcpy(&word, at + size_t(x) * 4, 4);
        word = swapRedBlue(word);
        std::memcpy(at + size_t(x) * 4, &word, 4);
      }
    }
    for (int x = 0; x < width; ++x) {
      uint8_t* px = at + size_t(x) * 4;
      const unsigned a = px[3];
      const QRgb word = qRgba(int(px[0] * a / 255), int(px[1] * a / 255), int(px[2] * a / 255), int(a));
      std::memcpy(px, &word, 4);
    }
  }
}

// The opaque 32-bit pictures the grid and the viewer decode: toned over one copy of their pixels, which
// become the toned picture in the format it is drawn in; the picture given is not written. None when the
// picture is of another kind; the picture itself, untoned, when the tone fails.
std::optional<QImage> tonedOpaque(const QImage& image, const media::PhotoTone& tone, double scale) {
  if (!isArgb32(image.format())) return std::nullopt;
  const int width = image.width();
  const int height = image.height();
  Bytes pixels(size_t(width) * size_t(height) * 4);
  if (!opaqueRgbaOf(image, pixels)) return std::nullopt;
  try {
    media::applyToneAndDetailInPlace(pixels, width, height, tone, scale);
  } catch (const std::exception& e) {
    toneLog().w(std::string("tone not applied: ") + typeid(e).name());
    return image;
  }
  if (pixels.size() != size_t(width) * size_t(height) * 4) {
    toneLog().w("tone not applied: a buffer of the wrong size");
    return image;
  }
  premultiplyIntoArgb(pixels, width, height);
  auto* owned = new Bytes(std::move(pixels));
  // The picture frees the pixels with its last copy.
  QImage out(
      owned->data(), width, height, qsizetype(width) * 4, QImage::Format_ARGB32_Premultiplied,
      [](void* bytes) { delete static_cast<Bytes*>(bytes); }, owned);
  if (out.isNull()) {
    delete owned;
    return image;
  }
  return out;
}

bool isRgba32(QImage::Format format) {
  return format == QImage::Format_RGBA8888_Premultiplied || format == QImage::Format_RGBA8888 ||
         format == QImage::Format_RGBX8888;
}

// RGBA bytes: alpha is the fourth byte of each pixel, the top byte of its word on this machine.
bool everyAlphaOpaque(const QImage& image) {
  const int width = image.width();
  const int height = image.height();
  constexpr uint32_t kAlpha = kLittleEndian ? 0xFF000000u : 0xFFu;
  for (int y = 0; y < height; ++y) {
    const uchar* row = image.constScanLine(y);
    uint32_t alpha = kAlpha;
    for (int x = 0; x < width; ++x) {
      uint32_t word;
      std::memcpy(&word, row + size_t(x) * 4, 4);
      alpha &= word;
    }
    if ((alpha & kAlpha) != kAlpha) return false;
  }
  return true;
}

// The opaque RGBA pictures decoded to be toned: their bytes are already the straight pixels the tone works
// on. Toned where they are (after a copy when the picture is shared). Detail work is left out: a failure part
// way through it would leave a half-drawn picture, where the tone fails, if at all, before it writes a pixel.
std::optional<QImage> tonedInPlace(QImage& image, const media::PhotoTone& tone) {
  if (!isRgba32(image.format()) || tone.denoise != 0 || tone.sharpen != 0) return std::nullopt;
  // A picture without alpha is opaque by its format.
  if (image.format() != QImage::Format_RGBX8888 && !everyAlphaOpaque(image)) return std::nullopt;
  const int width = image.width();
  const int height = image.height();
  if (image.bytesPerLine() != qsizetype(width) * 4) return std::nullopt;
  uchar* bits = image.bits();
  if (!bits) return std::nullopt;
  // Opaque, the words of the 32-bit format every other picture of the grid has: the renderers draw a picture
  // of that format to the same pixels as their neighbours. The tone writes them so; pixels it left alone are
  // swapped where they are.
  const std::span<uint8_t> pixels(bits, size_t(width) * size_t(height) * 4);
  bool swapped = false;
  try {
    if constexpr (kLittleEndian)
      swapped = media::applyPhotoToneInPlaceToBgra(pixels, width, height, tone);
    else
      media::applyPhotoToneInPlace(pixels, width, height, tone);
  } catch (const std::exception& e) {
    toneLog().w(std::string("tone not applied: ") + typeid(e).name());
  }
  if constexpr (kLittleEndian) {
    if (!swapped)
      for (size_t i = 0; i < size_t(width) * size_t(height); ++i) {
        uint32_t word;
        std::memcpy(&word, bits + i * 4, 4);
        word = swapRedBlue(word);
        std::memcpy(bits + i * 4, &word, 4);
      }
    image.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
  } else if (image.format() != QImage::Format_RGBA8888_Premultiplied) {
    image.reinterpretAsFormat(QImage::Format_RGBA8888_Premultiplied);
  }
  return std::move(image);
}

}  // namespace

QImage tonedImage(QImage image, const media::PhotoEdit& edit, int originalLongSide) {
  if (image.isNull() || edit.tone().isNone()) return image;
  const int width = image.width();
  const int height = image.height();
  const double scale =
      toneScaleOf(width, height, originalLongSide > 0 ? std::optional<int>(originalLongSide) : std::nullopt);
  if (auto toned = tonedInPlace(image, edit.tone())) return std::move(*toned);
  if (auto toned = tonedOpaque(image, edit.tone(), scale)) return std::move(*toned);
  Bytes pixels = imageToRgba(image);
  if (pixels.empty()) {
    toneLog().w("no pixels to tone");
    return image;
  }
  TonedPixels toned = toneForPreview(std::move(pixels), width, height, edit.tone(), scale);
  // The untoned pixels come back: they are shown anyway.
  if (!toned.note.empty()) toneLog().w("tone not applied: " + toned.note);
  return premultipliedRgbaToImage(toned.rgba, width, height);
}

}  // namespace ombrel::edit
