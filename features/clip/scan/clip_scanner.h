#pragma once

// The content scan: every live photo and video of the unlocked library gets an image vector, here or from
// another device's shard, and this device's vectors go to the bucket as sealed, signed shards. One loop on
// the UI thread; the model runs in its worker, reads and writes on the blocking pool.

#include <qcoro/qcorotask.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/async/orderly_end.h"
#include "core/async/ui_timers.h"
#include "core/container/shared_future.h"
#include "core/container/stream_notifier.h"
#include "core_base/src/bytes.h"
#include "core_storage/src/common/object_store.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "core_sync/src/db/scan_candidates.h"
#include "core_sync/src/oplog/op_batch.h"
#include "core_sync/src/sync_crypto.h"
#include "features/clip/worker/clip_worker.h"
#include "features/library/thumbs/decode_thumb.h"
#include "features/search/scan/scan_shard.h"
#include "features/sync/rules/scan_pace.h"
#include "features/upload/providers/push_pacer.h"

namespace ombrel {

enum class ClipScanPhase { starting, scanning, idle, paused, off, failed };

struct ClipScanStatus {
  ClipScanPhase phase = ClipScanPhase::starting;
  std::optional<std::string> message;
  bool operator==(const ClipScanStatus&) const = default;
};

inline constexpr const char* kClipSearchOnKey = "clipSearch.on";
inline constexpr const char* kClipScanPausedKey = "clipScan.paused";

struct ClipScannerParts {
  std::shared_ptr<sync::db::LibraryDb> db;
  std::shared_ptr<storage::ObjectStore> store;
  std::shared_ptr<const sync::SyncCrypto> crypto;
  // Signs this device's shards; the trust decides whose shards are taken in.
  std::shared_ptr<const sync::DeviceSigner> signer;
  std::shared_ptr<search::ShardTrust> trust;
  std::string deviceId;
  // The name the shards carry for the model build.
  std::string embedder;
  // A file's large thumbnail: none when it does not exist, crypto::CryptoFailure when it does not open.
  // Called on the blocking pool.
  std::function<std::optional<Bytes>(const std::string& fileId)> readThumb;
  // On the blocking pool too; `reuse` is the buffer of a picture embedded before, for the pixels to go into.
  std::function<library::DecodedThumb(ByteView, Bytes reuse)> decode = [](ByteView bytes, Bytes reuse) {
    return library::decodeThumb(bytes, std::nullopt, std::move(reuse));
  };
  // Whether the model's image half is on disk.
  std::function<bool()> hasVision;
  std::function<QCoro::Task<std::shared_ptr<ClipEmbedder>>(int threads)> openEmbedder;
  std::function<std::optional<std::string>()> waitReason = [] { return std::nullopt; };
  // True while the face or the text scan starts or scans.
  std::function<bool()> othersBusy = [] { return false; };
  std::function<ScanPace()> pace = [] { return kMacFullPace(); };
  // None: scan here; an empty text: this device only takes in what others found; other text: pause.
  std::function<std::optional<std::string>()> localHold = [] { return std::nullopt; };
  std::shared_ptr<ScanInbox> inbox;
  UiTimers* timers = &UiTimers::system();
};

class ClipScanner : public std::enable_shared_from_this<ClipScanner> {
 public:
  static std::shared_ptr<ClipScanner> create(ClipScannerParts parts);
  ~ClipScanner();

  void start();
  // Final: the loop ends at its next check, the inbox lets go, the model worker closes without waiting.
  void stop();
  void wake();
  void retry();
  void setPaused(bool paused);
  void recheckShards();

  const ClipScanStatus& status() const { return status_; }
  bool scansHere() const { return scansHere_; }
  int64_t skipped() const { return skipped_; }
  bool running() const { return running_; }
  // The loop and the switch's writes still under way, for the program's end to wait for.
  const RunningWork& work() const { return work_; }
  // Calls `changed` after each change of the status, scansHere or skipped until the handle is dropped.
  StreamHandle watch(std::function<void()> changed);

 private:
  struct Prepared {
    std::string fileId;
    std::optional<library::DecodedThumb> image;
    bool skip = false;
  };

  explicit ClipScanner(ClipScannerParts parts) : parts_(std::move(parts)) {}
  QCoro::Task<> loop();
  QCoro::Task<> cycle();
  QCoro::Task<> batch(std::vector<std::string> ids);
  QCoro::Task<> embed(Prepared item);
  QCoro::Task<> flush();
  QCoro::Task<> intake();
  QCoro::Task<> wait(ClipScanPhase phase, std::optional<std::string> message, std::chrono::milliseconds d);
  QCoro::Task<> sleep(std::chrono::milliseconds d);
  QCoro::Task<std::shared_ptr<ClipEmbedder>> workerFor(int threads);
  QCoro::Task<bool> switchedOn();
  QCoro::Task<> dropDeleted();
  QCoro::Task<> storeRow(const std::string& fileId, std::optional<Bytes> vec, double scale);
  QCoro::Task<Prepared> prepare(std::string fileId, std::optional<Bytes> inboxBytes);
  void closeWorker();
  Bytes takeSpare();
  void keepSpare(Bytes pixels);
  void setStatus(ClipScanPhase phase, std::optional<std::string> message = std::nullopt);
  void setScansHere(bool here);
  void setSkipped(int64_t skipped);
  void clearInbox();
  void changed();

  ClipScannerParts parts_;
  ClipScanStatus status_;
  bool scansHere_ = false;
  int64_t skipped_ = 0;
  bool stopped_ = false;
  bool running_ = false;
  int storedSinceFlush_ = 0;
  bool manifestWritten_ = false;
  std::optional<int64_t> lastIntakeMs_;
  std::unique_ptr<OneShotTimer> sleepTimer_;
  std::optional<SharedFuture<bool>> sleeping_;
  // A wake while the loop was not asleep (an upload offered during a pass): its next sleep is skipped.
  bool wakePending_ = false;
  std::shared_ptr<ClipEmbedder> embedder_;
  int threads_ = 0;
  // Pixel buffers the worker gave back, for the next pictures to be decoded into; held while the worker is.
  std::vector<Bytes> spares_;
  std::set<std::string> unreadableFiles_;
  // Where the candidates' walk stopped after the last batch; before the first, the saved place is read.
  std::optional<sync::db::CandidateCursor> cursor_;
  bool cursorRead_ = false;
  std::set<std::string> unreadableShards_;
  std::vector<std::string> streak_;
  std::vector<std::shared_ptr<std::function<void()>>> listeners_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  RunningWork work_;
};

}  // namespace ombrel
