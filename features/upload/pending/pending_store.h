#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core_base/src/clock.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "core_sync/src/db/paced_watch.h"
#include "features/timeline/model/pending_index.h"
#include "features/upload/pending/serial_loop.h"
#include "features/upload/pipeline/queue_upload_worker.h"

namespace ombrel {

// How long a landed item stays listed after its row left the queue.
inline constexpr std::chrono::milliseconds kLandedLinger{10'000};
// Snapshots at least this long are parsed on a worker thread.
inline constexpr size_t kSnapshotWorkerChars = 100'000;
// Snapshots longer than this space the queue reads further apart.
inline constexpr size_t kLargeSnapshotChars = 300'000;

// One row of the queue snapshot as read.
struct WaitingUpload {
  int64_t rowId = 0;
  std::string status;
  std::string collectionId;
  std::string fileId;
  int64_t captureMs = 0;
  std::optional<int64_t> tzOffsetMin;
  int64_t width = 0;
  int64_t height = 0;
  bool isVideo = false;
  std::optional<int64_t> durationMs;

  // One inner array of the snapshot; throws on another shape.
  static WaitingUpload fromRow(const Json& row);
  PendingItem toItem() const;
};

// The items of a snapshot text, in grid order.
std::vector<PendingItem> parsePendingItems(const std::string& json);
// The index of a snapshot with the landed items that are no longer in it merged in grid order.
PendingIndexPtr buildPendingIndex(const std::string& json, const std::vector<PendingItem>& lingering);
// Later capture first; file id ascending among equal times.
bool pendingGridBefore(const PendingItem& a, const PendingItem& b);
// The gap before the next queue read after a snapshot of this length.
std::chrono::milliseconds snapshotGap(size_t chars);
// The toast of file actions that skipped items still waiting; empty for none.
std::string toastSkippedWaiting(size_t count);

// Shows queued files in the grids before they land: follows the queue, publishes one PendingIndex per
// change, keeps landed items listed for a short while and tells when a file left without landing. All its
// work runs on its own loop; listeners are called there.
class PendingStore {
 public:
  using OnGone = std::function<void(const std::vector<std::string>& fileIds)>;
  using Listener = std::function<void(const PendingIndexPtr&)>;

  PendingStore(std::shared_ptr<sync::db::LibraryDb> db, OnGone onGone,
               Clock& clock = SystemClock::instance());
  ~PendingStore();
  PendingStore(const PendingStore&) = delete;
  PendingStore& operator=(const PendingStore&) = delete;

  PendingIndexPtr current() const;
  // Every index published from now on, until the returned handle is dropped.
  std::shared_ptr<void> listen(Listener listener);
  // The stream the timeline reads: every new index, and the current one once the store is ready.
  std::shared_ptr<void> indexes(Listener listener);
  // Done after the first snapshot was handled, the first read failed, or dispose.
  std::shared_future<void> ready() const { return ready_; }
  // Stops following the queue; no listener is called once it returns.
  void dispose();

  // A record of the upload worker. Its counts move only after the queue changed, and the upload status
  // shows them at once: the queue is read again now instead of after the pause between reads, so the
  // grid's waiting and uploading badges tell what the status says. Large queues keep their pause until
  // the worker has nothing left. From any thread.
  void followWorker(const UploadProgress& progress);

  // The ids, in order, less those that are only pending (listed here and without a files row).
  std::vector<std::string> settledIds(const std::vector<std::string>& ids);
  // Runs the action on the settled ids when there is at least one; gives how many ids were dropped.
  size_t runOnSettled(const std::vector<std::string>& ids,
                      const std::function<void(const std::vector<std::string>&)>& action);

 private:
  struct Listeners;
  void onRows(const std::string& json);
  void onError(std::exception_ptr error);
  void rebuild();
  void publish(PendingIndexPtr index);
  void completeReady();

  std::shared_ptr<sync::db::LibraryDb> db_;
  OnGone onGone_;
  Clock& clock_;

  // Loop state.
  std::string lastJson_ = "[]";
  std::string builtJson_ = "[]";
  std::set<std::string> builtLanded_;
  std::map<std::string, std::pair<PendingItem, int64_t>> landed_;
  std::unique_ptr<LoopTimer> landedTimer_;
  std::atomic<bool> readyDone_{false};
  std::atomic<bool> largeQueue_{false};

  mutable std::mutex mutex_;
  std::array<int64_t, 5> workerCounts_{-1, -1, -1, -1, -1};
  PendingIndexPtr current_ = PendingIndex::empty();
  bool disposed_ = false;
  std::shared_ptr<Listeners> listeners_;
  std::promise<void> readyPromise_;
  std::shared_future<void> ready_;

  struct Watch;
  std::shared_ptr<Watch> watch_;
  SerialLoop loop_;
};

}  // namespace ombrel
