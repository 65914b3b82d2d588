#pragma once

// The space freeing engine: decides file by file whether a local original is safely in the library (a
// complete, live, pushed library file with exactly this content whose stored original has the recorded
// size and reads back whole), and only then moves the local copy to the Trash, recording where it went.
// Blocking and Qt-free: a run's workers are threads of its own; callers run the engine off the UI thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "core_base/src/clock.h"
#include "core_storage/src/common/object_store.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "core_sync/src/oplog/sodium_sync_crypto.h"
#include "features/cleanup/engine/free_records.h"
#include "features/cleanup/engine/free_rules.h"

namespace ombrel::cleanup {

// What one move to the Trash did.
struct Trashed {
  std::optional<std::string> path;  // where the item lies in the Trash, as the host told
  bool confirmed = false;           // the host saw it there
  bool operator==(const Trashed&) const = default;
};
struct TrashRefused {
  std::string code;
  bool operator==(const TrashRefused&) const = default;
};
using TrashResult = std::variant<Trashed, TrashRefused>;

// The desktop Trash as the engine sees it; blocking, callable from any thread.
class LocalTrash {
 public:
  virtual ~LocalTrash() = default;
  // `root`: the folder the file must lie inside; the Trash refuses a path outside it.
  virtual TrashResult trash(const std::string& path, const std::string& root) = 0;
  virtual bool canWrite(const std::string& path) = 0;
};

// Must pass before anything moves: none, or the refusal as a sentence for the user. Blocking.
class SyncGate {
 public:
  virtual ~SyncGate() = default;
  virtual std::optional<std::string> check() = 0;
};

struct FreeOutcome {
  FreeItem item;
  std::optional<FreeReason> reason;  // none: passed (and, in a moving run, moved and confirmed)
  bool moved = false;
  std::optional<std::string> trashPath;
  std::optional<std::string> detail;  // the Trash's refusal code, or the phone's word
  std::optional<std::string> hash;
  std::optional<std::string> fileId;
  std::optional<int64_t> verifiedMs;
  bool verifiedEarlier = false;
  std::vector<std::string> failedFileIds;
};

struct FreeRunResult {
  std::vector<FreeOutcome> outcomes;
  std::optional<std::string> stopMessage;
};

struct FreeProgress {
  int64_t done = 0;
  int64_t total = 0;
  int64_t bytesDone = 0;
  int64_t bytesTotal = 0;
  int64_t refused = 0;
  int64_t moved = 0;
  int64_t movedBytes = 0;
  std::optional<std::string> current;
  bool operator==(const FreeProgress&) const = default;
};

struct RemovedFacts {
  FreeFacts facts;
  bool liveCopy = false;
};

struct FreeSurvey {
  std::vector<FreeItem> items;
  std::vector<FreedRecord> freed;
};

using ShouldStop = std::function<bool()>;
// Called from the run's threads, never two at once.
using OnProgress = std::function<void(const FreeProgress&)>;

inline constexpr int64_t kGateIntervalMs = 300'000;
inline constexpr int kBucketFailureLimit = 8;
inline constexpr int64_t kProgressGapMs = 200;
// A read-back whose bytes stop arriving for this long fails as an unreachable bucket.
inline constexpr int64_t kReadBackIdleMs = 120'000;

inline const std::string kBucketStoppedText =
    "The bucket stopped answering, so the run ended here. Nothing else was moved. Check the connection and "
    "go "
    "on.";
inline const std::string kGateFailedText = "Sync could not be checked, so no file moves.";

// One item as a run works on it (defined with the run).
struct RunItem;

struct FreeEngineParts {
  std::shared_ptr<sync::db::LibraryDb> db;
  // The store reads of originals go to: the stores that hold a file answer for it.
  std::shared_ptr<storage::ObjectStore> store;
  std::shared_ptr<const sync::SodiumSyncCrypto> crypto;
  std::shared_ptr<LocalTrash> trash;
  std::shared_ptr<SyncGate> gate;
  std::shared_ptr<const library::LocalItems> local;  // FolderFiles when none
  const Clock* clock = nullptr;                      // the system clock when none
  int concurrency = 6;
  int64_t readBackIdleMs = kReadBackIdleMs;
};

class FreeSpaceEngine {
 public:
  explicit FreeSpaceEngine(FreeEngineParts parts);
  ~FreeSpaceEngine();

