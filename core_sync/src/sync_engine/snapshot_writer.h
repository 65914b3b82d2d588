#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core_sync/src/oplog/op_batch.h"
#include "core_sync/src/sync_engine/snapshot_common.h"

namespace ombrel::sync {

struct SnapshotWriteOptions {
  // Called once after the last chunk, before the manifest, with the count of live files written.
  std::function<void(int64_t)> beforeManifest;
  // The stamp that names the snapshot; by default the newest stamp applied to the index.
  std::optional<Hlc> keyHlc;
  // Called after each chunk is stored with the number stored so far.
  std::function<void(int64_t)> onChunk;
  bool prune = true;
};

struct SnapshotWriteResult {
  int64_t chunks = 0;
  int64_t files = 0;
  std::string key;
};

// Writes the index's synchronised state into the home store as sealed (and, with a key, signed) chunks
// of at most 5000 rows and a manifest that names them.
class SnapshotWriter {
 public:
  struct Hooks {
    // Loads this device's signer and makes sure its key is published; none: objects stay unsigned.
    std::function<std::shared_ptr<const DeviceSigner>()> prepareSigner;
    // Revoked writers other than this device, whose snapshots pruning removes.
    std::function<std::set<std::string>()> removedWriters;
    // The number of chunks written so far, for the round's progress.
    std::function<void(int64_t)> onPartsWritten;
  };

  SnapshotWriter(SnapshotContext context, Hooks hooks = {});

  // Nothing when the index has never applied an operation. Store and crypto failures propagate; pruning's
  // store failures are dropped.
  std::optional<SnapshotWriteResult> write(const SnapshotWriteOptions& options = {});

 private:
  SnapshotContext context_;
  Hooks hooks_;
};

// A family's page queries: its first page, and the page after a key (one parameter per key column); each
// also with a last parameter, the most its first key column may be.
struct SnapshotPageSql {
  std::string first;
  std::string after;
  std::string firstUpTo;
  std::string afterUpTo;
};
SnapshotPageSql snapshotPageSql(const char* table, const std::vector<const char*>& columns,
                                const std::vector<const char*>& keys);

// The row stream of a snapshot: every (family, row object) in format order, read in keyset pages.
void streamSnapshotRows(db::LibraryDb& db, const std::function<void(const char* family, Json row)>& sink);

}  // namespace ombrel::sync
