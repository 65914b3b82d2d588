/*
 * Routes an op to its applier by runtime type and wraps op lists in transactions. apply does the
 * routing alone; applyAndRecord, applyAll and applyAllKnowing add a transaction and raise the
 * newest applied stamp in the kv table within it, so both land or neither does. Ops of a kind the
 * codec does not know are stored whole by applyUnknown. retryUnknownOps later decodes them again
 * and sends those it now recognizes back through apply.
 */
#include "core_sync/src/replicator/replicator.h"

#include "core_storage/src/common/store_errors.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/tables/unknown_ops_g.h"
#include "core_sync/src/replicator/index_rows.h"
#include "core_sync/src/replicator/sealed_metadata.h"

namespace ombrel::sync {
namespace {

using db::DbValue;

// Keys of rows in the kv table. With a changed text the stored value would no longer be found and
// counting would start again from nothing.
constexpr const char* kOpsSinceSnapshot = "opsSinceSnapshot";
constexpr const char* kNewestAppliedHlc = "newestAppliedHlc";

// Null when the op is of another type, so one if statement both tests and converts. A dynamic_cast
// also accepts derived types, so an op type derived from another must be tested before its base.
template <class T>
const T* as(const Op& op) {
  return dynamic_cast<const T*>(&op);
}

// Creating and renaming a person build the same change, so the later stamp of the two decides the
// name, whichever arrives first.
PersonChange named(const std::string& nameSealed, const std::string& hlc) {
  PersonChange change;
  change.nameSealed = nameSealed;
  change.nameHlc = hlc;
  return change;
}

}  // namespace

bool IndexReplicator::apply(db::DbContext& context, const Op& op) {
  const std::string hlc = op.hlc.toString();
  if (auto* o = as<FileAdded>(op)) return applyFileAdded(context, *o);
  if (auto* o = as<FileMetaUpdated>(op)) return applyMetaUpdated(context, *o);
  if (auto* o = as<FilePrivateUpdated>(op)) return applyPrivateFlags(context, *o);
  // Trashing and restoring differ only in the last argument and compete for the same stamp, so the
  // later of the two holds.
  if (auto* o = as<FileTrashed>(op)) return applyTrashState(context, o->fileId, op.hlc, true);
  if (auto* o = as<FileRestored>(op)) return applyTrashState(context, o->fileId, op.hlc, false);
  if (auto* o = as<FileDeleted>(op)) return applyFileDeleted(context, *o);
  if (auto* o = as<FileAddedToCollection>(op))
    return applyMembershipAdded(context, o->fileId, o->collectionId, o->fileKeyByCollectionKey, hlc);
  if (auto* o = as<FileRemovedFromCollection>(op))
    return applyMembershipRemoved(context, o->fileId, o->collectionId, hlc);
  if (auto* o = as<CollectionCreated>(op)) return applyCollectionCreated(context, *o);
  if (auto* o = as<CollectionRenamed>(op)) return applyCollectionRenamed(context, *o);
  if (auto* o = as<CollectionDeleted>(op)) return applyCollectionDeleted(context, *o);
  if (auto* o = as<CollectionMoved>(op)) return applyCollectionMoved(context, *o);
  if (auto* o = as<CollectionCoverSet>(op)) return applyCollectionCover(context, *o);
  if (auto* o = as<LibrarySettingUpdated>(op)) return applyLibrarySetting(context, o->key, o->value, hlc);
  if (auto* o = as<PersonCreated>(op)) return applyPerson(context, o->personId, named(o->name, hlc));
  if (auto* o = as<PersonRenamed>(op)) return applyPerson(context, o->personId, named(o->name, hlc));
  if (auto* o = as<PersonMerged>(op)) {
    PersonChange change;
    change.mergedInto = o->intoPersonId;
    change.mergedHlc = hlc;
    // Only the row of the person merged away is written; it then points to the person it went
    // into.
    return applyPerson(context, o->fromPersonId, change);
  }
  if (auto* o = as<PersonHidden>(op)) {
    PersonChange change;
    change.hidden = o->hidden;
    change.hiddenHlc = hlc;
    return applyPerson(context, o->personId, change);
  }
  if (auto* o = as<PersonCoverSet>(op)) {
    PersonChange change;
    // The op carries an empty face id for "no cover".
    if (!o->faceId.empty()) change.coverFaceId = o->faceId;
    // Stamped even when no face id is set, so that removing a cover counts as a change and beats
    // an older cover.
    change.coverHlc = hlc;
    return applyPerson(context, o->personId, change);
  }
  if (auto* o = as<FaceAssigned>(op)) return applyFaceAssignment(context, o->faceId, o->personId, hlc);
  if (auto* o = as<FaceUnassigned>(op)) return applyFaceAssignment(context, o->faceId, std::nullopt, hlc);
  if (auto* o = as<DeviceRevoked>(op)) {
    db::RevocationNote note;
    note.hlc = hlc;
    // When the op does not name a revoker, the node in its stamp is taken.
    note.revokerId = o->by.value_or(op.hlc.node());
    note.seenSeq = o->seenSeq;
    note.targetId = o->deviceId;
    note.targetKey = o->targetKey;
    note.targetSignedFrom = o->targetSignedFrom;
    note.batchSeq = o->batchSeq;
    return db::recordRevocation(context, db_, note);
  }
  if (auto* o = as<UnknownOp>(op)) return applyUnknown(context, *o);
  // The condition tests whether there is an answer, not what it is: a store op that changed
  // nothing returns its false here, while other ops fall through.
  if (auto stored = applyStoreOp(context, op)) return *stored;
  return false;
}

std::optional<bool> IndexReplicator::applyStoreOp(db::DbContext& context, const Op& op) {
  const std::string hlc = op.hlc.toString();
  if (auto* o = as<FileLeaving>(op)) return applyFileLeaving(context, o->fileId, o->storeId, hlc, o->sinceMs);
  if (auto* o = as<DeletedContentSet>(op))
    return applyDeletedContent(context, o->fingerprint, o->deleted, hlc);
  if (auto* o = as<FilePlacementSet>(op)) return applyPlacement(context, "file", o->fileId, o->stores, hlc);
  if (auto* o = as<CollectionPlacementSet>(op))
    return applyPlacement(context, "collection", o->collectionId, o->stores, hlc);
  if (auto* o = as<FileStored>(op)) return applyFileStored(context, o->fileId, o->storeId, hlc, o->present);
  return std::nullopt;
}

void IndexReplicator::applyAllKnowing(db::DbContext& context, const std::vector<OpPtr>& ops,
                                      KnownTrashStates& known) {
  // Needed before ops.back(), which is undefined on an empty vector.
  if (ops.empty()) return;
  context.transaction([&] {
    for (const auto& op : ops) {
      const auto* trashed = as<FileTrashed>(*op);
      const auto* restored = trashed ? nullptr : as<FileRestored>(*op);
      const std::string* fileId = trashed ? &trashed->fileId : restored ? &restored->fileId : nullptr;
      // Only trash and restore ops are looked up. Other ops, and files absent from the map, get
      // end() and take the normal path through apply. For a known file, a trash stamped 5 and then
      // a restore stamped 8 both skip the row read, the second comparing with the 5 that the first
      // left in the state.
      auto state = fileId ? known.find(*fileId) : known.end();
      if (state == known.end())
        apply(context, *op);
      else
        applyTrashState(context, *fileId, op->hlc, trashed != nullptr, state->second);
    }
    // A count of 0 leaves opsSinceSnapshot alone. Only the last op's stamp is offered, so the list
    // is expected to end with its newest op.
    recordApplied(context, 0, ops.back()->hlc);
  });
}

bool IndexReplicator::applyAndRecord(db::DbContext& context, const OpPtr& op) {
  return context.transaction([&] {
    // If the op throws, the transaction rolls back and its stamp is not recorded as applied.
    bool changed = apply(context, *op);
    recordApplied(context, 0, op->hlc);
    return changed;
  });
}

void IndexReplicator::applyAll(db::DbContext& context, const std::vector<OpPtr>& ops) {
  if (ops.empty()) return;
  context.transaction([&] {
    for (const auto& op : ops)
      apply(context, *op);
    recordApplied(context, 0, ops.back()->hlc);
  });
}

void IndexReplicator::recordApplied(db::DbContext& context, int64_t count, const std::optional<Hlc>& hlc) {
  if (count > 0) {
    auto stored = rows::kvValue(context, kOpsSinceSnapshot);
    // A missing or unreadable counter counts as 0. A stored "41" with a count of 2 becomes "43".
    int64_t before = stored ? db::parseDecimalInt(*stored).value_or(0) : 0;
    rows::putKv(context, kOpsSinceSnapshot, std::to_string(before + count));
  }
  if (hlc) {
    std::string text = hlc->toString();
    auto newest = rows::kvValue(context, kNewestAppliedHlc);
    // Ops can come out of order, so the stamp only moves forward: with 9 stored, an op stamped 7
    // leaves it.
    if (!newest || rows::later(text, *newest)) rows::putKv(context, kNewestAppliedHlc, text);
  }
}

bool IndexReplicator::applyUnknown(db::DbContext& context, const UnknownOp& op) {
  std::string hlc = op.hlc.toString();
  // The stamp identifies a stored op, so the same one arriving again adds no second row.
  if (!context.select("SELECT 1 FROM \"unknown_ops\" WHERE \"hlc\" = ?", {DbValue(hlc)}).empty())
    return false;
  // Keeps the complete op as JSON, because retryUnknownOps has to decode it from this text alone.
  context.execute("INSERT INTO \"unknown_ops\" (\"hlc\", \"type\", \"op_json\") VALUES (?, ?, ?)",
                  {DbValue(hlc), DbValue(op.kind()), DbValue(compactJson(op.raw()))});
  return true;
}

int64_t IndexReplicator::retryUnknownOps() {
  // Read in full by a call of its own, so that each op below can have a separate transaction.
  auto stored = db_.call([&](db::DbContext& context) { return context.selectRows(db_.unknownOps()); });
  int64_t applied = 0;
  for (const auto& row : stored) {
    auto map = decodeJsonMap(row.opJson());
    // Text that does not parse stays in the table and is passed over, as is an op the codec
    // rejects below.
    if (!map) continue;
    OpPtr op;
    try {
      op = OpCodec::decode(*map);
    } catch (const storage::FormatError&) {
      continue;
    }
    // Must stay ahead of the transaction: apply would find this op already stored and do nothing,
    // and the DELETE would then lose it.
    if (as<UnknownOp>(*op)) continue;
    db_.call([&](db::DbContext& context) {
      context.transaction([&] {
        // Applying and deleting share a transaction, so a failure leaves the op stored for another
        // try. The answer is ignored, since an op that lost to a later stamp is finished too.
        apply(context, *op);
        context.execute("DELETE FROM \"unknown_ops\" WHERE \"hlc\" = ?", {DbValue(row.hlc())});
      });
    });
    // Counts ops taken out of the table, including those that changed nothing.
    ++applied;
  }
  return applied;
}

}  // namespace ombrel::sync
