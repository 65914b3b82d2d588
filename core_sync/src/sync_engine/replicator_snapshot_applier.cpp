/*
 * Passes what a snapshot carries on to the index replicator, inside the caller's database context.
 * Revocations are the exception: when the snapshot's writer is known they are recorded here, since
 * their source is the snapshot and not a batch.
 */
#include "core_sync/src/sync_engine/replicator_snapshot_applier.h"

#include "core_sync/src/db/queries.h"
#include "core_sync/src/oplog/revocations.h"

namespace ombrel::sync {

bool ReplicatorSnapshotApplier::applyStoreOp(db::DbContext& context, const OpPtr& op) {
  // Whether the row changed does not matter here; only whether the op was one of these kinds.
  return replicator_.applyStoreOp(context, *op).has_value();
}

// Without a writer, a revocation takes the same path as any other op. With one, the revocation and
// the note that its `hlc` was applied are stored in one transaction, so neither can be kept
// without the other.
void ReplicatorSnapshotApplier::applyOne(db::DbContext& context, const OpPtr& op,
                                         const std::optional<std::string>& snapshotWriter) {
  auto* revoked = dynamic_cast<const DeviceRevoked*>(op.get());
  if (!revoked || !snapshotWriter) {
    replicator_.applyAndRecord(context, op);
    return;
  }
  // The revoker is the one the verified snapshot names, never what the op alone claims.
  context.transaction([&] {
    db::recordRevocation(context, db_, revocationFromSnapshot(*revoked, *snapshotWriter));
    replicator_.recordApplied(context, 0, op->hlc);
  });
}

void ReplicatorSnapshotApplier::applyLibrarySetting(db::DbContext& context, const std::string& key,
                                                    const std::string& value, const std::string& hlc) {
  replicator_.applyLibrarySetting(context, key, value, hlc);
}

// Each value travels with its own clock: name, hidden flag, merge target and cover face are
// separate pairs. Mixing up two clocks would date one field by another's change.
void ReplicatorSnapshotApplier::applyPerson(db::DbContext& context, const SnapshotPerson& person) {
  PersonChange change;
  change.nameSealed = person.nameSealed;
  change.nameHlc = person.nameHlc;
  change.hidden = person.hidden;
  change.hiddenHlc = person.hiddenHlc;
  change.mergedInto = person.mergedInto;
  change.mergedHlc = person.mergedHlc;
  change.coverFaceId = person.coverFaceId;
  change.coverHlc = person.coverHlc;
  replicator_.applyPerson(context, person.id, change);
}

void ReplicatorSnapshotApplier::applyFaceAssignment(db::DbContext& context, const std::string& faceId,
                                                    const std::optional<std::string>& personId,
                                                    const std::string& hlc) {
  replicator_.applyFaceAssignment(context, faceId, personId, hlc);
}

void ReplicatorSnapshotApplier::openPending(const std::function<void(int64_t opened)>& onOpened) {
  replicator_.openPending(onOpened);
}

}  // namespace ombrel::sync
