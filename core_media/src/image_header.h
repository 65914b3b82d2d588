#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "core_media/src/byte_source.h"

namespace ombrel::media {

// Width and height in pixels as stored, before any EXIF orientation.
struct PixelSize {
  int64_t width = 0;
  int64_t height = 0;
  bool operator==(const PixelSize&) const = default;
};

// The size from the image's header (JPEG, PNG, GIF, WebP, HEIF/AVIF), when both values are above 0.
std::optional<PixelSize> readPixelSize(const std::filesystem::path& path);

// The same over any byte source; may answer zero values (readPixelSize drops them).
std::optional<PixelSize> sniffPixelSize(const ByteSource& source);

}  // namespace ombrel::media
