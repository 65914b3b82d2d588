/*
 * Replaces guessed capture times of AVI videos with the time stored in the files. The library
 * names the candidates, each path is moved from the recorded folder to its present place, and the
 * time read there goes to the metadata writer as a patch. A marker per folder, written last, keeps
 * later scans from doing this again.
 */
#include "features/folder_import/scan/avi_date_repair.h"

#include <stdexcept>

#include "core_base/src/log.h"
#include "core_media/src/avi_reader.h"
#include "core_media/src/byte_source.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/query_rows.h"
#include "features/folder_import/scan/date_estimation.h"
#include "features/folder_import/scan/folder_access.h"
#include "features/folder_import/scan/folder_scanner.h"
#include "features/folder_import/scan/folder_walk.h"

namespace ombrel::folder_import {

using sync::db::DbContext;
using sync::db::DbValue;

std::optional<int64_t> readAviCapture(const std::string& path, std::optional<int64_t> sizeBytes) {
  // Opened without blocking and refused unless it is a regular file, so a pipe or a device put in its
  // place is never read.
  auto file = media::FileSource::open(path);
  if (!file) return std::nullopt;
  // Without a known size this comparison is skipped and the file is read.
  if (sizeBytes && file->length() != static_cast<uint64_t>(*sizeBytes)) return std::nullopt;
  return media::AviReader::read(*file).creationMs;
}

int64_t AviDateRepair::run(const std::string& folderId, const std::string& recordedPath,
                           const std::string& resolvedPath) {
  const std::string marker = kAviRepairMarker + folderId;
  // Looked up before the query, so a folder already done costs one read.
  if (sync::db::getKv(db_, marker)) return 0;
  auto rows = db_.call([&](DbContext& context) {
    return context.select(
        "SELECT s.source_id AS source_id, f.id AS file_id, f.size_bytes AS size_bytes FROM source_items s "
        "JOIN "
        "files f ON f.id = s.file_id WHERE s.source_kind = ? AND f.deleted_hlc IS NULL AND (f.kind IS NULL "
        "OR "
        "f.kind IN ('image', 'video', 'raw')) AND f.meta_json IS NOT NULL AND (f.mime = 'video/x-msvideo' OR "
        "lower(f.file_name) LIKE '%.avi') AND json_extract(f.meta_json, '$.captureSource') IN ('fileMtime', "
        "'importTime')",
        {DbValue(std::string("macos_file"))});
  });
  int64_t written = 0;
  bool complete = true;
  for (const auto& row : rows) {
    const std::string source = sync::db::convertText(row.at(0));
    // The query covers the files of all watched folders, so this narrows the rows to the folder at
    // hand.
    if (!isAtOrInside(source, recordedPath)) continue;
    std::string path;
    try {
      path = rebasePath(source, recordedPath, resolvedPath);
    } catch (const std::invalid_argument&) {
      // A path that cannot be carried over, like a file without a readable time below, is passed
      // by and does not hold back the marker.
      continue;
    }
    auto recorded = readAviCapture(path, sync::db::optionalInteger(row.at(2), "size_bytes"));
    if (!recorded) continue;
    const std::string fileId = sync::db::convertText(row.at(1));
    bool changed = false;
    try {
      // The patch is worked out from the metadata at the time of writing, not from the query. A
      // date that has since got a better source gives an empty patch and is not counted.
      writer_.update(fileId, [&](const Json& meta) {
        Json patch = aviDatePatch(meta, *recorded);
        changed = !patch.empty();
        return patch;
      });
    } catch (const std::exception& error) {
      // The library could not be written: what is left is tried again at the next full scan.
      logMessage(LogLevel::warning, kScanLogScope, "a video date could not be written", error.what());
      complete = false;
      break;
    }
    if (changed) ++written;
  }
  if (complete) db_.putKv(marker, std::to_string(clock_.nowMs()));
  return written;
}

}  // namespace ombrel::folder_import
