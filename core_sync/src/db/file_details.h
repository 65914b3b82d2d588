#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core_media/src/edit/photo_edit.h"
#include "core_sync/src/db/capture_facts.h"
#include "core_sync/src/db/library_db_fwd.h"

// The record the info sheet shows of one stored file, built from its row and its metadata.
namespace ombrel::sync::db {

struct FileDetails {
  std::string fileName;
  std::string mime;
  int64_t sizeBytes = 0;
  // The size as shown: after the edit, turned for an odd number of quarter turns.
  int64_t width = 0;
  int64_t height = 0;
  int64_t storedWidth = 0;
  int64_t storedHeight = 0;
  std::optional<int64_t> durationMs;
  int64_t captureMs = 0;
  std::optional<int64_t> tzOffsetMin;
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
  std::optional<std::string> caption;
  std::optional<int64_t> rating;
  std::vector<std::string> tags;
  std::optional<CaptureSource> captureSource;
  bool metaWritable = false;
  std::vector<std::string> collectionIds;
  bool pending = false;
  std::optional<media::PhotoEdit> edit;
  bool editFromNewerVersion = false;
  int64_t quarterTurns = 0;

  bool operator==(const FileDetails&) const = default;
};

// The member with exactly this name; none for any other text.
std::optional<CaptureSource> captureSourceNamed(const std::string& name);

// None without a row, without metadata, or when the metadata is not a JSON object. Without
// `collectionIds` the file's memberships that are not removed are read from the index.
std::optional<FileDetails> detailsOf(LibraryDb& db, const std::optional<FileRow>& row,
                                     const std::optional<std::vector<std::string>>& collectionIds,
                                     const media::PhotoEditCodec& edits);
std::optional<FileDetails> detailsById(LibraryDb& db, const std::string& fileId,
                                       const media::PhotoEditCodec& edits);

}  // namespace ombrel::sync::db
