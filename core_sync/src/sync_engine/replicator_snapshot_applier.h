#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core_sync/src/replicator/replicator.h"
#include "core_sync/src/sync_engine/snapshot_reader.h"

namespace ombrel::sync {

// Loads what a snapshot carries besides plain rows through the index replicator, so a loaded row follows
// the same merge rule as an applied op.
class ReplicatorSnapshotApplier final : public SnapshotApplier {
 public:
  ReplicatorSnapshotApplier(db::LibraryDb& db, IndexReplicator& replicator)
      : db_(db), replicator_(replicator) {}

  bool applyStoreOp(db::DbContext& context, const OpPtr& op) override;
  void applyOne(db::DbContext& context, const OpPtr& op,
                const std::optional<std::string>& snapshotWriter) override;
  void applyLibrarySetting(db::DbContext& context, const std::string& key, const std::string& value,
                           const std::string& hlc) override;
  void applyPerson(db::DbContext& context, const SnapshotPerson& person) override;
  void applyFaceAssignment(db::DbContext& context, const std::string& faceId,
                           const std::optional<std::string>& personId, const std::string& hlc) override;
  void openPending(const std::function<void(int64_t opened)>& onOpened) override;

 private:
  db::LibraryDb& db_;
  IndexReplicator& replicator_;
};

}  // namespace ombrel::sync
