/*
 * Wires an index, its replicators, the op writer and the folder writers into one struct that a
 * test can drive directly. Writes pass from the writer through a replicator that can be told to
 * fail, then on to the real one. Key requests from the mover pass through a counter in the same
 * way. The members hold references to one another, so their order of declaration is also the order
 * in which they must be built.
 */
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core_crypto/src/library_keys.h"
#include "core_sync/src/op_writer.h"
#include "core_sync/src/oplog/sodium_sync_crypto.h"
#include "core_sync/src/replicator/replicator.h"
#include "core_sync/tests/query_fixtures.h"
#include "features/albums/writer/album_writer.h"
#include "features/files/index/files_queries.h"
#include "features/files/mover/files_mover.h"
#include "features/upload/pipeline/enqueue.h"
#include "testing/src/fake_clock.h"

namespace ombrel::files::testing {

// The real replicator, failing on one kind of op when asked.
class FailingFilesReplicator : public sync::Replicator {
 public:
  explicit FailingFilesReplicator(sync::Replicator& real) : real_(real) {}
  // Goes through `applyAll` so that a single op meets the same failure check as a batch.
  void applyOne(sync::db::DbContext& context, const sync::OpPtr& op) override { applyAll(context, {op}); }
  void applyAll(sync::db::DbContext& context, const std::vector<sync::OpPtr>& ops) override;
  // Compared with each op's kind on every call, so a test can set up its data first and switch the
  // failure on afterwards.
  std::string failOn;

 private:
  sync::Replicator& real_;
};

// The library's keys, counting every unwrap.
class CountingMoveKeys final : public FilesMoveKeys {
 public:
  explicit CountingMoveKeys(FilesMoveKeys& real) : real_(real) {}
  crypto::GuardedKey fileKey(sync::db::DbContext& context, const std::string& fileId) override {
    // Counted before the real call, so an unwrap that throws is counted too. Asking twice for one
    // id gives 2, and an id that was not asked for has no entry.
    ++fileUnwraps[fileId];
    return real_.fileKey(context, fileId);
  }
  crypto::GuardedKey collectionKey(sync::db::DbContext& context, const std::string& collectionId) override {
    ++collectionUnwraps[collectionId];
    return real_.collectionKey(context, collectionId);
  }
  Json wrap(const crypto::GuardedKey& key, const crypto::GuardedKey& wrappingKey) override {
    return real_.wrap(key, wrappingKey);
  }
  std::map<std::string, int> fileUnwraps;
  std::map<std::string, int> collectionUnwraps;

 private:
  FilesMoveKeys& real_;
};

// A real keyed index with the index replicator and op writer over real library keys: folders made by the
// album writer, plain files added under their folder's key, and queued rows.
struct FilesRig {
  FilesRig();

  std::string folder(const std::string& name, const std::optional<std::string>& parent = std::nullopt);
  std::string root();
  void deleteFolder(const std::string& id);
  // A stored plain file in `collectionId`.
  void addFile(const std::string& id, const std::string& name, const std::string& collectionId,
               int64_t sizeBytes = 100);
  void addTo(const std::string& fileId, const std::string& collectionId);
  void trash(const std::string& fileId);
  int64_t operation(bool cancelled = false);
  // `operationId` takes an id returned by `operation`; without one the row's operation is NULL.
  int64_t queue(const std::string& name, const std::string& collectionId,
                const std::string& status = "pending", std::optional<int64_t> operationId = std::nullopt,
                int64_t sizeBytes = 10);
  std::string queueCollection(int64_t id);
  std::set<std::string> memberships(const std::string& fileId);
  std::vector<std::string> outboxKinds();
  size_t outboxSize();
  FilesMover mover();
  FilesIndexPtr load() { return loadFilesIndex(*index); }
  // The outbox replayed into a second index with the same keys.
  FilesIndexPtr secondDevice();

  // Members are initialised from here downwards, and later ones take references to earlier ones.
  // Moving `keys` below `crypto`, for example, would hand out a reference to an object not yet
  // built.
  crypto::LibraryKeys keys;
  sync::SodiumSyncCrypto crypto{keys};
  sync::db::fixtures::TestIndex index;
  sync::IndexReplicator real{*index, crypto};
  FailingFilesReplicator replicator{real};
  // The clock below reads this through a lambda on each request, so changing it moves later op
  // stamps as well as the times of queued rows. The lambda captures `this`, so a copied or moved
  // rig would still read the old object's time.
  int64_t nowMs = 1'700'000'000'000;
  sync::HlcClock clock{"dev", [this] { return nowMs; }};
  // Writes through the failing replicator, not `real`, which is what lets `failOn` reach the ops
  // made by the rig's helpers.
  sync::OpWriter writer{*index, replicator, clock, "dev"};
  AlbumWriter albums{*index, keys, writer};
  LibrarySourceCollections sources{*index, "dev", keys, writer};
  LibraryMoveKeys libraryKeys{*index, crypto};
  CountingMoveKeys moveKeys{libraryKeys};
  // Handed to the mover and not linked to `nowMs`, so a test that needs both to advance has to
  // move both.
  ombrel::testing::FakeClock deviceClock;
  int rootsMade = 0;
};

}  // namespace ombrel::files::testing
