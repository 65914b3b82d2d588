#pragma once

#include <optional>

#include "core_media/src/edit/photo_edit.h"

namespace ombrel::bench {

// No photo of a bench library has an edit: the grid and files streams never ask for one.
class NoEdits final : public media::PhotoEditCodec {
 public:
  std::optional<media::PhotoEdit> fromJson(const Json&) const override { return std::nullopt; }
  bool isNewerVersion(const Json&) const override { return false; }
  media::PixelSizeF outputSize(const media::PhotoEdit&, media::PixelSizeF stored) const override {
    return stored;
  }
};

}  // namespace ombrel::bench
