#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core_base/src/json.h"
#include "core_storage/src/common/object_store.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "core_sync/src/history_check/health_findings.h"
#include "core_sync/src/oplog/snapshot_refs.h"
#include "core_sync/src/oplog/sodium_sync_crypto.h"

namespace ombrel::sync {

enum class SnapshotState { none, fine, unreadable, incomplete, chunkUnreadable };

struct DeviceHistory {
  std::string deviceId;
  bool isSelf = false;
  int64_t missing = 0;
  int64_t stranded = 0;
  int64_t unreadable = 0;
  int64_t readable = 0;
  bool heldHere = false;
  bool operator==(const DeviceHistory&) const = default;
};

struct HistoryReport {
  SnapshotState snapshot = SnapshotState::none;
  int64_t chunksRead = 0;
  std::vector<DeviceHistory> devices;  // by device id
  bool behind = false;
  int64_t bytesRead = 0;

  bool snapshotBroken() const;
  bool writeBackHelps() const;
  int64_t batchesRead() const;
  std::vector<HealthFinding> findings() const;
};

// An earlier bucket check with its history part taken from a new report.
HealthResult refreshHistoryFindings(const HealthResult& earlier, const HistoryReport& report);

// A snapshot reference with its manifest as the snapshot reader gives it, and the manifest's cursors.
struct HistoryHead {
  SnapshotRef ref;
  Json manifest;
  CursorMap cursors;  // the manifest's cursors that are batch keys of their own devices
};

struct HeadOutcome {
  SnapshotRef ref;
  std::optional<HistoryHead> head;
  bool failed = false;
};

using ByteListener = std::function<void(int64_t)>;
// A number from 0 to bound - 1.
using RandomBelow = std::function<int64_t(int64_t bound)>;

// The steps of the engine and the snapshot reader that the history check leans on.
class HistoryHost {
 public:
  virtual ~HistoryHost() = default;
  virtual void underRoundLock(const std::function<void()>& body) = 0;
  virtual void recordIdentity() = 0;
  virtual bool hasSigning() const = 0;
  // Revoked writers other than this device.
  virtual std::set<std::string> removedWriters() = 0;
  // Highest seq this device is known to have pushed.
  virtual int64_t lastOwnSeq() = 0;
  // None for a missing manifest, a revoked author or fewer chunks stored than named; other errors for a
  // head that cannot be read.
  virtual std::optional<HistoryHead> readHistoryHead(const SnapshotRef& ref, const ByteListener& onBytes) = 0;
  // One opened, checked and parsed object of the snapshot `ref` names.
  virtual Json readSnapshotObject(const std::string& key, const SnapshotRef& ref,
                                  const ByteListener& onBytes) = 0;
  virtual std::vector<std::string> listAllPrefixes(const std::string& prefix) = 0;
};

struct HistoryDeps {
  db::LibraryDb& db;
  storage::ObjectStore& store;
  const SodiumSyncCrypto& crypto;
  std::string deviceId;
  HistoryHost& host;
};

// Reads of the bucket that stop at store errors: each head of each group, newest group first.
std::vector<std::vector<HeadOutcome>> readHeads(HistoryHost& host, const std::vector<SnapshotGroup>& groups,
                                                const ByteListener& onBytes);
// True when a head read knows a device's batch past this device's cursor for it.
bool behindSnapshot(const std::vector<std::vector<HeadOutcome>>& outcomes,
                    const std::map<std::string, int64_t>& cursors);
// Device id → seq of every sync cursor that is a batch key of that same device.
std::map<std::string, int64_t> localCursors(db::LibraryDb& db);
// The distinct batch seqs above 0 still held in the outbox, ascending.
std::vector<int64_t> pushedSeqs(db::LibraryDb& db);

// Compares the library's history in the home store with what this device knows, reading a bounded
// sample. Changes nothing.
class HistoryCheck {
 public:
  // Batches sampled per check, by listed size.
  static constexpr int64_t kBatchBudget = 16'777'216;
  static constexpr int kParallelReads = 4;

  explicit HistoryCheck(HistoryDeps deps);

  HistoryReport checkHistory(RandomBelow random = nullptr,
                             const std::function<void(int64_t done, int64_t total)>& onBatches = nullptr);
  // Missing objects and batches that do not open or parse are unreadable; other store errors propagate.
  bool batchReadable(const std::string& deviceId, int64_t seq, const ByteListener& onBytes);

 private:
  HistoryDeps deps_;
};

}  // namespace ombrel::sync
