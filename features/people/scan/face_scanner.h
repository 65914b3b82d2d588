#pragma once

#include <qcoro/qcorotask.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/async/orderly_end.h"
#include "core/async/ui_timers.h"
#include "core_base/src/clock.h"
#include "core_storage/src/common/object_store.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "core_sync/src/oplog/op_batch.h"
#include "core_sync/src/oplog/sodium_sync_crypto.h"
#include "features/library/thumbs/decode_thumb.h"
#include "features/people/contracts/face_scan.h"
#include "features/people/engine/face_finder.h"
#include "features/people/index/face_regroup.h"
#include "features/people/scan/face_shard_exchange.h"
#include "features/people/worker/face_worker_pool.h"
#include "features/search/scan/scan_shard.h"
#include "features/search/text_scan/text_scanner.h"
#include "features/sync/rules/scan_pace.h"
#include "features/upload/providers/push_pacer.h"

namespace ombrel::library {
class ThumbCache;
}

namespace ombrel::people {

inline constexpr const char* kFaceScanOff = "faceScan.off";

// A worker, the engine or the index stopped the scan; the text is what the worker said.
class FaceScanFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct FaceScannerParts {
  std::shared_ptr<sync::db::LibraryDb> db;
  std::shared_ptr<storage::ObjectStore> store;
  std::shared_ptr<sync::SodiumSyncCrypto> crypto;
  std::shared_ptr<library::ThumbCache> thumbCache;
  std::string deviceId;
  // Signs this device's shards; without one nothing is shared. Without a trust nothing is taken in.
  std::shared_ptr<const sync::DeviceSigner> signer;
  std::shared_ptr<search::ShardTrust> trust;
  // Both run on the blocking pool.
  std::function<std::optional<std::string>()> waitReason;
  std::function<ScanPace()> pace;
  std::shared_ptr<ScanInbox> inbox;
  // The two models' bytes, read again for every worker (on the blocking pool), and what opens the engine.
  std::function<std::pair<Bytes, Bytes>()> readModels;
  FaceFinderOpener opener;
  std::function<library::DecodedThumb(ByteView)> decode = [](ByteView bytes) {
    return library::decodeThumb(bytes);
  };
  // The regroup's grouping, and the clock its rests run on.
  FaceRegroupJob::Grouping grouping = groupFaces;
  Clock* clock = nullptr;
  UiTimers* timers = nullptr;
};

// Finds the faces in the library's photos and videos on this device, places them into the clusters,
// keeps the grouping fresh and shares results as face shards. Lives on the UI thread; made through
// `create` so that a running loop keeps it alive until it ends.
class FaceScanner final : public ombrel::FaceScanner, public std::enable_shared_from_this<FaceScanner> {
 public:
  static std::shared_ptr<FaceScanner> create(FaceScannerParts parts);
  ~FaceScanner() override;

  void start();
  QCoro::Task<> run();
  // Final: tasks in flight end at their next step and save nothing after inference.
  void stop();
  void retry() override;
  void setEnabled(bool on) override;
  QCoro::Task<> setOn(bool on);
  void wake();
  void lookForShardsSoon();

  FaceScanStatus status() const override;
  int64_t skipped() const override { return unreadable_; }
  std::shared_ptr<void> onStatus(std::function<void()> changed) override;

  bool stopped() const { return stopped_; }
  // True while a loop or any other of its coroutines runs (also while they finish after a stop).
  bool running() const { return work_.running(); }
  // Stops the scan and runs the event loop until its coroutines came back, for at most `within`; its
  // owner does this before it goes.
  bool end(std::chrono::milliseconds within);
  // Its coroutines, for an owner that leaves the scan to end later.
  const RunningWork& work() const { return work_; }
  const std::shared_ptr<FaceWorkerPool>& pool() const { return pool_; }

 private:
  explicit FaceScanner(FaceScannerParts parts);

  struct Turn;
  struct Batch;
  struct Ahead;
  struct Save;
  // What reading, decoding and inferring a file came to.
  struct Prepared {
    enum class Kind { unreadable, undecodable, inferred } kind = Kind::unreadable;
    InferReply reply;
  };

