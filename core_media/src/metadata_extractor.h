#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core_base/src/clock.h"
#include "core_media/src/exif_reader.h"
#include "core_media/src/filename_date.h"
#include "core_media/src/media_metadata.h"

namespace ombrel::media {

struct ExtractInput {
  std::string contentHash;
  std::optional<int64_t> mtimeMs;
  // The name the file goes by; may differ from the path's last segment.
  std::string fileName;
  std::filesystem::path path;
  std::string sourceDeviceId;
  std::string sourcePath;
  // A MIME type that the file's source reported.
  std::optional<std::string> mimeHint;
};

// Turns one local file into its metadata record. Stateless and thread-safe: callers run it on their pool.
class MetadataExtractor {
 public:
  explicit MetadataExtractor(const Clock& clock = SystemClock::instance()) : clock_(clock) {}

  // The extraction; the readers never fail, so only unexpected errors leave it.
  MediaMetadata extractFile(const ExtractInput& input) const;
  // The same; a failure reaches the caller, which treats the file as failed.
  MediaMetadata extract(const ExtractInput& input) const { return extractFile(input); }

 private:
  const Clock& clock_;
};

// Camera texts without control characters, at most 100 code points, trimmed; absent when nothing is left.
std::optional<std::string> cleanCameraText(const std::optional<std::string>& text);

// The file-name date refined by the modification time when both fall on the same local day.
int64_t sameDayTime(const FilenameDateResult& date, std::optional<int64_t> mtimeMs);

}  // namespace ombrel::media
