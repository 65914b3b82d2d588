#pragma once

#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QTransform>
#include <optional>

#include "core_media/src/edit/photo_edit.h"
#include "features/library/screens/framed_picture.h"

namespace ombrel::viewer {

// A photo's look as the viewer draws it: its stored edit and its quarter turns.
struct PictureLook {
  std::optional<media::PhotoEdit> edit;
  int quarterTurns = 0;
  // The original's long side, so the tone's detail is scaled as on a full render; 0 when not known.
  int originalLongSide = 0;
  bool operator==(const PictureLook&) const = default;
};

// The picture with the edit's tone, from the toner the photo editor brings; the plain picture when there
// is no toner, the tone changes nothing, or toning fails. Blocks: runs off the UI thread.
QImage toned(QImage image, const std::optional<media::PhotoEdit>& edit, int originalLongSide = 0);

// Which of the edit's colours a picture is drawn with: all, all but the tone (shown until the toned picture
// is ready), or none (the picture compared with).
enum class Colours { toned, untoned, plain };

// Whether toning changes the picture: the tone changes something and there is a toner to draw it.
bool toneChangesPicture(const std::optional<media::PhotoEdit>& edit);

// The decoded picture in the edit's colours (tone and brightness), whole: its crop, straightening and
// turns are left to the renderer (placePicture). Brightened in its own pixels when nothing else holds them.
QImage colouredPicture(QImage decoded, const PictureLook& look, Colours colours = Colours::toned);

// A decoded picture in pixels as the edit shows it: coloured, cropped and straightened, then turned. For
// views that cannot transform their picture.
QImage framedPicture(QImage decoded, const PictureLook& look, Colours colours = Colours::toned);

// Where a whole picture is drawn so that `box` shows it cropped, straightened and turned by the look.
using PicturePlacement = FramePlacement;
PicturePlacement placePicture(const PictureLook& look, QSizeF pictureSize, const QRectF& box);

// The bound in pixels a whole picture of `size` is fitted within so that its edited, turned part fits
// within `bound`.
QSize wholePictureBound(QSize bound, const PictureLook& look, QSize size);

}  // namespace ombrel::viewer
