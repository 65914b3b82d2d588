#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core_base/src/json.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "features/upload/pipeline/upload_pipeline.h"

namespace ombrel::folder_import {

inline constexpr int64_t kMinEstimateShiftMs = 2'592'000'000;  // 30 days

// A capture time that was guessed rather than read from the media: such files are estimated and are never
// used to estimate others.
bool isWeakCaptureSource(const std::optional<std::string>& source);

struct DatedFile {
  std::string fileId;
  std::string name;
  int64_t captureMs = 0;
  std::optional<int64_t> tzOffsetMin;
  std::optional<std::string> source;
  bool weak() const { return isWeakCaptureSource(source); }
};

struct DateEstimate {
  int64_t captureMs = 0;
  std::optional<int64_t> tzOffsetMin;
  bool operator==(const DateEstimate&) const = default;
};

// Names in the order a person reads them: "img2" before "img10"; "img01" and "img1" are equal.
bool naturalLess(std::string_view a, std::string_view b);
// The name without extension, lower-cased and without a trailing counter: "Holiday (12).jpg" gives "holiday".
std::string nameStem(std::string_view name);
// 1 July, 12:00 local time, of the innermost year written in the folder path that is not after `currentYear`.
std::optional<int64_t> folderYearEstimate(std::string_view directory, int currentYear);

// The estimates of one folder's weak files, each moving its file by 30 days or more, keyed by file id in
// the order of the folder's sorted names.
std::vector<std::pair<std::string, DateEstimate>> estimateFolder(std::vector<DatedFile> files,
                                                                 std::string_view directory, int currentYear);

// Metadata edits for MetadataWriter::update: the changes, or an empty object when the file's capture time is
// not weak any more (a time set meanwhile by hand or read from the media always wins).
Json weakDatePatch(const Json& meta, const DateEstimate& estimate);
Json aviDatePatch(const Json& meta, int64_t recordedMs);

// Gives files of watched folders a better capture time from their neighbours in the same folder, or from a
// year written in the folder's path. Returns the number of files whose metadata changed.
class DateEstimator {
 public:
  DateEstimator(sync::db::LibraryDb& db, MetadataWriter& writer, std::function<int()> currentYear = {});
  int64_t run(const std::vector<std::string>& folderPaths);

 private:
  sync::db::LibraryDb& db_;
  MetadataWriter& writer_;
  std::function<int()> currentYear_;
};

}  // namespace ombrel::folder_import
