#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core_sync/src/db/library_db_fwd.h"
#include "core_sync/src/oplog/hlc.h"
#include "core_sync/src/oplog/op.h"
#include "core_sync/src/oplog/sodium_sync_crypto.h"
#include "core_sync/src/replicator.h"
#include "core_sync/src/replicator/sealed_metadata.h"

namespace ombrel::sync {

struct OpBatch;

// The groups of one person that an op or a snapshot row sets; a group is taken when its stamp is given
// and sorts after the stored one. Absent values of a taken group are written as empty / null / false.
struct PersonChange {
  std::optional<std::string> nameSealed;
  std::optional<std::string> nameHlc;
  bool hidden = false;
  std::optional<std::string> hiddenHlc;
  std::optional<std::string> mergedInto;
  std::optional<std::string> mergedHlc;
  std::optional<std::string> coverFaceId;
  std::optional<std::string> coverHlc;
};

// Where one page of sealed metadata ended: the file id to continue after (none when it was the last
// page) and how many files it opened.
struct MetaPage {
  std::optional<std::string> last;
  int64_t opened = 0;
};

// The replicator of the local index: every op reaches the index through it, own or pulled, and every
// value it writes follows last-writer-wins on stamp texts, so indexes that applied the same ops hold the
// same replicated values whatever the order. Holds the index and the library's sync crypto, owns neither.
//
// Functions that take a DbContext run on the database thread inside the caller's transaction; appliers
// answer true exactly when they changed a replicated value. Database errors are not caught: they roll
// back the caller's transaction.
class IndexReplicator final : public Replicator, public BatchReplicator {
 public:
  IndexReplicator(db::LibraryDb& db, const SodiumSyncCrypto& crypto) : db_(db), crypto_(crypto) {}

  // In a nested transaction of the caller's: the op, then "newestAppliedHlc" raised to its stamp.
  void applyOne(db::DbContext& context, const OpPtr& op) override { applyAndRecord(context, op); }
  // In list order in one nested transaction, the newest stamp taken from the last op; nothing for none.
  void applyAll(db::DbContext& context, const std::vector<OpPtr>& ops) override;
  void applyAllKnowing(db::DbContext& context, const std::vector<OpPtr>& ops,
                       KnownTrashStates& known) override;
  // As applyOne, answering whether a replicated value changed.
  bool applyAndRecord(db::DbContext& context, const OpPtr& op);

  // The sync engine's entry for a verified batch read from `objectKey` ("ops/<device>/<seq>"): the batch,
  // that device's sync cursor and the kv counters land in one transaction of its own, or none of it.
  // Answers the number of ops that changed the index. Not from the database thread.
  int64_t applyBatch(const OpBatch& batch, const std::string& objectKey) override;
  // Applies stored ops whose kind this version knows, then opens sealed metadata (pages of 200 files, one
  // transaction each; `onOpened` gets the running count after each page that opened some) and album
  // names. Answers how many ops, metas and names were applied or opened. Not from the database thread.
  int64_t openPending(const std::function<void(int64_t)>& onOpened);
  int64_t openPending() override { return openPending({}); }

  // By kind, with no transaction and no counters of its own.
  bool apply(db::DbContext& context, const Op& op);
  // The answer of the five store and placement kinds' appliers; nothing (and no change) for any other op.
  std::optional<bool> applyStoreOp(db::DbContext& context, const Op& op);
  // The batch apply inside a transaction of the caller's (nested in its own).
  int64_t applyBatch(db::DbContext& context, const OpBatch& batch, const std::string& objectKey);
  // Adds `count` to "opsSinceSnapshot" and raises "newestAppliedHlc" to `hlc`.
  void recordApplied(db::DbContext& context, int64_t count, const std::optional<Hlc>& hlc);
  // Applies the stored ops of unknown kinds that this version knows, one transaction each.
  int64_t retryUnknownOps();
  bool applyUnknown(db::DbContext& context, const UnknownOp& op);

  // Files.
  bool applyFileAdded(db::DbContext& context, const FileAdded& op);
  bool applyMetaUpdated(db::DbContext& context, const FileMetaUpdated& op);
  bool applyPrivateFlags(db::DbContext& context, const FilePrivateUpdated& op);
  bool applyTrashState(db::DbContext& context, const std::string& fileId, const Hlc& hlc, bool trashed);
  // From a state read before, which it updates when the op applies.
  bool applyTrashState(db::DbContext& context, const std::string& fileId, const Hlc& hlc, bool trashed,
                       KnownTrashState& state);
  bool applyFileDeleted(db::DbContext& context, const FileDeleted& op);

  // Collections and memberships.
  bool applyCollectionCreated(db::DbContext& context, const CollectionCreated& op);
  bool applyCollectionRenamed(db::DbContext& context, const CollectionRenamed& op);
  bool applyCollectionDeleted(db::DbContext& context, const CollectionDeleted& op);
  bool applyCollectionMoved(db::DbContext& context, const CollectionMoved& op);
  bool applyCollectionCover(db::DbContext& context, const CollectionCoverSet& op);
  bool applyMembershipAdded(db::DbContext& context, const std::string& fileId,
                            const std::string& collectionId, const Json& wrappedFileKey,
                            const std::string& hlcText);
  bool applyMembershipRemoved(db::DbContext& context, const std::string& fileId,
                              const std::string& collectionId, const std::string& hlcText);

  // People, settings, placement and stores; snapshot loading calls the first three with row values.
  bool applyPerson(db::DbContext& context, const std::string& id, const PersonChange& change);
  bool applyFaceAssignment(db::DbContext& context, const std::string& faceId,
                           const std::optional<std::string>& personId, const std::string& hlcText);
  bool applyLibrarySetting(db::DbContext& context, const std::string& key, const std::string& value,
                           const std::string& hlcText);
  bool applyPlacement(db::DbContext& context, const std::string& scope, const std::string& targetId,
                      const StoreList& stores, const std::string& hlcText);
  bool applyFileStored(db::DbContext& context, const std::string& fileId, const std::string& storeId,
                       const std::string& hlcText, bool present);
  bool applyDeletedContent(db::DbContext& context, const std::string& fingerprint, bool deleted,
                           const std::string& hlcText);
  bool applyFileLeaving(db::DbContext& context, const std::string& fileId, const std::string& storeId,
                        const std::string& hlcText, const std::optional<int64_t>& sinceMs);

  // Sealed metadata and album names: what cannot be opened yet stays sealed, silently.
  bool openMeta(db::DbContext& context, const std::string& fileId);
  bool openCollectionName(db::DbContext& context, const std::string& collectionId);
  MetaPage openMetaPage(db::DbContext& context, const std::optional<std::string>& after);

 private:
  // The columns opened from a file's sealed meta through its memberships, the primary collection's first;
  // nothing when none opens.
  std::optional<db::ColumnMap> pendingMetaColumns(const db::FileRow& file,
                                                  const std::vector<db::FileCollectionRow>& memberships,
                                                  const std::map<std::string, db::CollectionRow>& collections,
                                                  MetaKeys& keys);

  db::LibraryDb& db_;
  const SodiumSyncCrypto& crypto_;
};

}  // namespace ombrel::sync
