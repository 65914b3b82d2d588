#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core_media/src/byte_source.h"

namespace ombrel::media {

// What a video container says about itself; every field may be absent.
struct Mp4Info {
  std::optional<int64_t> creationMs;
  std::optional<int64_t> tzOffsetMin;
  std::optional<int64_t> durationMs;
  std::optional<int64_t> width;
  std::optional<int64_t> height;
  std::optional<double> lat;
  std::optional<double> lon;
  std::optional<double> alt;
  std::optional<std::string> make;
  std::optional<std::string> model;

  bool operator==(const Mp4Info&) const = default;
};

struct Iso6709Position {
  double lat = 0;
  double lon = 0;
  std::optional<double> alt;
};

struct ContainerDate {
  int64_t epochMs = 0;
  std::optional<int64_t> tzOffsetMin;
};

class Mp4Reader {
 public:
  // Never fails: an unreadable or foreign file gives an empty Mp4Info.
  static Mp4Info read(const std::filesystem::path& path);
  static Mp4Info read(const ByteSource& source);

  // An ISO 6709 position text such as "+48.8577+002.2945+035.000/".
  static std::optional<Iso6709Position> parseIso6709(std::string_view text);
  // A date text such as "2024-05-01T10:20:30+0200"; without a usable zone it is read as local wall time.
  static std::optional<ContainerDate> parseDate(std::string_view text);
};

}  // namespace ombrel::media
