#pragma once

// Makes the stores follow the placement rules: copies originals into the stores that should hold them
// (each copy read back before it counts), marks copies in stores that no longer should as leaving and
// deletes them after their rest (at once in the store being emptied), never the last good copy, and
// deletes the copies of deleted files. One run takes the library's move lease in its home store, works
// through the ledger's items with a few workers for at most half an hour, and reports. Blocking.

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core_base/src/clock.h"
#include "core_storage/src/common/object_store.h"
#include "core_storage/src/common/store_errors.h"
#include "core_storage/src/move/move_item.h"
#include "core_storage/src/move/move_ledger.h"

namespace ombrel::storage {

inline constexpr const char* kMoveLeaseKey = "_mirror/moves";

struct MoveStore {
  std::string id;
  std::shared_ptr<ObjectStore> store;
  std::optional<int64_t> maxFileBytes;  // the largest file it may keep
};

enum class MoveOutcome { busy, complete, partial, failed };
// "busy", "complete", "partial", "failed".
const char* nameOf(MoveOutcome outcome);

struct MoveProgress {
  int64_t files = 0;
  int64_t bytes = 0;
  int64_t doneFiles = 0;
  int64_t doneBytes = 0;
  bool operator==(const MoveProgress&) const = default;
};

struct StoreShortfall {
  std::optional<int64_t> freeBytes;
  int64_t neededBytes = 0;
  bool operator==(const StoreShortfall&) const = default;
};

struct MoveReport {
  MoveOutcome outcome = MoveOutcome::busy;
  int64_t copied = 0;
  int64_t removed = 0;
  int64_t beganToWait = 0;
  int64_t leftFiles = 0;
  int64_t leftBytes = 0;
  std::map<std::string, StoreShortfall> shortfalls;
  std::set<std::string> lost;
  std::set<std::string> refused;
  int64_t failedChecks = 0;
  std::map<std::string, int64_t> tooLarge;
  std::optional<std::string> lastError;
};

struct MoveEngineParts {
  std::shared_ptr<ObjectStore> leaseStore;  // the home store
  std::vector<MoveStore> stores;            // in the order every choice among stores follows
  std::shared_ptr<MoveLedger> ledger;
  std::string holder;                       // this device in the lease
  std::optional<std::string> leaveNowFrom;  // the store being emptied: its copies skip the rest
  std::function<bool()> keepGoing;          // true while the run may go on; none: always
  // Called from the workers' threads, one call at a time.
  std::function<void(const MoveProgress&)> onProgress;
  std::function<void(int64_t)> onBytes;  // byte deltas of copies under way
  int workers = 3;
  int64_t restMs = kLeavingRestMs;
  int64_t headroomBytes = 67'108'864;  // kept free in every target
  int64_t leaseLifetimeMs = 600'000;
  std::chrono::milliseconds renewal{120'000};
  int64_t runBudgetMs = 1'800'000;
  Clock* clock = nullptr;  // the system clock when none
};

class MoveEngine {
 public:
  explicit MoveEngine(MoveEngineParts parts);
  // Errors other than store errors of single files end the run with that error, after the lease was
  // given back.
  MoveReport run();

 private:
  enum class Placed { checked, adopted, none };
  struct Budget {
    std::optional<int64_t> bytes;
  };

  void work();
  void place(const MoveItem& item);
  void placeGone(const MoveItem& item);
  void placeLive(const MoveItem& item);
  Placed copyTo(const MoveItem& item, const MoveStore& target);
  // Verifies the copy; store errors are noted and count as none.
  std::optional<bool> tryVerify(const MoveItem& item, const MoveStore& store);

  int64_t now() const;
  bool going();
  std::vector<const MoveStore*> ordered(const std::set<std::string>& ids) const;
  std::string note(const std::exception& error);
  void lose(const std::string& storeId, const std::exception& error);
  bool isLost(const std::string& storeId);
  void release(const std::string& storeId, int64_t bytes);
  void shortOf(const std::string& storeId, int64_t bytes);
  // Takes the bytes from the target's budget; false when they do not fit.
  bool reserve(const std::string& storeId, int64_t bytes);
  void report();
  template <class F>
  auto locked(F&& f) {
    std::lock_guard lock(mutex_);
    return f();
  }

  MoveEngineParts parts_;
  Clock& clock_;
  std::map<std::string, const MoveStore*> storesById_;
  std::map<std::string, size_t> storeOrder_;

  std::mutex callbackMutex_;  // the caller's callbacks run one at a time
  std::mutex mutex_;          // guards everything below
  std::vector<MoveItem> queue_;
  size_t cursor_ = 0;
  std::set<std::string> lost_, refused_, full_;
  std::map<std::string, Budget> budget_;
  std::map<std::string, std::pair<int64_t, int64_t>> shortfall_;  // bytes, files
  std::map<std::string, int64_t> tooLarge_;
  int64_t copied_ = 0, removed_ = 0, beganToWait_ = 0, failedChecks_ = 0;
  int consecutiveFailures_ = 0;
  bool failed_ = false;
  bool leaseLost_ = false;
  int64_t doneFiles_ = 0, doneBytes_ = 0, totalBytes_ = 0;
  int64_t deadline_ = 0;
  std::optional<std::string> lastError_;
  std::exception_ptr workerError_;
};

}  // namespace ombrel::storage
