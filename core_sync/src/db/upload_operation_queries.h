#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core_base/src/cancel_token.h"
#include "core_base/src/clock.h"
#include "core_base/src/json.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "core_sync/src/db/paced_watch.h"
#include "core_sync/src/op_writer.h"

// Import operations: the groups of queue rows the user sees as one import, their cancelling and the batched
// removal that finishing a cancelled one needs.
namespace ombrel::sync::db {

inline const TableSet kOperationSummaryTables{"upload_operations", "upload_queue"};

// The conditions callers may use to move unfinished rows into a removal operation.
enum class RemovedRows {
  // source_kind = ? AND collection_id = ?
  sourceInCollection,
  // rows of other sources bound for collections deleted meanwhile: source_kind NOT IN (?, ?) AND ...
  boundForDeletedCollections,
  // rows bound for any of the collections in a JSON array of ids: collection_id IN (json_each(?))
  boundForCollections,
};

struct UploadOperationSummary {
  int64_t operationId = 0;
  std::string kind;
  std::string name;
  int64_t createdMs = 0;
  bool cancelled = false;
  std::optional<std::string> bookmarkId;
  int64_t pending = 0;
  int64_t working = 0;
  int64_t done = 0;
  int64_t duplicate = 0;
  int64_t failed = 0;
  int64_t review = 0;
  int64_t bytesToGo = 0;

  bool operator==(const UploadOperationSummary&) const = default;
  size_t hash() const;
};

struct DoneQueueRow {
  int64_t rowId = 0;
  std::optional<std::string> fileId;
  bool operator==(const DoneQueueRow&) const = default;
};

// What an import knows about an item before it is read.
struct ItemFacts {
  int64_t captureMs = 0;
  std::optional<int64_t> tzOffsetMin;
  int64_t width = 0;
  int64_t height = 0;
  std::string kind;  // "image" or "video"
  std::optional<int64_t> durationMs;
  std::optional<std::string> mime;
  bool previewHidden = false;
};

int64_t operationFor(LibraryDb& db, const std::string& kind, const std::string& name, int64_t nowMs,
                     const std::optional<std::string>& groupKey = std::nullopt,
                     const std::optional<std::string>& bookmarkId = std::nullopt);
std::optional<int64_t> recordRemovedOperation(LibraryDb& db, RemovedRows condition,
                                              const std::vector<DbValue>& arguments, int64_t nowMs);
int64_t setOperationCancelled(LibraryDb& db, int64_t operationId, std::optional<int64_t> cancelledMs,
                              bool removeUploaded);
int64_t deleteUploadOperation(LibraryDb& db, int64_t operationId);
std::vector<UploadOperationRow> cancelledOperations(LibraryDb& db,
                                                    std::optional<int64_t> limit = std::nullopt);
std::optional<UploadQueueRow> firstQueueRowOfOperation(LibraryDb& db, int64_t operationId);
std::set<std::string> collectionsOfOperation(LibraryDb& db, int64_t operationId);
std::vector<UploadQueueRow> unfinishedRowsOfOperation(LibraryDb& db, int64_t operationId);
std::vector<DoneQueueRow> doneRowsOfOperation(LibraryDb& db, int64_t operationId);
int64_t deleteFinishedRowsOfOperation(LibraryDb& db, int64_t operationId);
void removeQueueRows(LibraryDb& db, const std::vector<int64_t>& rowIds);
// Row id to resume state; values that are not JSON give an empty object, other JSON values no entry.
std::map<int64_t, Json> uploadStatesOf(LibraryDb& db, const std::vector<int64_t>& rowIds);
void addPendingPurges(LibraryDb& db, const std::vector<std::string>& fileIds);
std::vector<UploadOperationSummary> operationSummaries(LibraryDb& db);
// Runs at once and again after writes to either table, at most once per `minGap` (the operations list and
// the check screen use 2 s).
PacedSubscription watchOperationSummaries(
    LibraryDb& db, Clock& clock, std::chrono::milliseconds minGap,
    std::function<void(const std::vector<UploadOperationSummary>&)> onResult,
    std::function<void(std::exception_ptr)> onError = {});

// Trashes what a cancelled operation already stored: first the collected ids, then the files of its done rows
// batch by batch (removing those rows), until none is left or `stop` is cancelled.
void trashUploaded(LibraryDb& db, OpWriter& writer, int64_t operationId,
                   const std::vector<std::string>& fileIds, Clock& clock, const CancelToken* stop = nullptr);

}  // namespace ombrel::sync::db
