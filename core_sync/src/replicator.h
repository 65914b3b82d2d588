#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "core_sync/src/db/database.h"
#include "core_sync/src/oplog/op.h"
#include "core_sync/src/oplog/op_batch.h"

namespace ombrel::sync {

// A file's trash state as a caller read it inside the open transaction, so that trashing or restoring it
// need not read its row again (a batch of thousands did each row twice).
struct KnownTrashState {
  bool deleted = false;
  std::string trashHlc;
};
// By file id.
using KnownTrashStates = std::unordered_map<std::string, KnownTrashState>;

// What the op writer needs of the replicator: applying stamped ops to the index inside the caller's
// transaction (in a nested one of its own), raising the kv value "newestAppliedHlc" to the last stamp.
class Replicator {
 public:
  virtual ~Replicator() = default;
  virtual void applyOne(db::DbContext& context, const OpPtr& op) = 0;
  // In list order.
  virtual void applyAll(db::DbContext& context, const std::vector<OpPtr>& ops) = 0;
  // As applyAll; a trash or restore op of a file in `known` takes its state from there and leaves the new
  // one there. A replicator that reads every row anyway may ignore `known`.
  virtual void applyAllKnowing(db::DbContext& context, const std::vector<OpPtr>& ops,
                               KnownTrashStates& known) {
    (void)known;
    applyAll(context, ops);
  }
};

// What the pull needs of the replicator: a verified batch applied in one transaction with its cursor and
// counters (answering the ops that changed the index), and the sealed values opened once keys allow.
class BatchReplicator {
 public:
  virtual ~BatchReplicator() = default;
  virtual int64_t applyBatch(const OpBatch& batch, const std::string& objectKey) = 0;
  virtual int64_t openPending() = 0;
};

}  // namespace ombrel::sync
