#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core_media/src/byte_source.h"

namespace ombrel::media {

enum class TagKind { bytes, integers, ratios, text, other };

struct Ratio {
  int64_t numerator = 0;
  int64_t denominator = 1;
  bool operator==(const Ratio&) const = default;
};

// One tag as read: its printable text and its typed values (of one kind).
struct TagValue {
  std::string printable;
  TagKind kind = TagKind::other;
  Bytes bytes;
  std::vector<int64_t> integers;
  std::vector<Ratio> ratios;
};

// Tag key ("Image Make", "EXIF DateTimeOriginal", "GPS GPSLatitude") to value.
using TagMap = std::map<std::string, TagValue>;

// The capture facts of a still image; every field may be absent.
struct ExifInfo {
  std::optional<int64_t> captureMs;
  std::optional<int64_t> tzOffsetMin;
  std::optional<double> lat;
  std::optional<double> lon;
  std::optional<double> alt;
  std::optional<std::string> make;
  std::optional<std::string> model;
  std::optional<std::string> lens;
  std::optional<double> fNumber;
  std::optional<double> exposureSeconds;
  std::optional<int64_t> iso;
  std::optional<double> focalMm;
  std::optional<int64_t> orientation;
  std::optional<int64_t> exifWidth;
  std::optional<int64_t> exifHeight;
  std::optional<int64_t> pixelWidth;
  std::optional<int64_t> pixelHeight;

  // The upright size: header size before the tags' size, swapped for the quarter-turn orientations.
  std::optional<int64_t> displayWidth() const;
  std::optional<int64_t> displayHeight() const;

  bool operator==(const ExifInfo&) const = default;
};

class ExifReader {
 public:
  // The file's EXIF facts with its header size; never fails.
  static ExifInfo read(const std::filesystem::path& path);
  static ExifInfo read(const ByteSource& source);

  // The tags of a file (JPEG, TIFF-based raws, CR3, HEIF/AVIF, PNG, WebP, RAF); empty when there are none.
  // Throws ReadFailure on a read error.
  static TagMap readTags(const std::filesystem::path& path);
  static TagMap readTags(const ByteSource& source);

  static ExifInfo infoFromTags(const TagMap& tags, std::optional<int64_t> pixelWidth,
                               std::optional<int64_t> pixelHeight);
};

// The EXIF orientation of a file, 1 to 8; 1 when the file states none (or an unusable one).
int readExifOrientation(const std::filesystem::path& path);

}  // namespace ombrel::media
