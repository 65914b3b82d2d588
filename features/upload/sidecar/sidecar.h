#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core_base/src/json.h"
#include "core_media/src/media_metadata.h"
#include "features/upload/sidecar/source_overlay.h"

namespace ombrel {

// Sidecar files are read only up to this size; larger ones give no data.
inline constexpr int64_t kMaxSidecarBytes = 1'048'576;

class SidecarFormatException : public std::runtime_error {
 public:
  explicit SidecarFormatException(std::string message)
      : std::runtime_error("SidecarFormatException: " + message), message_(std::move(message)) {}
  const std::string& message() const { return message_; }

 private:
  std::string message_;
};

// The facts of a Takeout JSON sidecar.
struct SidecarData {
  std::optional<int64_t> takenMs;
  std::optional<double> lat;  // lat and lon are both present or both absent
  std::optional<double> lon;
  std::optional<double> alt;
  std::optional<std::string> caption;
  std::optional<std::string> title;
  std::vector<std::string> people;

  // Never fails: values of the wrong type or out of range leave their field out.
  static SidecarData fromJson(const Json& map);
  // Strict UTF-8 JSON holding an object; anything else throws SidecarFormatException. Text over
  // kMaxSidecarBytes or nested too deeply counts as invalid JSON.
  static SidecarData parse(std::string_view bytes);

  std::string toString() const;
  bool operator==(const SidecarData&) const = default;
};

// The candidate sidecar paths of a media file, in the order to try, without repeats. Every candidate is a
// name in the media file's own folder; a path whose name is empty, "." or "..", or that holds a NUL, has
// none.
std::vector<std::string> takeoutSidecarFor(std::string_view path);
// The same candidates one by one, until `visit` answers true.
void visitTakeoutSidecars(std::string_view path, const std::function<bool(const std::string&)>& visit);

// The first candidate of takeoutSidecarFor that exists and is not a symbolic link, spelled as the folder
// spells it; nothing when there is none.
std::optional<std::string> findSidecar(const std::string& mediaPath);

// The sidecar's data; nothing when the file is missing, not a regular file, empty, larger than
// kMaxSidecarBytes, unreadable or not a JSON object.
std::optional<SidecarData> readSidecar(const std::string& sidecarPath);

// The metadata with what the sidecar adds or corrects.
media::MediaMetadata applySidecarData(const SidecarData& data, const media::MediaMetadata& metadata);

// The metadata with the source's overlay laid over it.
media::MediaMetadata applySourceOverlay(const SourceOverlay& overlay, const media::MediaMetadata& metadata);

class Sidecar {
 public:
  // The XMP text written next to exported and restored files.
  static std::string xmpFor(const media::MediaMetadata& metadata);
};

}  // namespace ombrel
