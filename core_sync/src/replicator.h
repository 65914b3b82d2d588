#pragma once

#include <vector>

#include "core_sync/src/db/database.h"
#include "core_sync/src/oplog/op.h"

namespace ombrel::sync {

// What the op writer needs of the replicator: applying stamped ops to the index inside the caller's
// transaction (in a nested one of its own), raising the kv value "newestAppliedHlc" to the last stamp.
class Replicator {
 public:
  virtual ~Replicator() = default;
  virtual void applyOne(db::DbContext& context, const OpPtr& op) = 0;
  // In list order.
  virtual void applyAll(db::DbContext& context, const std::vector<OpPtr>& ops) = 0;
};

}  // namespace ombrel::sync