  void setStatus(FaceScanPhase phase, std::string message = {});
  QCoro::Task<> pause(std::chrono::milliseconds length);
  QCoro::Task<bool> isOff();
  void watchSwitch();
  QCoro::Task<std::optional<std::string>> waitReason();
  QCoro::Task<ScanPace> readPace();
  void clearInbox();
  QCoro::Task<> pass();
  QCoro::Task<std::shared_ptr<FaceWorkerPool>> ensurePool();
  QCoro::Task<std::shared_ptr<FaceWorker>> spawnWorker();
  void spawnInto(FaceWorkerPool::Started started);
  QCoro::Task<> seed(std::shared_ptr<FaceWorker> worker);
  QCoro::Task<std::vector<std::optional<int64_t>>> place(std::vector<std::vector<float>> vectors,
                                                         std::vector<double> qualities);
  QCoro::Task<> scanBatch(std::vector<std::string> ids);
  QCoro::Task<std::optional<ScanInbox::Item>> nextFile(Batch& batch);
  QCoro::Task<Prepared> prepare(std::string fileId, std::optional<Bytes> jpeg, int limit);
  // Saves a placed file with every other that came while a save was being written, in one transaction;
  // none when the scan stopped first.
  QCoro::Task<std::optional<FaceSaving>> saveInTurn(PlacedFaces placed);
  void writeSaves();
  void lookAhead(std::string fileId, int limit);
  void letGoOfPicture();
  QCoro::Task<> scanFile(std::string fileId, std::optional<Bytes> jpeg, int limit,
                         std::shared_ptr<Batch> batch, std::shared_ptr<Turn> previous,
                         std::shared_ptr<Turn> own);
  QCoro::Task<> housekeeping();
  QCoro::Task<> writeShards();
  QCoro::Task<> importShards();
  QCoro::Task<> regroup();
  void skip(const std::string& fileId, const char* why);

  FaceScannerParts parts_;
  mutable std::mutex statusMutex_;
  FaceScanStatus status_{FaceScanPhase::starting, {}};
  std::map<uint64_t, std::function<void()>> listeners_;
  uint64_t nextListener_ = 0;
  std::atomic<int64_t> unreadable_{0};
  std::shared_ptr<FaceWorkerPool> pool_;
  // Shared with work on the blocking pool, which asks it between steps.
  std::shared_ptr<std::atomic<bool>> stopFlag_ = std::make_shared<std::atomic<bool>>(false);
  bool stopped_ = false;
  // The loop and every coroutine started on its own (worker starts, seed pages, placements, the switch).
  RunningWork work_;
  std::shared_ptr<FaceRegroupJob> regroup_;
  bool regroupFailed_ = false;
  int scannedSinceShard_ = 0;
  std::optional<int64_t> dims_;
  bool dimsRead_ = false;
  bool refusedLogged_ = false;
  std::optional<int64_t> lastImportMs_;
  std::shared_ptr<search::WakeSignal> pause_;
  std::unique_ptr<OneShotTimer> timer_;
  std::set<std::string> skipped_;
  // Files of the next batch prepared while the batch before ends, and how many files are being read,
  // decoded or inferred (each holds a picture at most): the pace bounds them.
  std::map<std::string, std::shared_ptr<Ahead>> ahead_;
  int preparing_ = 0;
  std::shared_ptr<search::WakeSignal> slotFreed_;
  std::set<std::string> newerShards_;
  bool manifestWritten_ = false;
  // The switch as its key in the index holds it, known from the first pass on: set at once by `setOn` and
  // kept by a watch of the key for its other writers, so that no file waits for the index to ask it.
  std::optional<bool> off_;
  std::unique_ptr<sync::db::Subscription> offWatch_;
  // What the latest `setOn` asked for: a write that runs late writes it, not an older wish.
  std::shared_ptr<std::atomic<bool>> offWanted_ = std::make_shared<std::atomic<bool>>(false);
  // Placed files waiting for the save in flight to end.
  std::vector<std::shared_ptr<Save>> waitingSaves_;
  bool writingSaves_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Starts a real face worker over the app's models.
FaceScannerParts withAppEngine(FaceScannerParts parts);

}  // namespace ombrel::people
