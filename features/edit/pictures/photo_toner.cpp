#include "features/edit/pictures/photo_toner.h"

#include <algorithm>

#include "core_media/src/edit/photo_detail.h"
#include "features/edit/pictures/rgba_image.h"

namespace ombrel::edit {

QImage tonedImage(const QImage& image, const media::PhotoEdit& edit, int originalLongSide) {
  if (image.isNull() || edit.tone().isNone()) return image;
  const int width = image.width();
  const int height = image.height();
  const Bytes pixels = imageToRgba(image);
  const int longSide = originalLongSide > 0 ? originalLongSide : kUnknownLongSide;
  const double scale = std::max(1.0, double(longSide) / std::max(width, height));
  const Bytes toned = media::applyToneAndDetail(pixels, width, height, edit.tone(), scale);
  return rgbaToImage(toned, width, height);
}

}  // namespace ombrel::edit
