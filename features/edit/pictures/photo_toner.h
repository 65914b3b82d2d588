#pragma once

#include <QImage>

#include "core_media/src/edit/photo_edit.h"

namespace ombrel::edit {

// The long side assumed for an original whose size is not known.
inline constexpr int kUnknownLongSide = 4032;

// `image` with the edit's tone drawn as a full render draws it, its detail scaled to a copy of an original
// whose long side is `originalLongSide` (0: not known). The image itself when the tone draws nothing.
// Premultiplied, as it is drawn. An opaque RGBA picture handed over with no other copy is toned in its own
// pixels; one still shared is copied first, so a copy kept by the caller stays as it was. Blocking: for a
// pool thread.
QImage tonedImage(QImage image, const media::PhotoEdit& edit, int originalLongSide);

}  // namespace ombrel::edit
