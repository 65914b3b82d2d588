#pragma once

// One move run of an engine of this device over the library's stores: it takes the device's move lease
// (waiting for it when asked), runs the move engine pass after pass while work is left, and records when
// the last run ended. `due` tells a background engine whether a run is worth starting. Blocking.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core_base/src/clock.h"
#include "core_storage/src/move/move_engine.h"
#include "features/stores/move/move_ledger.h"
#include "features/sync/leases/engine_lease.h"

namespace ombrel::stores {

inline constexpr const char* kMoveLastRunKey = "stores.moveLastRun";
inline constexpr const char* kMovesPausedKey = "stores.movesPaused";
// A background engine's wait for the lease.
inline constexpr std::chrono::milliseconds kBackgroundLeaseWait{105'000};

// Files (and their bytes) that have work to do now.
struct MoveDue {
  int64_t files = 0;
  int64_t bytes = 0;
  bool operator==(const MoveDue&) const = default;
};

// What a job reads of the library; the stores are read afresh before every pass.
struct MoveJobSource {
  std::function<LibraryStores()> stores;
  std::shared_ptr<sync::db::LibraryDb> db;
  std::shared_ptr<const sync::SodiumSyncCrypto> crypto;
  std::function<std::shared_ptr<sync::OpWriter>()> writer;
  std::string deviceId;
  Clock* clock = nullptr;  // the system clock when none
  std::chrono::milliseconds leaseRetry{10'000};
};

struct MoveRunRequest {
  std::function<bool()> keepGoing;  // none: always
  std::chrono::milliseconds leaseWait{0};
  std::optional<std::string> leaveNowFrom;
  std::function<void(int64_t)> onBytes;  // plain bytes read back
  std::function<void(const storage::MoveProgress&)> onProgress;
  std::function<void(const storage::MoveReport&)> onReport;  // after every pass
};

// The store record's "maxFileBytes" when it is a number above 0.
std::optional<int64_t> maxFileBytesOf(const StoreEntry& entry);
// The engine's view of the open stores, in the library's order.
std::vector<storage::MoveStore> moveStoresOf(const LibraryStores& stores);

class MoveJob {
 public:
  // `name`: "app", "service" or "worker", for the logs.
  MoveJob(MoveJobSource source, std::shared_ptr<MoveLease> lease, std::string name);

  // None when another engine of this device kept the lease; store, crypto and database failures pass on
  // after the lease was given back.
  std::optional<storage::MoveReport> run(const MoveRunRequest& request);
  std::shared_ptr<AppMoveLedger> ledgerOf(const LibraryStores& stores,
                                          std::function<void(int64_t)> onBytes = nullptr) const;

  // None when fewer than two stores, locked, paused, nothing to do, or a complete run ended within the
  // last half hour.
  static std::optional<MoveDue> due(const MoveJobSource& source);

 private:
  MoveJobSource source_;
  std::shared_ptr<MoveLease> lease_;
  std::string name_;
  Clock& clock_;
};

}  // namespace ombrel::stores
