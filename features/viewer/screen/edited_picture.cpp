/*
 * Applies an edit to a decoded picture in a fixed order: tone, brightness, crop with
 * straightening, then quarter turns. framedPicture runs the whole chain and takes its colours from
 * colouredPicture, while placePicture and wholePictureBound only calculate and touch no pixels.
 * The toner comes from ThumbLoader and may be unset, in which case the picture stays untoned.
 */
#include "features/viewer/screen/edited_picture.h"

#include <QTransform>
#include <algorithm>
#include <cmath>

#include "core_media/src/edit/photo_edit.h"
#include "features/library/screens/thumb_loader.h"
#include "features/viewer/rules/viewer_rules.h"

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
    // A null result or an exception gives back the untoned image, so a failed tone does not lose
    // the picture.
    return result.isNull() ? image : result;
  } catch (...) {
    return image;
  }
}

QImage colouredPicture(QImage decoded, const PictureLook& look, Colours colours) {
  if (decoded.isNull() || !look.edit) return decoded;
  QImage image = std::move(decoded);
  if (colours == Colours::toned) image = toned(std::move(image), look.edit, look.originalLongSide);
  // Brightness goes on after the tone, and for every mode but plain.
  if (colours != Colours::plain) image = ThumbLoader::brightened(std::move(image), look.edit->brightness());
  return image;
}

QImage framedPicture(QImage decoded, const PictureLook& look, Colours colours) {
  if (decoded.isNull()) return decoded;
  QImage image = colouredPicture(std::move(decoded), look, colours);
  if (look.edit && (!look.edit->isFullFrame() || look.edit->angle() != 0)) {
    // The frame is the decoded image's own size, which may be smaller than the original.
    const media::PixelSizeF stored{double(image.width()), double(image.height())};
    image = ThumbLoader::drawEdit(image, stored, *look.edit);
  }
  const int turns = ((look.quarterTurns % 4) + 4) % 4;
  if (turns != 0) image = image.transformed(QTransform().rotate(90.0 * turns));
  return image;
}

PicturePlacement placePicture(const PictureLook& look, QSizeF pictureSize, const QRectF& box) {
  return placeFramed(look.edit, look.quarterTurns, pictureSize, box);
}

QSize wholePictureBound(QSize bound, const PictureLook& look, QSize size) {
  if (bound.isEmpty() || size.isEmpty()) return bound;
  const SizeD shown =
      fitSizeInto({double(size.width()), double(size.height())}, look.edit, look.quarterTurns);
  if (!(shown.width > 0) || !(shown.height > 0)) return bound;
  // Scales the whole picture so that its kept part fits the bound. If a crop keeps 2000 x 1500 of
  // 4000 x 3000 and the bound is 1000 x 1000, the scale is 0.5 and the result 2000 x 1500, in the
  // unturned orientation.
  const double scale = std::min(double(bound.width()) / shown.width, double(bound.height()) / shown.height);
  return {int(std::ceil(size.width() * scale)), int(std::ceil(size.height() * scale))};
}

}  // namespace ombrel::viewer
