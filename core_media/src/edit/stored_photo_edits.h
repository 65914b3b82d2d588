#pragma once

#include <optional>

#include "core_media/src/edit/photo_edit.h"

namespace ombrel::media {

// The edits of the library's files as every device stores them.
class StoredPhotoEdits final : public PhotoEditCodec {
 public:
  std::optional<PhotoEdit> fromJson(const Json& value) const override { return PhotoEdit::fromJson(value); }
  bool isNewerVersion(const Json& value) const override { return PhotoEdit::isNewerVersion(value); }
  PixelSizeF outputSize(const PhotoEdit& edit, PixelSizeF stored) const override {
    return edit.outputSize(stored);
  }
};

}  // namespace ombrel::media
