#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "core_media/src/byte_source.h"
#include "core_media/src/mp4_reader.h"

namespace ombrel::media {

class AviReader {
 public:
  // Creation date, duration and frame size from the RIFF chunks; never fails.
  static Mp4Info read(const std::filesystem::path& path);
  static Mp4Info read(const ByteSource& source);

  // "Sat Aug 13 10:20:30 2005" or "2005:08:13 10:20:30" and the like, read as local wall time.
  static std::optional<int64_t> parseDate(std::string_view text);
};

}  // namespace ombrel::media
