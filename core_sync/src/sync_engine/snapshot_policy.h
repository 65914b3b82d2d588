#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "core_storage/src/common/object_store.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "core_sync/src/sync_engine/snapshot_writer.h"

namespace ombrel::sync {

struct SnapshotPolicyTuning {
  int64_t minOps = 500;
  int64_t staleOps = 50;
  int64_t maxAgeMs = 604'800'000;
  int64_t minIntervalMs = 86'400'000;
  int64_t filesPercent = 5;
};

// Whether enough has changed since the last snapshot to write one now.
bool snapshotDue(db::LibraryDb& db, int64_t nowMs, const SnapshotPolicyTuning& tuning = {});

// Writes a snapshot with the writer's defaults when one is due; true when it wrote. Writer failures
// propagate.
bool maybeWriteSnapshot(db::LibraryDb& db, SnapshotWriter& writer, int64_t nowMs,
                        const SnapshotPolicyTuning& tuning = {});

// Deletes the objects of snapshots older than the `kept` newest stamp groups, those of removed writers,
// and future-stamped ones once `kept` sound groups exist. Answers the number of objects deleted.
int64_t pruneSnapshots(storage::ObjectStore& store, const std::set<std::string>& removedWriters,
                       int64_t serverNow, int kept = kSnapshotsKept);

}  // namespace ombrel::sync
