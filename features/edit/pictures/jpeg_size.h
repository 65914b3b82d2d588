#pragma once

#include <optional>

#include "core_base/src/bytes.h"
#include "core_media/src/edit/photo_edit.h"

namespace ombrel::edit {

// The stored pixel size from a JPEG's frame header (orientation not applied); none for anything else, a
// size of 0 or a header cut short.
std::optional<media::PixelSizeF> jpegSize(ByteView bytes);

// How an edited picture of `size` is laid out in a space of `width` x `height`: the child at size x k,
// centred, turned by the angle and moved so that the crop covers the space, which clips the rest.
struct EditedFrameLayout {
  // False: the child fills the space as it is (brightness may still apply).
  bool transformed = false;
  double scale = 1;
  double childWidth = 0;
  double childHeight = 0;
  double angleRadians = 0;
  double dx = 0;
  double dy = 0;
};
EditedFrameLayout editedFrameLayout(const media::PhotoEdit& edit, media::PixelSizeF size, double width,
                                    double height);

}  // namespace ombrel::edit
