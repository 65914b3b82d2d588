#include "features/edit/pictures/photo_toner.h"

#include "core/log/log.h"
#include "features/edit/pictures/rgba_image.h"
#include "features/edit/pictures/toned_preview.h"

namespace ombrel::edit {

QImage tonedImage(const QImage& image, const media::PhotoEdit& edit, int originalLongSide) {
  static const ScopedLog log("tone");
  if (image.isNull() || edit.tone().isNone()) return image;
  const int width = image.width();
  const int height = image.height();
  Bytes pixels = imageToRgba(image);
  if (pixels.empty()) {
    log.w("no pixels to tone");
    return image;
  }
  const double scale =
      toneScaleOf(width, height, originalLongSide > 0 ? std::optional<int>(originalLongSide) : std::nullopt);
  TonedPixels toned = toneForPreview(std::move(pixels), width, height, edit.tone(), scale);
  // The untoned pixels come back: they are shown anyway.
  if (!toned.note.empty()) log.w("tone not applied: " + toned.note);
  return premultipliedRgbaToImage(toned.rgba, width, height);
}

}  // namespace ombrel::edit
