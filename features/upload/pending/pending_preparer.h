#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core_base/src/clock.h"
#include "core_media/src/metadata_extractor.h"
#include "core_sync/src/db/database.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "core_sync/src/db/upload_queue_queries.h"
#include "features/upload/pending/serial_loop.h"
#include "features/upload/pipeline/source_registry.h"

namespace ombrel {

using sync::db::PreparedUpload;

// Rows are prepared in batches of this many, with a short pause between batches.
inline constexpr std::chrono::milliseconds kPrepareBatchPause{5};

// How many rows of a batch are prepared at once for a machine with `processors` processors: 2 to 4.
int prepareParallelism(unsigned processors);

// The MIME type of a file from its first bytes when `path` names a regular file, else from the name alone.
std::string sniffMimeType(const std::string& path);

// What a source gives for the preview of a row: its preview opening when it has one, else its plain one.
OpenedSource openSourceForPreview(UploadSource& source, const UploadQueueRow& row);

// The file's metadata as the upload reads it, without a content hash or device: the extractor's record, a
// Takeout sidecar for Mac files, then the opened source's overlay.
media::MediaMetadata readUploadMetadata(const media::MetadataExtractor& extractor, const UploadQueueRow& row,
                                        const OpenedSource& opened);

// Fills in the facts of queued rows ahead of their upload (file id, capture time, size, kind, hidden
// flag), so that they show in the grids at once. Kicks and drains are bookkept on its own loop; a drain
// runs on a thread of its own and prepares the rows of a batch on parallel workers.
class PendingPreparer {
 public:
  PendingPreparer(std::shared_ptr<sync::db::LibraryDb> db, std::shared_ptr<UploadSourceRegistry> sources,
                  Clock& clock = SystemClock::instance(), unsigned processors = 0);
  ~PendingPreparer();
  PendingPreparer(const PendingPreparer&) = delete;
  PendingPreparer& operator=(const PendingPreparer&) = delete;

  // Follows inserts into the queue and retries rows that could not be read; once, and never after stop.
  void start();
  // For good: no new drain starts and a running one ends after its batch. Waits for it at most `wait`.
  void stop(std::chrono::milliseconds wait);

  int parallel() const { return parallel_; }
  // Drains run so far, and whether work is queued or running (for tests and diagnostics).
  int drainsRun() const { return drainsRun_; }
  bool idle() const { return outstanding_ == 0; }

  // One row's facts, or nothing when no source of its kind is registered.
  std::optional<PreparedUpload> prepareRow(const UploadQueueRow& row);

 private:
  void kick();
  void drain();
  std::vector<PreparedUpload> prepareBatch(const std::vector<UploadQueueRow>& rows);
  PreparedUpload fromMetadata(const UploadQueueRow& row, const OpenedSource& opened);
  static PreparedUpload unreadFallback(const UploadQueueRow& row);

  std::shared_ptr<sync::db::LibraryDb> db_;
  std::shared_ptr<UploadSourceRegistry> sources_;
  Clock& clock_;
  const int parallel_;
  media::MetadataExtractor extractor_;

  std::atomic<bool> started_{false};
  std::atomic<bool> stopped_{false};
  std::atomic<int> drainsRun_{0};
  std::atomic<int> outstanding_{0};
  CancelToken stopToken_;
  // Loop state.
  bool running_ = false;
  bool again_ = false;
  std::optional<CancelToken> drainDone_;
  int64_t lastQueueId_ = -1;

  struct InsertGuard {
    std::mutex mutex;
    bool live = true;
  };
  std::shared_ptr<InsertGuard> insertGuard_ = std::make_shared<InsertGuard>();
  std::mutex insertsMutex_;
  sync::db::Subscription inserts_;
  SerialLoop drains_;
  SerialLoop loop_;
};

}  // namespace ombrel
