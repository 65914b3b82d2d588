#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core_sync/src/db/database.h"
#include "core_sync/src/oplog/op.h"

namespace ombrel::sync {

struct OpBatch;

// The one writer of the replicated state of the index. The op writer applies its own ops inside its
// transaction; the sync engine applies other devices' verified batches and opens what is still sealed.
class Replicator {
 public:
  virtual ~Replicator() = default;
  // In a nested transaction of the caller's: applies the op and raises the kv value "newestAppliedHlc" to
  // its stamp. True when a replicated value changed.
  virtual bool applyOne(db::DbContext& context, const OpPtr& op) = 0;
  // In list order, in one nested transaction; nothing at all for an empty list.
  virtual void applyAll(db::DbContext& context, const std::vector<OpPtr>& ops) = 0;
  // Applies a verified batch read from `objectKey` ("ops/<device>/<seq>") together with that device's sync
  // cursor and the kv counters, in one transaction of its own: all of it or nothing. Answers the number of
  // ops that changed the index. Must not be called from the database thread.
  virtual int64_t applyBatch(const OpBatch& batch, const std::string& objectKey) = 0;
  // Applies stored ops whose kind has become known and opens sealed metadata and album names whose keys
  // have arrived; `onOpened` gets the running count of opened files after each page that opened some.
  // Answers how many ops, metas and names were applied or opened. Must not be called from the database
  // thread.
  virtual int64_t openPending(const std::function<void(int64_t)>& onOpened = {}) = 0;
};

}  // namespace ombrel::sync
