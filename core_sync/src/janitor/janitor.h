#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "core_crypto/src/sodium_sync_crypto.h"
#include "core_storage/src/common/object_store.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "core_sync/src/oplog/snapshot_refs.h"
#include "core_sync/src/sync_engine/snapshot_common.h"

namespace ombrel::sync {

enum class JanitorOutcome {
  disabled,
  throttled,
  tooFewSnapshots,
  snapshotUnreadable,
  behindSnapshot,
  collected
};
const char* janitorOutcomeName(JanitorOutcome outcome);

struct JanitorReport {
  JanitorOutcome outcome = JanitorOutcome::disabled;
  int64_t deleted = 0;
  // "JanitorReport(collected, deleted 3)"
  std::string toString() const;
};

struct JanitorOptions {
  // A batch younger than this by the store's clock is never deleted; 0 switches the test off.
  int64_t minAgeMs = 7'776'000'000;
  int64_t intervalMs = 86'400'000;
  size_t batchSize = 1000;
  std::string opPrefix = "ops/";
};

// False only when kv "janitorEnabled" is "0" or "false".
bool isJanitorEnabled(db::LibraryDb& db);
// Device id -> last_key of every sync_cursors row.
std::map<std::string, std::string> cursorKeys(db::LibraryDb& db);

// Deletes op batches that both of the two newest snapshot generations cover, once this device has applied
// them and they are old enough. At most one run per interval.
class Janitor {
 public:
  Janitor(db::LibraryDb& db, storage::ObjectStore& store, const crypto::SodiumSyncCrypto& crypto,
          std::function<int64_t()> clock, std::function<std::set<std::string>()> removedWriters = {},
          JanitorOptions options = {});

  // The snapshots' own check: the body of a snapshot object that its writer signed, none when refused.
  // Without one every snapshot that opens counts.
  using SnapshotVerifier = std::function<std::optional<Bytes>(const SnapshotRef& ref, ByteView opened)>;
  void setVerifier(SnapshotVerifier verifier) { verifier_ = std::move(verifier); }

  JanitorReport run();
  // Deletes the batches of one device up to `upTo` that are old enough, never its newest; answers how many.
  int64_t deleteCovered(const std::string& device, int64_t upTo, int64_t serverNow);
  // Throws storage::FormatError ("snapshot chunks missing") for a manifest whose chunks are not all there;
  // none for a snapshot the verifier refuses.
  std::optional<CursorMap> cursorsOf(const SnapshotRef& ref);
  // Over the group's snapshots that are not refused; none when all are.
  std::optional<CursorMap> floorOf(const SnapshotGroup& group);

 private:
  db::LibraryDb& db_;
  storage::ObjectStore& store_;
  const crypto::SodiumSyncCrypto& crypto_;
  std::function<int64_t()> clock_;
  std::function<std::set<std::string>()> removedWriters_;
  JanitorOptions options_;
  SnapshotVerifier verifier_;
};

struct MultipartSweepTuning {
  int64_t maxAgeMs = 604'800'000;
  int64_t minAgeMs = 3'600'000;
  int64_t intervalMs = 86'400'000;
};

// Upload ids that the upload queue still holds.
std::set<std::string> multipartIdsInQueue(db::LibraryDb& db);

// Aborts unfinished multipart uploads of originals and links that nobody will complete, at most once per
// interval; answers the number aborted. Store failures end the sweep quietly.
int64_t sweepMultipart(db::LibraryDb& db, storage::ObjectStore& store, int64_t nowMs,
                       const MultipartSweepTuning& tuning = {});

}  // namespace ombrel::sync
