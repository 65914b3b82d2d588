#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core_sync/src/db/library_db_fwd.h"
#include "core_sync/src/db/tables/source_items_g.h"
#include "core_sync/src/db/tables/upload_queue_g.h"
#include "core_sync/src/db/upload_tables.h"
#include "core_sync/src/op_writer.h"

// The upload queue: reading and moving its rows, counts, failures, capture facts, review lists and the
// source items that later scans skip.
namespace ombrel::sync::db {

namespace queue_status {
inline constexpr const char* pending = "pending";
inline constexpr const char* hashing = "hashing";
inline constexpr const char* encrypting = "encrypting";
inline constexpr const char* uploading = "uploading";
inline constexpr const char* background = "background";
inline constexpr const char* done = "done";
inline constexpr const char* duplicate = "duplicate";
inline constexpr const char* failed = "failed";
inline constexpr const char* review = "review";
}  // namespace queue_status

// Hides the rows of cancelled import operations from every queue reader.
inline constexpr const char* kNotCancelledFilter =
    "(operation_id IS NULL OR operation_id NOT IN (SELECT id FROM upload_operations WHERE cancelled_ms IS "
    "NOT "
    "NULL))";
// The tables every reader that applies the filter above depends on.
inline const TableSet kQueueReaderTables{"upload_queue", "upload_operations"};
inline const TableSet kQueueReviewTables{"kv", "upload_queue", "upload_operations"};

// A column a status move may set: absent (unchanged), a text, or a present null (cleared).
using OptionalColumn = std::optional<std::optional<std::string>>;
struct QueueColumns {
  OptionalColumn fileId;
  OptionalColumn tempPath;
  OptionalColumn multipartUploadId;
  OptionalColumn partsJson;
};

struct UploadReviewRow {
  UploadQueueRow row;
  std::string reviewHash;
};

// The capture facts of one prepared row.
struct PreparedUpload {
  int64_t rowId = 0;
  std::string fileId;
  int64_t captureMs = 0;
  std::optional<int64_t> tzOffsetMin;
  int64_t width = 0;
  int64_t height = 0;
  std::string mediaKind;
  std::optional<int64_t> durationMs;
  std::optional<std::string> mime;
  std::optional<std::string> captureSource;
  bool previewHidden = false;
};

std::optional<UploadQueueRow> queueRowById(LibraryDb& db, int64_t rowId);
std::optional<UploadQueueRow> queueRowByIdIn(LibraryDb& db, DbContext& context, int64_t rowId);
int64_t setQueueStatus(LibraryDb& db, int64_t rowId, const std::string& status, int64_t nowMs,
                       const QueueColumns& columns = {});
int64_t markQueueDone(LibraryDb& db, int64_t rowId, const std::string& fileId, int64_t nowMs);
int64_t markQueueDuplicate(LibraryDb& db, int64_t rowId, const std::string& fileId, int64_t nowMs);
int64_t resetInterruptedUploads(LibraryDb& db, int64_t nowMs);
void recordQueueFailure(LibraryDb& db, int64_t rowId, const std::optional<std::string>& error, int64_t nowMs,
                        bool retry = false);
std::string claimQueueFileId(LibraryDb& db, int64_t rowId, const std::string& proposedFileId);
std::string claimQueueFileIdIn(LibraryDb& db, DbContext& context, int64_t rowId,
                               const std::string& proposedFileId);
int64_t retryQueueItems(LibraryDb& db, const std::vector<int64_t>& rowIds, int64_t nowMs);
int64_t retryFailedUploads(LibraryDb& db, int64_t nowMs);
// The rows that failed, and those that failed before and are queued again, newest change first; at most
// kFailedUploadsLimit of them.
inline constexpr int64_t kFailedUploadsLimit = 2000;
std::vector<UploadQueueRow> failedUploads(LibraryDb& db);
std::vector<UploadQueueRow> failedUploads(LibraryDb& db, DbContext& context);
std::optional<UploadQueueRow> queueRowForSource(LibraryDb& db, const std::string& sourceKind,
                                                const std::string& sourceId);
std::vector<UploadQueueRow> unpreparedQueueRows(LibraryDb& db, int64_t afterId);
void recordPreparedUploads(LibraryDb& db, const std::vector<PreparedUpload>& items, int64_t nowMs);
// One JSON array of [id, status, collection id, file id, capture ms, offset, width, height, video, duration].
std::string pendingPreviewJson(LibraryDb& db);
std::set<std::string> queuedFileIds(LibraryDb& db, const std::vector<std::string>& fileIds);
std::set<std::string> unfinishedQueueFileIds(LibraryDb& db, const std::vector<std::string>& fileIds);
int64_t pendingQueueCount(LibraryDb& db, const std::set<int64_t>& exclude = {});
int64_t queueCountByStatus(LibraryDb& db, const std::string& status);
// Rows of one source kind whose source id starts with `prefix`, by status; cancelled imports left out.
std::map<std::string, int64_t> queueCountsForSource(LibraryDb& db, const std::string& sourceKind,
                                                    const std::string& prefix);
int64_t queueCountByStatus(DbContext& context, const std::string& status);
std::vector<UploadQueueRow> reviewFlaggedQueueRows(LibraryDb& db, int64_t limit);
std::vector<UploadReviewRow> uploadReviewRows(LibraryDb& db);
std::map<std::string, std::string> queueStatesOfSource(LibraryDb& db, const std::string& sourceKind);
std::optional<SourceItemRow> sourceItemOf(LibraryDb& db, const std::string& sourceKind,
                                          const std::string& sourceId);
std::set<std::string> backedUpSourceIds(LibraryDb& db, const std::string& sourceKind);
// Carries a source's favourite mark into the library once per source item.
bool applySourceFavorite(LibraryDb& db, OpWriter& writer, const std::string& fileId,
                         const std::string& sourceId, const std::string& sourceKind);

}  // namespace ombrel::sync::db
