#pragma once

#include <QImage>
#include <optional>

#include "core_media/src/edit/photo_edit.h"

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

// What the page draws of a decoded picture: toned, brightened, cropped and straightened by the edit, then
// turned.
QImage framedPicture(QImage decoded, const PictureLook& look, Colours colours = Colours::toned);

}  // namespace ombrel::viewer