  const FreeEngineParts& parts() const { return parts_; }
  const library::LocalItems& local() const { return *parts_.local; }
  int64_t nowMs() const { return parts_.clock->nowMs(); }

  // Read-only views of the index and the folder; they never write but for stale move records.
  FreeSurvey survey(const std::string& folder) const;
  std::vector<FreeItem> listBackedUp() const;
  std::vector<FreeItem> listRemoved() const;
  // The freedFile: records whose path `keep` accepts; a path in `present` is back: its record is
  // deleted when it is still marked moving, and never listed. Sorted by path.
  std::vector<FreedRecord> freedRecords(const std::function<bool(const std::string&)>& keep,
                                        const std::set<std::string>& present) const;

  // Runs: one outcome per item, in item order.
  FreeRunResult checkFolder(const std::vector<FreeItem>& items, const std::string& root,
                            const ShouldStop& shouldStop, const OnProgress& onProgress = nullptr) const;
  FreeRunResult moveFolder(const std::vector<FreeItem>& items, const std::string& root,
                           const ShouldStop& shouldStop, const OnProgress& onProgress = nullptr) const;
  FreeRunResult checkContent(const std::vector<FreeItem>& items, const ShouldStop& shouldStop,
                             const OnProgress& onProgress = nullptr) const;
  FreeRunResult moveContent(const std::vector<FreeItem>& items, const ShouldStop& shouldStop,
                            const OnProgress& onProgress = nullptr) const;
  FreeRunResult checkRemoved(const std::vector<FreeItem>& items, const ShouldStop& shouldStop,
                             const OnProgress& onProgress = nullptr) const;
  FreeRunResult moveRemoved(const std::vector<FreeItem>& items, const ShouldStop& shouldStop,
                            const OnProgress& onProgress = nullptr) const;

  // The gate's answer; a failing gate refuses with kGateFailedText.
  std::optional<std::string> askGate() const;

  // Index reads the runs and the phone cleanup share.
  std::vector<FreeFacts> freeFacts(const std::optional<std::string>& sourceId = std::nullopt) const;
  // Only the rows that can be a file the library trashed or deleted: one with its backed-up record, its
  // file row, and a deletion, a trashing or a pair role (whose state its partners decide); each with its
  // live copy, as liveCopies tells it.
  std::vector<RemovedFacts> removedFacts() const;
  std::map<std::string, std::vector<FreeFacts>> pairPrimaries(
      const std::optional<std::string>& pairId = std::nullopt) const;
  std::vector<FreeFacts> pairPartners(const FreeFacts& facts) const;
  std::set<std::string> unpushedFileIds() const;
  bool hasUnpushedOp(const std::string& fileId) const;
  bool hasLiveCopy(const FreeFacts& facts) const;
  // For each, whether another file of the library, neither deleted nor trashed, holds its content.
  std::vector<bool> liveCopies(const std::vector<const FreeFacts*>& all) const;
  ContentDecision decideContent(const std::string& path, const std::string& hash) const;
  // The library files to bring back out of the trash for these contents: every file that holds one of
  // them and is not deleted for good, and, for the second half of a pair, the pair's first half too.
  std::set<std::string> filesToRestore(const std::vector<std::string>& hashes) const;
  // The removed-file decision on the current facts; a reason refuses. Gives the facts.
  std::optional<FreeFacts> recheckRemoved(const FreeItem& item,
                                          const std::optional<std::string>& hashNow) const;

  class Run;

 private:
  using Step = std::function<FreeOutcome(RunItem&)>;
  FreeRunResult runChecked(const std::vector<FreeItem>& items, const std::string& root,
                           const ShouldStop& shouldStop, const OnProgress& onProgress,
                           const Step& step) const;
  FreeRunResult moveRun(const std::vector<FreeItem>& items, const std::string& root,
                        const ShouldStop& shouldStop, const OnProgress& onProgress, const Step& step) const;
  std::vector<FreeFacts> factsWhere(const std::string& sql, const std::vector<sync::db::DbValue>& args) const;

  FreeEngineParts parts_;
};

// The file ids a verified record is kept under, and the path a move record is kept under.
std::string freeVerifiedKey(const std::string& fileId);
std::string freedFileKey(const std::string& path);

}  // namespace ombrel::cleanup
