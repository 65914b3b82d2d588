/*
 * Checks that one random set of library operations gives the same index in whatever order it
 * arrives. A history is generated from a seed, and three replicas over the same library apply it:
 * op by op as written, in shuffled batches, and as shuffled single ops applied twice. Their state
 * is then compared as canonical text dumps. The replicas are reused, so they are emptied before
 * each seed, and the history's own random generator also drives the shuffles and the batch sizes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "core_sync/src/oplog/op_batch.h"
#include "core_sync/tests/replicator_fixtures.h"

namespace ombrel::sync {
namespace {

using fixtures::firstDifference;
using fixtures::stamped;

// The id pools are small so that ops collide: 20 to 59 random rounds fall on six files, three
// collections, three persons and three faces, and the same row is often written by several ops.
const std::vector<std::string> kNodes{"dev-a", "dev-b", "dev-c"};
const std::vector<std::string> kFiles{"f0", "f1", "f2", "f3", "f4", "f5"};
const std::vector<std::string> kCollections{"c0", "c1", "c2"};
const std::vector<std::string> kPersons{"p0", "p1", "p2"};
const std::vector<std::string> kFaces{"x0", "x1", "x2"};
const std::vector<std::string> kStores{"s0", "s1"};

// One library's history: every op once, with a stamp of its own, as several devices would have written it.
class History {
 public:
  // Collections and files are created first in the list, so in writing order a later op finds what
  // it names. The stamps do not follow the list, though: a creation can carry a later wall time
  // than an op that builds on it.
  History(uint64_t seed, fixtures::TestLibrary& library) : rng_(seed), library_(library) {
    for (const auto& id : kCollections) {
      auto op = std::make_shared<CollectionCreated>(library_.collectionCreated(id, "Album " + id));
      add(op);
    }
    for (const auto& id : kFiles) {
      auto op = std::make_shared<FileAdded>(library_.fileAdded(id, pick(kCollections), meta(id)));
      add(op);
    }
    // This counts rounds, not ops: two of the kinds in addRandom() may add nothing in their round.
    int extra = 20 + static_cast<int>(rng_() % 40);
    for (int i = 0; i < extra; ++i)
      addRandom();
  }

  const std::vector<OpPtr>& ops() const { return ops_; }
  // Handed out by reference, so the shuffles in the test continue the sequence that generated the
  // ops and depend on the seed as well.
  std::mt19937_64& rng() { return rng_; }
  // File and album pairs that an add with a key named, for files that were never deleted.
  const std::set<std::pair<std::string, std::string>>& keyedPairs() const { return keyed_; }
  const std::set<std::string>& deletedFiles() const { return deleted_; }

 private:
  // The pool must not be empty, since the modulo would divide by zero. The result refers into the
  // pool and lives as long as it does.
  template <class T>
  const T& pick(const std::vector<T>& from) {
    return from[rng_() % from.size()];
  }
  // True for draws below the percentage: coin(30) holds for 0 to 29 out of 0 to 99.
  bool coin(int percent = 50) { return static_cast<int>(rng_() % 100) < percent; }

  // The file id is pasted into the JSON unescaped, so it must hold no quotes or backslashes; ids
  // such as "f0" meet that.
  std::string meta(const std::string& fileId) {
    return R"({"captureMs":)" + std::to_string(rng_() % 100000) + R"(,"kind":"image","fileName":")" + fileId +
           R"(.jpg","quarterTurns":)" + std::to_string(rng_() % 4) + "}";
  }

  // Stamps the op before it is shared through ops_, then notes by its concrete type what the final
  // key check needs. Wall times span 1,000,000 to 1,000,039, so an op may well carry an earlier
  // time than the one added before it.
  void add(const std::shared_ptr<Op>& op) {
    // Close wall times from three devices; the counter keeps every stamp distinct.
    op->hlc = Hlc(1'000'000 + static_cast<int64_t>(rng_() % 40), ++counter_, pick(kNodes));
    if (auto* added = dynamic_cast<const FileAdded*>(op.get()))
      keyed_.emplace(added->fileId, added->collectionId);
    // An add that carries no key is left out, because it gives no ground to expect a key on that
    // pair.
    if (auto* joined = dynamic_cast<const FileAddedToCollection*>(op.get());
        joined && !joined->fileKeyByCollectionKey.empty())
      keyed_.emplace(joined->fileId, joined->collectionId);
    if (auto* gone = dynamic_cast<const FileDeleted*>(op.get())) deleted_.insert(gone->fileId);
    ops_.push_back(op);
  }

  // Fills in the file id alone; the stamp comes from add().
  template <class T>
  std::shared_ptr<T> fileOp() {
    auto op = std::make_shared<T>();
    op->fileId = pick(kFiles);
    return op;
  }

  // Draws one of 24 slots. Adding to and removing from a collection own two slots each and so come
  // up twice as often; slot 23 alone falls to the default.
  void addRandom() {
    switch (rng_() % 24) {
      case 0: {
        auto op = fileOp<FileMetaUpdated>();
        op->meta = library_.sealMeta(op->fileId, meta(op->fileId));
        return add(op);
      }
      case 1: {
        auto op = fileOp<FilePrivateUpdated>();
        // Each field is left unset half of the time, so an op can touch three fields, some of them
        // or none, and fields of the same file may be won by different ops.
        if (coin()) op->favorite = coin();
        if (coin()) op->archived = coin();
        if (coin()) op->hidden = coin();
        return add(op);
      }
      case 2:
        return add(fileOp<FileTrashed>());
      case 3:
        return add(fileOp<FileRestored>());
      case 4:
        // With one slot in 24 and 30 percent of its draws, a file is deleted about once in 80
        // rounds, which leaves most histories with files for the key check.
        if (coin(30)) return add(fileOp<FileDeleted>());
        return;
      case 5:
      case 6: {
        auto op = fileOp<FileAddedToCollection>();
        op->collectionId = pick(kCollections);
        // About one add in five has no key, so a pair can meet adds with and without one in either
        // order.
        if (coin(80)) op->fileKeyByCollectionKey = library_.fileKeyWrapped(op->fileId, op->collectionId);
        return add(op);
      }
      case 7:
      case 8: {
        auto op = fileOp<FileRemovedFromCollection>();
        op->collectionId = pick(kCollections);
        return add(op);
      }
      case 9: {
        auto op = std::make_shared<CollectionRenamed>();
        op->collectionId = pick(kCollections);
        // The counter goes into the name and rises with each op, so no two renames write the same
        // name and a wrong winner cannot pass for the right one.
        op->name = library_.sealName(op->collectionId, "Renamed " + std::to_string(counter_));
        return add(op);
      }
      case 10: {
        if (!coin(30)) return;
        auto op = std::make_shared<CollectionDeleted>();
        op->collectionId = pick(kCollections);
        return add(op);
      }
      case 11: {
        auto op = std::make_shared<CollectionMoved>();
        op->collectionId = pick(kCollections);
        // The parent may be the collection itself or one already below it, so the histories
        // contain cycles that each order has to resolve alike.
        if (coin()) op->parentId = pick(kCollections);
        return add(op);
      }
      case 12: {
        auto op = std::make_shared<CollectionCoverSet>();
        op->collectionId = pick(kCollections);
        if (coin(70)) op->fileId = pick(kFiles);
        return add(op);
      }
      case 13: {
        auto op = std::make_shared<LibrarySettingUpdated>();
        op->key = coin() ? "trashRetentionDays" : "homeStore";
        op->value = std::to_string(rng_() % 100);
        return add(op);
      }
      case 14: {
        auto op = std::make_shared<PersonRenamed>();
        op->personId = pick(kPersons);
        op->name = "sealed-" + std::to_string(counter_);
        return add(op);
      }
      case 15: {
        auto op = std::make_shared<PersonHidden>();
        op->personId = pick(kPersons);
        op->hidden = coin();
        return add(op);
      }
      case 16: {
        auto op = std::make_shared<PersonMerged>();
        // Both ends come from the same three persons: a merge can name one person twice, and
        // several merges can form a loop.
        op->fromPersonId = pick(kPersons);
        op->intoPersonId = pick(kPersons);
        return add(op);
      }
      case 17: {
        auto op = std::make_shared<PersonCoverSet>();
        op->personId = pick(kPersons);
        if (coin(70)) op->faceId = pick(kFaces);
        return add(op);
      }
      case 18: {
        if (coin()) {
          auto op = std::make_shared<FaceAssigned>();
          op->faceId = pick(kFaces);
          op->personId = pick(kPersons);
          return add(op);
        }
        auto op = std::make_shared<FaceUnassigned>();
        op->faceId = pick(kFaces);
        return add(op);
      }
      case 19: {
        auto op = std::make_shared<FileStored>();
        op->fileId = pick(kFiles);
        op->storeId = pick(kStores);
        op->present = coin();
        return add(op);
      }
      case 20: {
        if (coin()) {
          auto op = std::make_shared<FilePlacementSet>();
          op->fileId = pick(kFiles);
          if (coin()) op->stores = std::vector<std::string>{pick(kStores)};
          return add(op);
        }
        auto op = std::make_shared<CollectionPlacementSet>();
        op->collectionId = pick(kCollections);
        if (coin()) op->stores = kStores;
        return add(op);
      }
      case 21: {
        auto op = std::make_shared<DeletedContentSet>();
        op->fingerprint = "fp" + std::to_string(rng_() % 3);
        op->deleted = coin();
        return add(op);
      }
      case 22: {
        auto op = std::make_shared<FileLeaving>();
        op->fileId = pick(kFiles);
        op->storeId = pick(kStores);
        if (coin()) op->sinceMs = static_cast<int64_t>(rng_() % 1000);
        return add(op);
      }
      default: {
        // A kind a later version writes.
        Json raw = {{"t", "fileRated"}, {"h", ""}, {"fileId", pick(kFiles)}, {"rating", rng_() % 5}};
        // Stamped here rather than in add(), since UnknownOp takes its stamp when it is built.
        // Using the same counter keeps it distinct from the other ops' stamps.
        auto stamp = Hlc(1'000'000 + static_cast<int64_t>(rng_() % 40), ++counter_, pick(kNodes));
        // The raw JSON has to carry the same stamp as the op, so the empty "h" is filled in before
        // the op is built from it.
        raw["h"] = stamp.toString();
        ops_.push_back(std::make_shared<UnknownOp>(raw, stamp));
        return;
      }
    }
  }

  std::mt19937_64 rng_;
  // Held by reference: the library must outlive the history.
  fixtures::TestLibrary& library_;
  // In writing order. Copies of this list, the shuffled ones included, share the ops themselves,
  // so an op must not change once it is in here.
  std::vector<OpPtr> ops_;
  int counter_ = 0;
  std::set<std::pair<std::string, std::string>> keyed_;
  std::set<std::string> deleted_;
};

// Empties the tables instead of opening new index files for each seed. A table left out of this
// list would carry rows from one seed into the next; kv matters too, as it holds the newest
// applied stamp.
void reset(fixtures::Replica& replica) {
  replica.index->call([](db::DbContext& context) {
    context.transaction([&] {
      context.execScript(
          "DELETE FROM files; DELETE FROM collections; DELETE FROM file_collections; DELETE FROM persons; "
          "DELETE FROM face_assignments; DELETE FROM library_settings; DELETE FROM placement_rules; "
          "DELETE FROM file_stores; DELETE FROM deleted_contents; DELETE FROM leaving_copies; "
          "DELETE FROM unknown_ops; DELETE FROM device_revocations; DELETE FROM kv; DELETE FROM "
          "sync_cursors");
    });
  });
}

// Works on its own copy, so the history keeps its writing order for the in-order replica and for
// later shuffles.
std::vector<OpPtr> shuffled(std::vector<OpPtr> ops, std::mt19937_64& rng) {
  std::shuffle(ops.begin(), ops.end(), rng);
  return ops;
}

// Applies each op through the dispatch, in one transaction; answers what each changed.
std::vector<std::pair<OpPtr, bool>> applyEach(fixtures::Replica& replica, const std::vector<OpPtr>& ops) {
  return replica.index->call([&](db::DbContext& context) {
    return context.transaction([&] {
      std::vector<std::pair<OpPtr, bool>> out;
      for (const auto& op : ops)
        out.emplace_back(op, replica.replicator.apply(context, *op));
      return out;
    });
  });
}

// Applies the ops as pulled batches of random sizes; each batch names the device of its first op.
void applyInBatches(fixtures::Replica& replica, const std::vector<OpPtr>& ops, std::mt19937_64& rng) {
  size_t start = 0;
  int64_t seq = 0;
  while (start < ops.size()) {
    // Gives 1 to 12 ops, cut to what is left. The size is never 0, so the loop moves on each time
    // and no batch is empty; with 5 ops left and a draw of 9, the batch holds 5.
    size_t size = std::min(ops.size() - start, 1 + static_cast<size_t>(rng() % 12));
    OpBatch batch;
    batch.deviceId = ops[start]->hlc.node();
    batch.ops.assign(ops.begin() + static_cast<std::ptrdiff_t>(start),
                     ops.begin() + static_cast<std::ptrdiff_t>(start + size));
    // One sequence runs across the batches of all devices, so no key repeats within a call. It
    // starts again with the next seed, after reset().
    replica.replicator.applyBatch(batch, opBatchKey(batch.deviceId, ++seq));
    start += size;
  }
}

TEST(Convergence, OneHistoryInManyOrdersGivesOneIndex) {
  fixtures::TestLibrary library;
  // Separate index files: the writing order one op at a time, shuffled batches with the fast path for new
  // files, and shuffled single ops applied twice over.
  fixtures::Replica inOrder{library};
  fixtures::Replica batched{library};
  fixtures::Replica twice{library};
  // Durability is not under test: commits need not wait for the disk.
  for (auto* replica : {&inOrder, &batched, &twice})
    replica->index->call([](db::DbContext& context) { context.execScript("PRAGMA synchronous = NORMAL"); });
  for (uint64_t seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    History history(seed, library);
    for (auto* replica : {&inOrder, &batched, &twice})
      reset(*replica);

    // Each replica's ops run in one outer transaction: every apply is its own savepoint, and the test does
    // not pay for a commit per op.
    inOrder.index->call([&](db::DbContext& context) {
      context.transaction([&] {
        for (const auto& op : history.ops())
          inOrder.replicator.applyOne(context, op);
      });
    });
    applyInBatches(batched, shuffled(history.ops(), history.rng()), history.rng());
    applyEach(twice, shuffled(history.ops(), history.rng()));
    twice.replicator.openPending();
    // The second pass uses a new shuffle and must be a pure repeat: no op may report a change, and
    // the dump must stay as it was here.
    std::string beforeRepeat = fixtures::canonicalDump(twice, library);
    for (const auto& [op, changed] : applyEach(twice, shuffled(history.ops(), history.rng())))
      EXPECT_FALSE(changed) << op->toString();
    EXPECT_EQ(firstDifference(fixtures::canonicalDump(twice, library), beforeRepeat), "");
    // The single-op replica keeps no counters; give it the same newest stamp as the others.
    twice.index.exec(
        "INSERT INTO kv (key, value) VALUES ('newestAppliedHlc', ?)",
        {db::DbValue(std::max_element(history.ops().begin(), history.ops().end(),
                                      [](const OpPtr& a, const OpPtr& b) { return b->hlc > a->hlc; })
                         ->get()
                         ->hlc.toString())});

    for (auto* replica : {&inOrder, &batched, &twice})
      replica->replicator.openPending();
    // The in-order replica is the yardstick for the other two; an empty difference means equal
    // dumps.
    std::string expected = fixtures::canonicalDump(inOrder, library);
    EXPECT_EQ(firstDifference(fixtures::canonicalDump(batched, library), expected), "");
    EXPECT_EQ(firstDifference(fixtures::canonicalDump(twice, library), expected), "");
    // The counts kept beside the placement rows follow every order too.
    for (auto* replica : {&inOrder, &batched, &twice})
      EXPECT_EQ(fixtures::placementCountsDifference(*replica->index), "");

    // No file key is lost to the order: every pair an add with a key named holds a key that opens to its
    // file.
    for (const auto& [fileId, collectionId] : history.keyedPairs()) {
      // A deletion anywhere in the history excuses the file, whatever its stamp is compared with
      // the add's.
      if (history.deletedFiles().count(fileId)) continue;
      // For file f0 in c1 this looks for 'f0' 'c1' and a space. The pair must be in the dump even
      // if a later op removed the file from the collection, because removals do not shorten
      // keyedPairs().
      auto needle = "'" + fileId + "' '" + collectionId + "' ";
      auto at = expected.find(needle);
      // Stops the test here, as cutting a line out at npos would throw.
      ASSERT_NE(at, std::string::npos) << needle;
      auto line = expected.substr(at, expected.find('\n', at) - at);
      EXPECT_NE(line.find("key=" + fileId), std::string::npos) << line;
    }
  }
}

}  // namespace
}  // namespace ombrel::sync
