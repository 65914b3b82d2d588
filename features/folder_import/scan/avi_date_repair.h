#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core_base/src/clock.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "features/upload/pipeline/upload_pipeline.h"

namespace ombrel::folder_import {

// Set on a folder once its videos were repaired: "aviDateRepair:<folder id>" holds the time it was done.
inline constexpr const char* kAviRepairMarker = "aviDateRepair:";

// The capture time an AVI file records, read only from a regular file of the size the library knows (a file
// changed since its import is left alone). Never opens anything else; none on any failure.
std::optional<int64_t> readAviCapture(const std::string& path, std::optional<int64_t> sizeBytes);

// Gives AVI videos of a watched folder that entered the library with a guessed capture time (the file's
// modification time or the import's) the time the file itself records. Runs once per folder: a marker is
// stored when every candidate was dealt with, so a pass cut short by an unwritable library runs again.
class AviDateRepair {
 public:
  AviDateRepair(sync::db::LibraryDb& db, MetadataWriter& writer, const Clock& clock)
      : db_(db), writer_(writer), clock_(clock) {}

  // `recordedPath`: the folder as the library knows its files; `resolvedPath`: where it is now. Returns the
  // number of files whose metadata was written.
  int64_t run(const std::string& folderId, const std::string& recordedPath, const std::string& resolvedPath);

 private:
  sync::db::LibraryDb& db_;
  MetadataWriter& writer_;
  const Clock& clock_;
};

}  // namespace ombrel::folder_import
