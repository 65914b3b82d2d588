#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core_base/src/cancel_token.h"
#include "core_base/src/clock.h"
#include "core_crypto/src/guarded_key.h"
#include "core_storage/src/common/object_store.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "core_sync/src/db/restore_queries.h"
#include "core_sync/src/db/tables/files_g.h"
#include "core_sync/src/db/tables/restore_items_g.h"
#include "core_sync/src/db/tables/restore_jobs_g.h"
#include "features/library/originals/original_download.h"
#include "features/restore/engine/restore_folder.h"

namespace ombrel::restore {

// Why a run stopped before its queue was empty; stored by name in restore_jobs.stop_reason.
enum class RestoreStop { target, connection, disk, user };
// Why one item failed; stored by name in restore_items.reason.
enum class RestoreFailure {
  missing,
  access,
  damaged,
  mismatch,
  noKey,
  version,
  network,
  write,
  name,
  unknown
};

const char* restoreStopName(RestoreStop stop);
std::optional<RestoreStop> restoreStopFromName(std::string_view name);
const char* restoreFailureName(RestoreFailure failure);

// The hidden file an item is written to before it takes its name: "." + the id with every character but
// A-Z, a-z, 0-9, "_" and "-" made "_" + ".part".
std::string partName(const std::string& fileId);

// Originals of at least this many bytes are fetched in ranges.
inline constexpr int64_t kRangedRestoreBytes = 33'554'432;
inline constexpr int kRestoreWorkers = 4;
// Originals of at most this many stored bytes are fetched and decrypted in memory and written in one call.
inline constexpr int64_t kInMemoryRestoreBytes = 8'388'608;
// Of those, originals of at most this many stored bytes are read by one GET that a stop does not cut.
inline constexpr int64_t kWholeGetRestoreBytes = 1'048'576;
// Placed files a worker holds before it syncs their folders once and records their rows in one call.
inline constexpr size_t kSettleBatch = 64;
// Small files a worker takes from the queue at once, their names reserved in one call to the index.
inline constexpr size_t kReserveAhead = 8;
// Network failures in a row that end a run.
inline constexpr int kNetworkFailuresToStop = 8;

// The unwrapped key of a file; crypto::CryptoFailure when none opens.
using RestoreFileKeys = std::function<crypto::GuardedKey(const sync::db::FileRow&)>;

// Moments of one item's write, for observers (a crash test kills the process at each).
// `written` comes once the partial file holds every byte, before it is synced and checked; `failed` once
// a file's failure is recorded.
enum class RestoreStep { reserved, downloading, written, placed, sidecar, failed };
using RestoreStepObserver = std::function<void(RestoreStep, const sync::db::RestoreItemRow&)>;

struct RestoreEngineParts {
  sync::db::LibraryDb& db;
  storage::ObjectStore& store;
  RestoreFileKeys fileKeys;
  sync::db::RestoreJobRow job;
  sync::db::RestoreCounts counts;
  // The folder written to; none for a test restore.
  std::optional<std::filesystem::path> target;
  Clock& clock = SystemClock::instance();
  RestoreStepObserver onStep = nullptr;
};

// One run of a restore job: its pending items are fetched, decrypted, checked and placed in the target
// folder (or only checked, in a test), each outcome recorded in its row. Blocking: `run` works on its own
// threads and returns when the queue is empty or the run has stopped. The counters may be read at any time
// from any thread.
class RestoreEngine {
 public:
  explicit RestoreEngine(RestoreEngineParts parts);
  ~RestoreEngine();
  RestoreEngine(const RestoreEngine&) = delete;
  RestoreEngine& operator=(const RestoreEngine&) = delete;

  // Writes the job's end state; throws only when an outcome or the end state cannot be recorded.
  void run();
  // The first reason given wins; none stops without one (the job stays "running").
  void stop(std::optional<RestoreStop> reason);

  int64_t restored() const { return restored_; }
  int64_t there() const { return there_; }
  int64_t failed() const { return failed_; }
  int64_t gone() const { return gone_; }
  int64_t total() const { return total_; }
  int64_t totalBytes() const { return totalBytes_; }
  int64_t doneBytes() const;
  std::optional<RestoreStop> stopReason() const;
  bool stopping() const { return stopSignal_.isCancelled(); }

 private:
  struct Failed {
    RestoreFailure kind;
  };
  struct Halted {};
  struct Place;
  struct Queued {
    sync::db::RestoreItemRow item;
    std::optional<sync::db::FileRow> file;  // none when it is gone from the library
  };
  struct Written;
  // A copy of a file placed so far; `placed` is how this run left it, none for one of an earlier run.
  struct Sibling {
    std::string path;
    std::optional<FileStamp> placed;
  };
  struct Settling;
  struct Spare;
  struct Batch;
  struct Ahead;

