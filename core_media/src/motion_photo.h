#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core_base/src/json.h"
#include "core_media/src/byte_source.h"

namespace ombrel::media {

enum class MotionPhotoFormat { google, microVideo, samsung, heif };

std::string_view motionPhotoFormatName(MotionPhotoFormat format);

// Where the video of a motion photo lies in its file.
struct MotionPhoto {
  MotionPhotoFormat format = MotionPhotoFormat::google;
  int64_t offset = 0;
  int64_t length = 0;
  // Leading bytes of the file that form the still image.
  int64_t still = 0;
  std::string mime;
  std::optional<int64_t> presentationUs;

  Json toJson() const;
  std::string toString() const;
  bool operator==(const MotionPhoto&) const = default;
};

// What the XMP packet of a JPEG tells about an embedded video.
struct XmpFacts {
  std::optional<int64_t> motionPhoto;
  std::optional<int64_t> microVideo;
  std::optional<int64_t> microVideoOffset;
  std::optional<int64_t> presentationUs;
  // (length, padding) of each container item whose Semantic is "MotionPhoto".
  std::vector<std::pair<int64_t, int64_t>> items;
  // File offsets of the "1" of MotionPhoto and MicroVideo values that read exactly "1".
  std::vector<int64_t> flagOffsets;

  // xmp: the packet, one character per byte; base: the file offset of its first character.
  static XmpFacts parse(std::string_view xmp, int64_t base);
};

class MotionPhotoReader {
 public:
  // The file's motion photo, or nothing; never fails.
  static std::optional<MotionPhoto> readFile(const std::filesystem::path& path);
  static std::optional<MotionPhoto> read(const ByteSource& source);

  // Offsets of the motion flags' "1" in the file's JPEG XMP; empty without one. Throws on open or read
  // errors.
  static std::vector<int64_t> flagOffsets(const std::filesystem::path& path);
  static std::vector<int64_t> flagOffsets(const ByteSource& source);
};

// The still's flag offsets of a motion photo (the form the drag-out and hand-off callers use).
inline std::vector<int64_t> motionFlagOffsets(const std::filesystem::path& path) {
  return MotionPhotoReader::flagOffsets(path);
}

// Thrown by flagOffsets when the file cannot be opened.
class MotionPhotoOpenFailure : public ReadFailure {
 public:
  using ReadFailure::ReadFailure;
};

}  // namespace ombrel::media
