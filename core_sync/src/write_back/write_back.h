#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core_base/src/bytes.h"
#include "core_storage/src/common/object_store.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "core_sync/src/history_check/history_check.h"
#include "core_sync/src/oplog/hlc.h"
#include "core_sync/src/oplog/op_batch.h"
#include "core_sync/src/oplog/sodium_sync_crypto.h"
#include "core_sync/src/sync_engine/push_outcome.h"
#include "core_sync/src/sync_engine/snapshot_writer.h"

namespace ombrel::sync {

enum class WriteBackStep {
  pushing,
  readingBucket,
  restoringOwnBatches,
  writingSnapshot,
  writingDeviceRecord
};
enum class WriteBackSkip { behindSnapshot, noHlcAbove };
enum class WriteBackRefusal { nothingHere, pushFailed, libraryChanged };

std::string writeBackSkipName(WriteBackSkip skip);
std::string writeBackRefusalName(WriteBackRefusal refusal);

struct WriteBackProgress {
  WriteBackStep step = WriteBackStep::pushing;
  int64_t done = 0;
  int64_t total = 0;
  bool operator==(const WriteBackProgress&) const = default;
};

struct WriteBackReport {
  int64_t pushed = 0;
  int64_t restored = 0;
  int64_t lost = 0;
  std::optional<std::string> snapshotKey;
  int64_t chunks = 0;
  int64_t files = 0;
  std::optional<WriteBackSkip> skipped;

  std::string toString() const;
};

// A write back that did not run, or stopped; what it wrote before stays.
class WriteBackRefused : public std::runtime_error {
 public:
  explicit WriteBackRefused(WriteBackRefusal refusal)
      : std::runtime_error("WriteBackRefused(" + writeBackRefusalName(refusal) + ")"), refusal_(refusal) {}
  WriteBackRefusal refusal() const { return refusal_; }
  std::string message() const { return what(); }

 private:
  WriteBackRefusal refusal_;
};

// The write back asks for its snapshot as the writer takes requests: with its own key stamp, no pruning,
// a chunk listener and a check before the manifest that may throw to stop it.
using SnapshotWriteRequest = SnapshotWriteOptions;
using SnapshotWritten = SnapshotWriteResult;

// What the write back needs of the engine and the snapshot writer beyond the history check's steps.
class WriteBackHost : public HistoryHost {
 public:
  // The push of the outbox; the round lock is already held.
  virtual PushOutcome push() = 0;
  virtual std::vector<OpPtr> opsOfRows(const std::vector<db::OutboxRow>& rows) = 0;
  // The batch as it is sealed: signed when this device signs from its seq.
  virtual Bytes batchBytes(const OpBatch& batch) = 0;
  virtual void writeHead(int64_t seq) = 0;
  virtual void refreshDeviceRecord(const std::string& name) = 0;
  // None when nothing was written.
  virtual std::optional<SnapshotWritten> writeSnapshot(const SnapshotWriteRequest& request) = 0;
  virtual bool snapshotLoadPending() = 0;
  virtual bool isFreshIndex() = 0;
};

struct WriteBackDeps {
  db::LibraryDb& db;
  storage::ObjectStore& store;
  const SodiumSyncCrypto& crypto;
  std::string deviceId;
  std::function<int64_t()> nowMs;
  WriteBackHost& host;
};

// Puts a complete copy of the library as this device has it into the home store without deleting or
// overwriting anything there.
class WriteBack {
 public:
  static constexpr int64_t kChunkRows = 5000;

  explicit WriteBack(WriteBackDeps deps);

  // Runs under the round lock. Throws WriteBackRefused, store errors and others.
  WriteBackReport writeBack(const std::string& deviceName,
                            const std::function<void(const WriteBackProgress&)>& onProgress);

  // Own seqs at or below it are neither put back nor counted as lost.
  int64_t ownFloor(const std::vector<std::vector<HeadOutcome>>& outcomes) const;
  // (lost, restored)
  std::pair<int64_t, int64_t> restoreOwnBatches(
      int64_t floor, const std::function<void(int64_t done, int64_t total)>& onBatch);
  // True when written; an object already there is left as it is.
  bool putIfAbsent(const std::string& key, ByteView bytes);
  std::optional<Hlc> writeBackKeyHlc();
  int64_t estimateChunks();

 private:
  WriteBackDeps deps_;
};

}  // namespace ombrel::sync
