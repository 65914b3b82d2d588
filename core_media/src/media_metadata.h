#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core_base/src/json.h"
#include "core_media/src/media_kind.h"

namespace ombrel::media {

enum class CaptureSource {
  manual,
  exif,
  video,
  filename,
  sidecar,
  fileMtime,
  importTime,
  estimated,
  message
};

std::string_view captureSourceName(CaptureSource source);
// Exactly one of the value names; anything else gives importTime.
CaptureSource captureSourceFromName(std::string_view name);

// The fields of a metadata record, named after their JSON keys.
struct MediaMetadataFields {
  std::string fileName;
  std::string mime = "application/octet-stream";
  MediaKind kind = MediaKind::unknown;
  int64_t sizeBytes = 0;
  std::string contentHash;
  int64_t width = 0;
  int64_t height = 0;
  std::optional<int64_t> durationMs;
  int64_t captureMs = 0;
  std::optional<int64_t> tzOffsetMin;
  CaptureSource captureSource = CaptureSource::importTime;
  std::optional<double> lat;
  std::optional<double> lon;
  std::optional<double> alt;
  std::optional<std::string> cameraMake;
  std::optional<std::string> cameraModel;
  std::optional<std::string> lensModel;
  std::optional<double> fNumber;
  std::optional<double> exposureSeconds;
  std::optional<int64_t> iso;
  std::optional<double> focalMm;
  int64_t orientation = 1;
  int64_t quarterTurns = 0;
  std::string sourceDeviceId;
  std::string sourcePath;
  std::optional<std::string> caption;
  std::vector<std::string> tags;
  std::optional<int64_t> rating;
  std::vector<std::string> people;
  Json embeddings = Json::object();
  Json ext = Json::object();

  bool operator==(const MediaMetadataFields&) const = default;
};

// The values a copy may replace; an absent value keeps the field.
struct MediaMetadataChanges {
  std::optional<double> alt = std::nullopt;
  std::optional<std::string> caption = std::nullopt;
  std::optional<int64_t> captureMs = std::nullopt;
  std::optional<CaptureSource> captureSource = std::nullopt;
  std::optional<Json> ext = std::nullopt;
  std::optional<int64_t> height = std::nullopt;
  std::optional<double> lat = std::nullopt;
  std::optional<double> lon = std::nullopt;
  std::optional<std::string> mime = std::nullopt;
  std::optional<int64_t> orientation = std::nullopt;
  std::optional<int64_t> quarterTurns = std::nullopt;
  std::optional<int64_t> sizeBytes = std::nullopt;
  std::optional<std::vector<std::string>> tags = std::nullopt;
  std::optional<int64_t> tzOffsetMin = std::nullopt;
  std::optional<int64_t> width = std::nullopt;
};

// What is known about one file of the library; its JSON form is shared by every device of a library.
class MediaMetadata {
 public:
  MediaMetadata() = default;
  explicit MediaMetadata(MediaMetadataFields fields);

  const MediaMetadataFields& fields() const { return f_; }

  const std::string& fileName() const { return f_.fileName; }
  const std::string& mime() const { return f_.mime; }
  MediaKind kind() const { return f_.kind; }
  int64_t sizeBytes() const { return f_.sizeBytes; }
  const std::string& contentHash() const { return f_.contentHash; }
  int64_t width() const { return f_.width; }
  int64_t height() const { return f_.height; }
  std::optional<int64_t> durationMs() const { return f_.durationMs; }
  int64_t captureMs() const { return f_.captureMs; }
  std::optional<int64_t> tzOffsetMin() const { return f_.tzOffsetMin; }
  CaptureSource captureSource() const { return f_.captureSource; }
  std::optional<double> lat() const { return f_.lat; }
  std::optional<double> lon() const { return f_.lon; }
  std::optional<double> alt() const { return f_.alt; }
  const std::optional<std::string>& cameraMake() const { return f_.cameraMake; }
  const std::optional<std::string>& cameraModel() const { return f_.cameraModel; }
  const std::optional<std::string>& lensModel() const { return f_.lensModel; }
  std::optional<double> fNumber() const { return f_.fNumber; }
  std::optional<double> exposureSeconds() const { return f_.exposureSeconds; }
  std::optional<int64_t> iso() const { return f_.iso; }
  std::optional<double> focalMm() const { return f_.focalMm; }
  int64_t orientation() const { return f_.orientation; }
  int64_t quarterTurns() const { return f_.quarterTurns; }
  const std::string& sourceDeviceId() const { return f_.sourceDeviceId; }
  const std::string& sourcePath() const { return f_.sourcePath; }
  const std::optional<std::string>& caption() const { return f_.caption; }
  const std::vector<std::string>& tags() const { return f_.tags; }
  std::optional<int64_t> rating() const { return f_.rating; }
  const std::vector<std::string>& people() const { return f_.people; }
  const Json& embeddings() const { return f_.embeddings; }
  const Json& ext() const { return f_.ext; }

  Json toJson() const;
  // Never fails: missing or ill-typed values take their defaults. The caller checks that json is an object.
  static MediaMetadata fromJson(const Json& json);
  MediaMetadata copyWith(const MediaMetadataChanges& changes) const;

  // The record of an uploaded plain file. captureMs is the source's modification time when known, else the
  // queue row's creation time; the caller passes the one that applies.
  static MediaMetadata forFile(std::string fileName, std::string mime, int64_t captureMs,
                               std::string contentHash, std::string sourceDeviceId, int64_t sizeBytes,
                               std::string sourcePath);

  std::string toString() const;

  bool operator==(const MediaMetadata&) const = default;

 private:
  MediaMetadataFields f_;
};

}  // namespace ombrel::media