  void work();
  std::optional<Queued> next();
  void loadSharedFiles();
  // `reserved`: the name reserved for the item ahead of its turn, if any.
  void restoreItem(const sync::db::RestoreItemRow& item, const std::optional<sync::db::FileRow>& file,
                   Batch& batch, Place* reserved);
  void restoreFile(const sync::db::RestoreItemRow& item, const sync::db::FileRow& file, Batch& batch,
                   Place* reserved);
  void writeFile(const sync::db::RestoreItemRow& item, const sync::db::FileRow& file, Batch& batch,
                 Place* reserved);
  // Takes the next items of the queue, up to kReserveAhead small ones that go alone, and reserves their
  // names together.
  void reserveAhead(Batch& batch);
  std::optional<RestoreFailure> failureFor(const sync::db::RestoreItemRow& item,
                                           const std::exception_ptr& error);
  void placed(const sync::db::RestoreItemRow& item, const sync::db::FileRow& file, Place& at, Batch& batch);
  void makePart(Batch& batch, const Place& at);
  void unwrite(Written& written, const std::exception_ptr& error);
  void settleLater(Batch& batch, const sync::db::RestoreItemRow& item, const char* status, Place& at,
                   bool sidecarMissing);
  void settle(Batch& batch, bool last);
  Place place(const sync::db::RestoreItemRow& item, const sync::db::FileRow& file,
              const std::string& relPath);
  // The first name from the n-th on that holds this file already (`there`) or nothing.
  Place nameFor(const sync::db::RestoreItemRow& item, const sync::db::FileRow& file,
                const std::string& relPath, int64_t& n);
  bool reservedByOther(const sync::db::RestoreItemRow& item, const std::string& relPath);
  bool copyFromSibling(const sync::db::RestoreItemRow& item, const sync::db::FileRow& file, const Place& at);
  bool checkPart(const Place& at, const sync::db::FileRow& file);
  void download(const sync::db::RestoreItemRow& item, const sync::db::FileRow& file, Place& at);
  void fetchInMemory(const sync::db::RestoreItemRow& item, const sync::db::FileRow& file, Place& at,
                     const crypto::GuardedKey& key);
  void fetch(const sync::db::RestoreItemRow& item, const sync::db::FileRow& file, const std::string& partPath,
             const crypto::GuardedKey& key);
  crypto::GuardedKey fileKey(const sync::db::FileRow& file);
  // `keepSpare` false: the swapped-out reservation goes at once, as the next item of the same file in the
  // same folder takes its hidden name.
  void placePart(Place& at, Batch& batch, int64_t owner, bool keepSpare);
  void checkFolder() const;
  void setCaptureTime(const Place& at, const sync::db::FileRow& file);
  bool writeSidecar(const sync::db::RestoreItemRow& item, const Place& at, const sync::db::FileRow& file);
  void verify(const sync::db::RestoreItemRow& item, const sync::db::FileRow& file);
  void finish(const sync::db::RestoreItemRow& item, const char* status, std::optional<std::string> finalPath,
              bool sidecarMissing);
  void fail(const sync::db::RestoreItemRow& item, RestoreFailure kind);
  void cleanUp(const sync::db::RestoreItemRow& item);
  std::optional<RestoreStop> stopReasonFor(const std::exception_ptr& error) const;
  void setInFlight(int64_t itemId, int64_t bytes);
  void dropInFlight(int64_t itemId);
  void haltIfStopping() const;
  void observe(RestoreStep step, const sync::db::RestoreItemRow& item);

  sync::db::LibraryDb& db_;
  storage::ObjectStore& store_;
  RestoreFileKeys fileKeys_;
  sync::db::RestoreJobRow job_;
  Clock& clock_;
  RestoreStepObserver onStep_;
  std::unique_ptr<RestoreFolder> folder_;
  std::exception_ptr folderError_;

  std::atomic<int64_t> restored_, there_, failed_, gone_;
  const int64_t total_;
  const int64_t totalBytes_;
  std::atomic<int64_t> finishedBytes_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<int64_t, int64_t> inFlight_;
  std::optional<RestoreStop> stopReason_;
  CancelToken stopSignal_;
  // The items of a file being written. The first of a file goes alone: the others copy from what it
  // places. Once a copy lies in place they go side by side, unless two share a folder (and so the name of
  // their partial file).
  struct FileHold {
    int holders = 0;
    bool alone = false;
  };
  std::map<std::string, FileHold> fileHolds_;
  // Files with more than one item in the job, and where their copies lie so far.
  std::map<std::string, std::vector<Sibling>> sharedFiles_;
  // Files with two items in one folder, whose partial files would take one name.
  std::set<std::string> sharedInOneFolder_;
  int networkFailuresInRow_ = 0;

  std::mutex nextMutex_;
  std::deque<Queued> buffer_;
  int64_t cursor_ = 0;
  bool drained_ = false;

  library::RangeSlots rangeSlots_;
};

}  // namespace ombrel::restore
