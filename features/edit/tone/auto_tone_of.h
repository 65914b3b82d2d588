#pragma once

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "core_base/src/bytes.h"
#include "core_media/src/edit/photo_tone.h"

namespace ombrel::edit {

// Straight RGBA pixels, 4 bytes a pixel, rows without gaps.
struct Picture {
  int height = 0;
  Bytes rgba;
  int width = 0;
};

// Enhance's full-strength proposal for a picture, computed on the "auto tone" image worker from copies of
// its inputs. `detail` is a full-resolution crop for the noise figure. A failure of the worker is this
// task's failure.
QCoro::Task<media::PhotoTone> autoToneOf(Picture picture, std::optional<Picture> detail = std::nullopt,
                                         std::vector<media::FaceBox> faces = {},
                                         std::optional<int64_t> iso = std::nullopt);

}  // namespace ombrel::edit
