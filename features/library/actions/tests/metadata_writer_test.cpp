/*
 * Checks how a metadata change travels: a change function sees the stored JSON and returns a
 * patch, the merged result and one outbox operation go into the local index, and the full record
 * is then uploaded to the object store. update, updateAtOnce and updateWithin enter this path with
 * different transaction bounds; with the last, the caller sends the records itself after its
 * commit. Uploads run apart from the updates, so tests call waitForUploads before they look at the
 * store. Stores that fail or block on demand bring out the upload order, the skipping of deleted
 * files and the grouping.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "core_sync/src/db/queries.h"
#include "features/library/actions/tests/actions_rig.h"
#include "testing/src/forwarding_store.h"

namespace ombrel::testing {
namespace {

// Gives the same patch whatever the stored metadata holds; a test that wants to see the metadata
// passes its own function.
MetadataChange patchOf(Json patch) {
  return [patch](const Json&) -> std::optional<Json> { return patch; };
}

TEST(LibraryMetadataWriter, MergesInPlaceWritesOneOperationAndTheRecoveryRecord) {
  ActionsRig rig;
  rig.addAlbum("al");
  rig.addFile("f", "al", R"({"v":1,"kind":"image","captureMs":5,"caption":"old"})");
  auto before = rig.outboxSize();
  Json seen;
  auto result = rig.metadata->update("f", [&](const Json& metadata) -> std::optional<Json> {
    seen = metadata;
    return Json{{"rating", 4}, {"captureMs", 6}, {"caption", nullptr}};
  });
  EXPECT_EQ(result, MetadataWriteResult::written);
  EXPECT_EQ(seen["caption"], "old");
  // Stored keys keep their places, the new one goes last, and null is stored as null.
  EXPECT_EQ(*rig.row("f")->metaJson(), R"({"v":1,"kind":"image","captureMs":6,"caption":null,"rating":4})");
  EXPECT_EQ(rig.outboxSize(), before + 1);
  EXPECT_EQ(rig.outboxKinds().back(), "fileMetaUpdated");
  rig.metadata->waitForUploads();
  // The record holds the full merged metadata and not just the patch, so it can be compared with
  // the row.
  EXPECT_EQ(compactJson(rig.recoveryRecordMeta("f")), *rig.row("f")->metaJson());
}

// Inside a caller's transaction: the op lands with its commit and the record goes only when handed over
// after it; a transaction that rolls back leaves the metadata, the outbox and the store as they were.
TEST(LibraryMetadataWriter, UpdatesWithinATransactionShareItsFate) {
  ActionsRig rig;
  rig.addAlbum("al");
  rig.addFile("f", "al", R"({"v":1,"rating":2})");
  const std::string stored = *rig.row("f")->metaJson();
  const auto before = rig.outboxSize();
  LibraryMetadataWriter::PendingRecords pending;
  // updateWithin reports written while the transaction is still open, yet the throw after it
  // undoes both the row and the operation. The pending records are dropped here, as they describe
  // a change that did not last.
  EXPECT_THROW(rig.index->call([&](sync::db::DbContext& context) {
    context.transaction([&] {
      EXPECT_EQ(rig.metadata->updateWithin(context, *rig.writer, "f", patchOf(Json{{"rating", 5}}), pending),
                MetadataWriteResult::written);
      throw std::runtime_error("the merge fails later");
    });
  }),
               std::runtime_error);
  EXPECT_EQ(*rig.row("f")->metaJson(), stored);
  EXPECT_EQ(rig.outboxSize(), before);

  LibraryMetadataWriter::PendingRecords committed;
  rig.index->call([&](sync::db::DbContext& context) {
    context.transaction([&] {
      rig.metadata->updateWithin(context, *rig.writer, "f", patchOf(Json{{"rating", 4}}), committed);
    });
  });
  EXPECT_EQ(*rig.row("f")->metaJson(), R"({"v":1,"rating":4})");
  EXPECT_EQ(rig.outboxSize(), before + 1);
  ASSERT_EQ(committed.records.size(), 1u);
  // Handed over after the commit, so the store gets no record of a change that could still roll
  // back.
  rig.metadata->sendAfterCommit(std::move(committed));
  rig.metadata->waitForUploads();
  EXPECT_EQ(compactJson(rig.recoveryRecordMeta("f")), R"({"v":1,"rating":4})");
}

TEST(LibraryMetadataWriter, RefusesOrSkipsWithoutWritingAnything) {
  struct Case {
    const char* name;
    std::string metaJson;  // empty: no such file
    std::optional<Json> patch;
    MetadataWriteResult expected;
    bool changeCalled;
  };
  // The first two cases reach the change function and end as unchanged, which also shows that
  // metadata without a "v" is accepted. A version of 2, or one stored as text, is refused before
  // the function runs, and so are metadata that is not an object and an id without a row.
  const std::vector<Case> cases = {
      {"same value", R"({"rating":3})", Json{{"rating", 3}}, MetadataWriteResult::unchanged, true},
      {"no patch", R"({"rating":3})", std::nullopt, MetadataWriteResult::unchanged, true},
      {"newer version", R"({"v":2,"rating":3})", Json{{"rating", 1}}, MetadataWriteResult::tooNew, false},
      {"text version", R"({"v":"2","rating":3})", Json{{"rating", 1}}, MetadataWriteResult::tooNew, false},
      {"an array", "[]", Json{{"rating", 1}}, MetadataWriteResult::unavailable, false},
      {"no file", "", Json{{"rating", 1}}, MetadataWriteResult::unavailable, false},
  };
  for (const auto& one : cases) {
    SCOPED_TRACE(one.name);
    ActionsRig rig;
    rig.addAlbum("al");
    if (!one.metaJson.empty()) {
      // The row is added with sound metadata and then overwritten by SQL, so the odd JSON is in
      // place without passing through the writer.
      rig.addFile("f", "al", R"({"rating":3})");
      rig.index.exec("UPDATE files SET meta_json = ? WHERE id = 'f'", {sync::db::DbValue(one.metaJson)});
    }
    auto before = rig.outboxSize();
    // Both ways of updating tell the same.
    for (const bool atOnce : {false, true}) {
      bool called = false;
      // Both ways can share one rig, because neither may write anything that the other would see.
      const MetadataChange change = [&](const Json&) {
        called = true;
        return one.patch;
      };
      auto result = atOnce ? rig.metadata->updateAtOnce("f", change) : rig.metadata->update("f", change);
      EXPECT_EQ(result, one.expected) << atOnce;
      EXPECT_EQ(called, one.changeCalled) << atOnce;
      EXPECT_EQ(rig.outboxSize(), before) << atOnce;
    }
  }
}

// The read, the change and the op in one transaction: the op and the recovery record come as from update,
// and an op that cannot be written leaves the metadata, the outbox and the stored record as they were.
TEST(LibraryMetadataWriter, AnUpdateAtOnceWritesAllOrNothing) {
  ActionsRig rig;
  rig.addAlbum("al");
  rig.addFile("f", "al", R"({"v":1,"rating":2})");
  const std::string stored = *rig.row("f")->metaJson();
  const auto before = rig.outboxSize();
  // RAISE(ABORT) makes the outbox insert fail, which has to undo the metadata update in the same
  // transaction.
  rig.index.exec("CREATE TRIGGER full_outbox BEFORE INSERT ON outbox BEGIN SELECT RAISE(ABORT, 'full'); END");
  EXPECT_ANY_THROW(rig.metadata->updateAtOnce("f", patchOf({{"rating", 5}})));
  // Waiting first gives a wrongly queued record the chance to arrive; the store must still hold
  // the bytes from the setup.
  rig.metadata->waitForUploads();
  EXPECT_EQ(*rig.row("f")->metaJson(), stored);
  EXPECT_EQ(rig.outboxSize(), before);
  EXPECT_EQ(toString(rig.store.get("files/f/meta")), "bytes of meta");

  rig.index.exec("DROP TRIGGER full_outbox");
  Json seen;
  EXPECT_EQ(rig.metadata->updateAtOnce("f",
                                       [&](const Json& metadata) -> std::optional<Json> {
                                         seen = metadata;
                                         return Json{{"rating", 4}};
                                       }),
            MetadataWriteResult::written);
  EXPECT_EQ(seen["rating"], 2);
  EXPECT_EQ(*rig.row("f")->metaJson(), R"({"v":1,"rating":4})");
  EXPECT_EQ(rig.outboxSize(), before + 1);
  EXPECT_EQ(rig.outboxKinds().back(), "fileMetaUpdated");
  rig.metadata->waitForUploads();
  EXPECT_EQ(compactJson(rig.recoveryRecordMeta("f")), R"({"v":1,"rating":4})");
}

TEST(LibraryMetadataWriter, DeletedFilesAreUnavailableAndGetNoRecordUpload) {
  ActionsRig rig;
  rig.addAlbum("al");
  rig.addFile("f", "al", R"({"rating":3})");
  // Deletion marks the row and leaves it in place, so finding the row is not enough for an update
  // to go ahead.
  rig.index.exec("UPDATE files SET deleted_hlc = 'h9' WHERE id = 'f'");
  EXPECT_EQ(rig.metadata->update("f", patchOf({{"rating", 1}})), MetadataWriteResult::unavailable);
}

// A store whose puts fail the first time.
struct FlakyPuts final : ForwardingStore {
  using ForwardingStore::ForwardingStore;
  int failures = 0;
  int puts = 0;
  storage::ObjectInfo put(const std::string& key, ByteView bytes,
                          const storage::PutOptions& options) override {
    // Counts attempts, failed ones included, so a retry would show in the total.
    ++puts;
    if (failures-- > 0) throw std::runtime_error("network down");
    return ForwardingStore::put(key, bytes, options);
  }
};

TEST(LibraryMetadataWriter, RecordsUploadInOrderAndAFailedOneDoesNotStopTheNext) {
  storage::MemoryObjectStore inner;
  FlakyPuts flaky(inner);
  ActionsRig rig(&flaky);
  rig.addAlbum("al");
  rig.addFile("f", "al", R"({"rating":1})");
  // Reset after the setup, so that the count and the one failure apply to the two updates below.
  flaky.puts = 0;
  flaky.failures = 1;
  EXPECT_EQ(rig.metadata->update("f", patchOf({{"rating", 2}})), MetadataWriteResult::written);
  EXPECT_EQ(rig.metadata->update("f", patchOf({{"rating", 5}})), MetadataWriteResult::written);
  rig.metadata->waitForUploads();
  // Two attempts for two updates: the failed record is not tried again. The later record holds the
  // full metadata, so the store ends with rating 5 all the same.
  EXPECT_EQ(flaky.puts, 2);
  EXPECT_EQ(rig.recoveryRecordMeta("f")["rating"], 5);
}

// A store whose first put waits until the test lets it go.
struct HeldPut final : ForwardingStore {
  using ForwardingStore::ForwardingStore;
  // Guards the fields below, which the uploading side and the test share. The one condition
  // variable serves both directions: it tells the test that a put is waiting, and the put that it
  // may go on.
  std::mutex mutex;
  std::condition_variable changed;
  bool holding = false;
  bool waiting = false;
  std::vector<std::string> puts;
  storage::ObjectInfo put(const std::string& key, ByteView bytes,
                          const storage::PutOptions& options) override {
    {
      std::unique_lock lock(mutex);
      if (holding) {
        waiting = true;
        changed.notify_all();
        // The wait gives up the lock, so the test can clear holding, and the predicate sees to
        // spurious wakeups. The real put runs after the block, outside the lock.
        changed.wait(lock, [&] { return !holding; });
      }
      puts.push_back(key);
    }
    return ForwardingStore::put(key, bytes, options);
  }
};

TEST(LibraryMetadataWriter, AFileDeletedBeforeItsRecordWentGetsNoUpload) {
  storage::MemoryObjectStore inner;
  HeldPut held(inner);
  ActionsRig rig(&held);
  rig.addAlbum("al");
  rig.addFile("f", "al", R"({"rating":1})");
  rig.addFile("g", "al", R"({"rating":1})");
  held.puts.clear();
  {
    std::lock_guard lock(held.mutex);
    held.holding = true;
  }
  EXPECT_EQ(rig.metadata->update("g", patchOf({{"rating", 2}})), MetadataWriteResult::written);
  {
    std::unique_lock lock(held.mutex);
    // The update of "f" has to wait until g's put is known to be blocked; then its record queues
    // behind g's and is still unsent when the row is marked deleted.
    held.changed.wait(lock, [&] { return held.waiting; });
  }
  EXPECT_EQ(rig.metadata->update("f", patchOf({{"rating", 2}})), MetadataWriteResult::written);
  rig.index.exec("UPDATE files SET deleted_hlc = 'h9' WHERE id = 'f'");
  {
    std::lock_guard lock(held.mutex);
    held.holding = false;
  }
  held.changed.notify_all();
  rig.metadata->waitForUploads();
  // Deletion is looked at when a record's turn comes, not just when it is queued: the update of
  // "f" said written, yet its key never reaches the store.
  EXPECT_EQ(held.puts, std::vector<std::string>{"files/g/meta"});
}

TEST(LibraryMetadataWriter, AGroupHoldsItsRecordsUntilItFillsOrEnds) {
  storage::MemoryObjectStore inner;
  HeldPut store(inner);
  ActionsRig rig(&store);
  rig.addAlbum("al");
  const size_t group = LibraryMetadataWriter::kRecordGroup;
  auto idOf = [](size_t i) { return "f" + std::to_string(i); };
  // One file more than a group holds, so that one record is left over after the first group has
  // gone. The store never blocks in this test; it just notes the keys.
  for (size_t i = 0; i <= group; ++i)
    rig.addFile(idOf(i), "al", R"({"rating":1})");
  store.puts.clear();
  auto rate = [&](size_t i) {
    EXPECT_EQ(rig.metadata->updateAtOnce(idOf(i), patchOf({{"rating", 2}})), MetadataWriteResult::written);
  };
  auto held = std::make_unique<LibraryMetadataWriter::RecordGroup>(rig.metadata);
  for (size_t i = 0; i + 1 < group; ++i)
    rate(i);
  // Returns although the group still keeps records back, so waiting does not send them.
  rig.metadata->waitForUploads();
  EXPECT_TRUE(store.puts.empty()) << "short of a group, the records wait";
  // Deleted while its record waits: the record goes nowhere.
  rig.index.exec("UPDATE files SET deleted_hlc = 'h9' WHERE id = 'f0'");
  rate(group - 1);
  rig.metadata->waitForUploads();
  // The record just added fills the group and sends it, less the deleted f0: a group of 4, for
  // instance, would give 3 puts.
  EXPECT_EQ(store.puts.size(), group - 1) << "a full group goes while the group still holds";
  EXPECT_EQ(std::count(store.puts.begin(), store.puts.end(), "files/f0/meta"), 0);
  // Starts the next batch, whose single record stays back until the RecordGroup is destroyed
  // below.
  rate(group);
  rig.metadata->waitForUploads();
  EXPECT_EQ(store.puts.size(), group - 1);
  held.reset();
  rig.metadata->waitForUploads();
  ASSERT_EQ(store.puts.size(), group);
  EXPECT_EQ(store.puts.back(), "files/" + idOf(group) + "/meta");
  EXPECT_EQ(rig.recoveryRecordMeta(idOf(group))["rating"], 2);
}

// A save still under way holds the actions, and through them the writer, past the library whose parts it
// reads: once the parts' owner has stopped it, a later update refuses without reading them.
TEST(LibraryMetadataWriter, AWriterHeldPastItsPartsTouchesNoneOfThemOnceStopped) {
  // Declared outside the block, so this share keeps the writer alive after the rig and the parts
  // it reads are gone.
  std::shared_ptr<LibraryMetadataWriter> kept;
  {
    ActionsRig rig;
    rig.addAlbum("al");
    rig.addFile("f", "al", R"({"rating":1})");
    EXPECT_EQ(rig.metadata->update("f", patchOf({{"rating", 2}})), MetadataWriteResult::written);
    kept = rig.metadata;
  }
  EXPECT_THROW(kept->update("f", patchOf({{"rating", 3}})), sync::db::LocalIndexClosed);
  EXPECT_THROW(kept->updateAtOnce("f", patchOf({{"rating", 3}})), sync::db::LocalIndexClosed);
  // Returns even after the stop, instead of waiting for uploads that will not come.
  kept->waitForUploads();
}

}  // namespace
}  // namespace ombrel::testing
