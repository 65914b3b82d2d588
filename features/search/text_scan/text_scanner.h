#pragma once

#include <qcoro/qcorotask.h>

#include <chrono>
#include <coroutine>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "core/async/orderly_end.h"
#include "core/async/ui_timers.h"
#include "core_storage/src/common/object_store.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "core_sync/src/oplog/op_batch.h"
#include "core_sync/src/oplog/sodium_sync_crypto.h"
#include "features/search/scan/scan_shard.h"
#include "features/search/text_scan/text_engine.h"
#include "features/search/text_scan/text_scan_queries.h"
#include "features/sync/rules/scan_pace.h"
#include "features/sync/scan/scan_snapshot.h"
#include "features/upload/providers/push_pacer.h"

namespace ombrel::library {
class ThumbCache;
}

namespace ombrel::search {

using TextScanPhase = ScanPhase;
using TextScanStatus = ScanStatus;

inline constexpr const char* kTextScanOffKey = "textScan.off";
inline constexpr const char* kTextShardSeqKey = "textScan.shardSeq";

// A wait that one call ends; ending it before the wait starts makes the wait end at once. UI thread.
class WakeSignal {
 public:
  bool await_ready() const noexcept { return fired_; }
  void await_suspend(std::coroutine_handle<> waiter) { waiter_ = waiter; }
  void await_resume() const noexcept {}
  // The waiter goes on from the event loop, never inside this call.
  void fire();

 private:
  bool fired_ = false;
  std::coroutine_handle<> waiter_;
};

struct TextScannerParts {
  std::shared_ptr<sync::db::LibraryDb> db;
  std::shared_ptr<storage::ObjectStore> store;
  std::shared_ptr<sync::SodiumSyncCrypto> crypto;
  std::shared_ptr<library::ThumbCache> thumbCache;
  std::string deviceId;
  std::shared_ptr<TextEngine> engine;
  // Signs this device's shards; others take in only signed ones.
  std::shared_ptr<const sync::DeviceSigner> signer;
  std::shared_ptr<ShardTrust> trust;
  std::function<std::optional<std::string>()> waitReason;
  std::function<bool()> faceScanBusy;
  std::function<ScanPace()> pace;
  std::shared_ptr<ScanInbox> inbox;
  UiTimers* timers = nullptr;
};

// Reads the text in every photo's large thumbnail, keeps it in the index for search and shares it with
// the library's other devices as sealed, signed shards; takes in theirs. Lives on the UI thread; made
// through `create` so that a running loop keeps it alive until it ends.
class TextScanner : public std::enable_shared_from_this<TextScanner> {
 public:
  static std::shared_ptr<TextScanner> create(TextScannerParts parts);
  ~TextScanner();

  void start();
  QCoro::Task<> run();
  void wake();
  // Final: the loop ends at its next check and no status is published any more.
  void stop();
  void retry();
  QCoro::Task<> setOn(bool on);
  void recheckShards();

  const TextScanStatus& status() const { return status_; }
  // Calls `changed` after every new status until the handle is dropped.
  std::shared_ptr<void> watch(std::function<void(const TextScanStatus&)> changed);

  bool stopped() const { return stopped_; }
  // True while a loop or the switch's write runs (also while they finish after a stop).
  bool running() const { return work_.running(); }
  // Stops the scan and runs the event loop until its coroutines came back (reads in flight included), for
  // at most `within`; its owner does this before it goes.
  bool end(std::chrono::milliseconds within);
  // Its coroutines, for an owner that leaves the scan to end later.
  const RunningWork& work() const { return work_; }
  const std::set<std::string>& skippedFiles() const { return skippedFiles_; }

 private:
  explicit TextScanner(TextScannerParts parts);

  void setStatus(TextScanPhase phase, std::optional<std::string> message = std::nullopt);
  QCoro::Task<> sleep(std::chrono::milliseconds length);
  QCoro::Task<bool> isOff();
  void clearInbox();
  QCoro::Task<> pass();
  QCoro::Task<> scanBatch(std::vector<std::string> ids);
  QCoro::Task<> scanOne(std::string fileId, std::optional<Bytes> jpeg, std::shared_ptr<int> running,
                        std::shared_ptr<std::exception_ptr> kept);
  QCoro::Task<std::optional<ScanInbox::Item>> nextItem(std::deque<std::string>& queue,
                                                       std::set<std::string>& seen);
  QCoro::Task<> writeShards();
  QCoro::Task<> takeInShards();
  QCoro::Task<std::optional<TakenShard>> takeInShard(std::string key);
  QCoro::Task<> applyTaken(std::vector<TakenShard> taken);
  void readEnded();

  TextScannerParts parts_;
  TextScanStatus status_{TextScanPhase::starting, std::nullopt};
  std::map<uint64_t, std::function<void(const TextScanStatus&)>> listeners_;
  uint64_t nextListener_ = 0;
  bool stopped_ = false;
  RunningWork work_;
  int readSinceShards_ = 0;
  bool manifestWritten_ = false;
  std::optional<int64_t> lastListingMs_;
  std::shared_ptr<WakeSignal> sleep_;
  // A wake while the loop was not asleep (an upload offered during a pass): its next sleep is skipped.
  bool wakePending_ = false;
  std::unique_ptr<OneShotTimer> timer_;
  std::shared_ptr<WakeSignal> readEnded_;
  std::optional<CandidateCursor> cursor_;
  std::set<std::string> skippedFiles_;
  std::set<std::string> skippedShards_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ombrel::search
