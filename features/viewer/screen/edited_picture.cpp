#include "features/viewer/screen/edited_picture.h"

#include <QTransform>
#include <algorithm>
#include <cmath>

#include "core_media/src/edit/photo_edit.h"
#include "features/library/screens/thumb_loader.h"

namespace ombrel::viewer {

bool toneChangesPicture(const std::optional<media::PhotoEdit>& edit) {
  return edit && !edit->tone().isNone() && ThumbLoader::toner();
}

QImage toned(QImage image, const std::optional<media::PhotoEdit>& edit, int originalLongSide) {
  if (image.isNull() || !toneChangesPicture(edit)) return image;
  const ThumbLoader::Toner toner = ThumbLoader::toner();
  if (!toner) return image;
  try {
    QImage result = toner(image, *edit, std::max(0, originalLongSide));
    return result.isNull() ? image : result;
  } catch (...) {
    return image;
  }
}

QImage framedPicture(QImage decoded, const PictureLook& look, Colours colours) {
  if (decoded.isNull()) return decoded;
  QImage image = std::move(decoded);
  if (look.edit) {
    const media::PhotoEdit& reading = *look.edit;
    if (colours == Colours::toned) image = toned(std::move(image), look.edit, look.originalLongSide);
    if (colours != Colours::plain) image = ThumbLoader::brightened(std::move(image), reading.brightness());
    if (!reading.isFullFrame() || reading.angle() != 0) {
      const media::PixelSizeF stored{double(image.width()), double(image.height())};
      image = ThumbLoader::drawEdit(image, stored, reading);
    }
  }
  const int turns = ((look.quarterTurns % 4) + 4) % 4;
  if (turns != 0) image = image.transformed(QTransform().rotate(90.0 * turns));
  return image;
}

}  // namespace ombrel::viewer
