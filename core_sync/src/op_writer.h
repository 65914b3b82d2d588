#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core_base/src/clock.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "core_sync/src/oplog/hlc.h"
#include "core_sync/src/oplog/op.h"
#include "core_sync/src/replicator.h"

namespace ombrel::sync {

// The one way features change a library's replicated state: each op gets the next stamp, is applied to the
// index through the replicator and queued in the outbox, all in one transaction. A failure rolls all of it
// back and reaches the caller. Calls block until the transaction has committed; they must not come from
// the database thread.
class OpWriter {
 public:
  // Folds the index's newest applied stamp into the clock. Throws LibraryLocked without a device id.
  OpWriter(db::LibraryDb& db, Replicator& replicator, HlcClock& clock, std::string deviceId,
           Clock& deviceClock = SystemClock::instance());

  const std::string& deviceId() const { return deviceId_; }

  // Any stamp the op carries is replaced; answers the op as applied and queued. An op handed over (an
  // rvalue, alone or in a list) that nobody else holds is stamped itself, saving a copy; an op still held
  // elsewhere never changes.
  OpPtr write(const OpPtr& op);
  OpPtr write(OpPtr&& op);
  // Nothing at all for an empty list. `alongside`, when given, runs in the same transaction after the ops
  // applied (bookkeeping that must land or fail with them).
  void writeAll(const std::vector<OpPtr>& ops, const std::function<void(db::DbContext&)>& alongside = {});
  void writeAll(std::vector<OpPtr>&& ops, const std::function<void(db::DbContext&)>& alongside = {});

  // Bookkeeping run in an op's transaction, after it applied.
  using Alongside = std::function<void(db::DbContext&)>;
  // Builds the ops inside the transaction that writes them, so that nothing the build read changes before
  // they land; `alongside` runs after them, also when the build gave none.
  void writeBuilt(const std::function<std::vector<OpPtr>(db::DbContext&)>& build,
                  const Alongside& alongside = {});
  OpPtr addFile(const std::string& fileId, const std::string& collectionId, const Json& wrappedFileKey,
                const std::string& sealedMeta, int64_t originalBytes, int64_t thumbSBytes,
                int64_t thumbLBytes, const Alongside& alongside = {});
  OpPtr createCollection(const std::string& collectionId, const Json& wrappedCollectionKey,
                         const std::string& kind, const std::string& sealedName,
                         const std::optional<std::string>& sourceDeviceId = std::nullopt);
  OpPtr addToCollection(const std::string& fileId, const std::string& collectionId,
                        const Json& wrappedFileKey);
  OpPtr setCollectionCover(const std::string& collectionId, const std::string& fileId);
  OpPtr setCollectionPlacement(const std::string& collectionId, const StoreList& storeIds);
  void setFilePlacement(const std::vector<std::string>& fileIds, const StoreList& storeIds);
  OpPtr setLibrarySetting(const std::string& key, const std::string& value);
  // Several settings in one transaction: all of them land or none.
  void setLibrarySettings(const std::vector<std::pair<std::string, std::string>>& settings);
  void markFavorite(const std::string& fileId);
  void setArchived(const std::vector<std::string>& fileIds, bool archived);
  void setHidden(const std::vector<std::string>& fileIds, bool hidden);
  OpPtr createPerson(const std::string& personId, const std::string& sealedName);
  OpPtr renamePerson(const std::string& personId, const std::string& sealedName);
  OpPtr setPersonHidden(const std::string& personId, bool hidden);
  OpPtr setPersonCover(const std::string& personId, const std::string& faceId);
  OpPtr fileStored(const std::string& fileId, const std::string& storeId, bool present);
  // One FileStored op for each pair of file and store, in one transaction.
  void filesStored(const std::vector<std::pair<std::string, std::string>>& fileAndStoreIds, bool present);
  OpPtr fileLeaving(const std::string& fileId, const std::string& storeId, int64_t sinceMs);
  void filesLeaving(const std::vector<std::pair<std::string, std::string>>& fileAndStoreIds);
  // Only the fingerprints whose state changes; un-deleting needs a row.
  void setDeletedContents(const std::vector<std::string>& fingerprints, bool deleted = true);
  // Each file, then the companions of its pair that no other live file of the pair still uses.
  void trashFiles(const std::vector<std::string>& fileIds);
  OpPtr trashFile(const std::string& fileId);
  // Each file, then every companion of its pair.
  OpPtr restoreFile(const std::string& fileId);
  void restoreFiles(const std::vector<std::string>& fileIds);

  // The same as write and writeAll from work that already runs a transaction on the database thread: nested
  // in it, the ops land with its commit or go with its rollback. Never from another thread.
  OpPtr writeWithin(db::DbContext& context, OpPtr op);
  void writeAllWithin(db::DbContext& context, std::vector<OpPtr> ops);
  // With the trash state of files the caller read in this transaction (see Replicator::applyAllKnowing).
  void writeAllWithin(db::DbContext& context, std::vector<OpPtr> ops, KnownTrashStates& known);

 private:
  // Inside a transaction on the database thread.
  // `O` is an op and `Ops` a list of them, taken over when an rvalue.
  template <class O>
  OpPtr writeIn(db::DbContext& context, O&& op);
  template <class Ops>
  void writeAllIn(db::DbContext& context, Ops&& ops,
                  const std::function<void(db::DbContext&)>& alongside = {},
                  KnownTrashStates* known = nullptr);
  void observeNewestApplied(db::DbContext& context);
  // Where an outbox row's two texts lie in a buffer of texts.
  struct OutboxRow {
    size_t at = 0;
    size_t size = 0;
    StampSpan stamp;
  };
  // Appends the op's text to `texts`, and its stamp's text after it unless the op's text holds it.
  static OutboxRow appendOutboxText(const Op& stamped, std::string& texts);
  // Inside a transaction.
  void insertOutbox(db::DbContext& context, std::string_view texts, const OutboxRow& at, int64_t createdMs);
  std::vector<OpPtr> withCompanions(db::DbContext& context, const std::vector<std::string>& fileIds,
                                    bool trash);

  db::LibraryDb& db_;
  Replicator& replicator_;
  HlcClock& clock_;
  std::string deviceId_;
  Clock& deviceClock_;
};

}  // namespace ombrel::sync
