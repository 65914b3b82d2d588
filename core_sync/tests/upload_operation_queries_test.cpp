/*
 * Checks how upload queue rows are grouped into operations, and how those operations are joined,
 * cancelled, summarised and cleaned up. Tests create an operation with operationFor, attach rows
 * in chosen states with queueForOperation, call the query under test and read the tables back. A
 * row's status decides most outcomes: finished rows stay with their operation until they are
 * deleted, while unfinished ones can be moved to a cancelled operation. The last test also runs a
 * writer against a fake replicator to see which files are trashed.
 */
#include "core_sync/src/db/upload_operation_queries.h"

#include <gtest/gtest.h>

#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/tables/kv_g.h"
#include "core_sync/src/db/tables/upload_operations_g.h"
#include "core_sync/src/db/tables/upload_queue_g.h"
#include "core_sync/src/db/upload_queue_queries.h"
#include "core_sync/tests/fake_replicator.h"
#include "core_sync/tests/query_fixtures.h"
#include "testing/src/fake_clock.h"

namespace ombrel::sync::db {
namespace {

using fixtures::addFile;
using fixtures::TestIndex;

// Inserts a row with fixed source, collection and times, then applies the assignments as raw SQL
// text, so string values in them need their own quotes. Returns the row id, which the kv keys of
// the queue are built from.
int64_t queueForOperation(TestIndex& index, std::optional<int64_t> operation, const std::string& status,
                          const std::string& assignments = "") {
  auto row = UploadQueueCompanion::insert("drop", "s", "c1", 1, 1);
  row.status = status;
  row.operationId = operation;
  int64_t id = index->call([&](DbContext& context) { return context.insert(index->uploadQueue(), row); });
  if (!assignments.empty())
    index.exec("UPDATE upload_queue SET " + assignments + " WHERE id = ?", {DbValue(id)});
  return id;
}

TEST(UploadOperations, OperationForJoinsTheNewestLiveGroup) {
  TestIndex index;
  int64_t a = operationFor(*index, "drop", "Drop", 1, std::string("g"));
  // The same group key finds the live operation again; the later time does not start a new one.
  EXPECT_EQ(operationFor(*index, "drop", "Drop", 2, std::string("g")), a);
  setOperationCancelled(*index, a, 5, true);
  // A cancelled operation is not joined, so the same key now starts a fresh one.
  int64_t b = operationFor(*index, "drop", "Drop", 3, std::string("g"));
  EXPECT_NE(b, a);
  // Without a group key nothing can be joined, and two identical calls give two operations.
  EXPECT_NE(operationFor(*index, "drop", "Drop", 4), operationFor(*index, "drop", "Drop", 4));
  index.exec(
      "INSERT INTO upload_operations (kind, name, created_ms, group_key) VALUES ('drop', 'x', 1, 'g')");
  // With two live operations under g, the one with the higher id is taken, although its created_ms
  // of 1 is below the 3 of b.
  EXPECT_GT(operationFor(*index, "drop", "Drop", 5, std::string("g")), b);
  auto cancelled = cancelledOperations(*index);
  ASSERT_EQ(cancelled.size(), 1u);
  EXPECT_TRUE(cancelled[0].removeUploaded());
  EXPECT_EQ(cancelledOperations(*index, 1).size(), 1u);
  EXPECT_EQ(deleteUploadOperation(*index, a), 1);
  EXPECT_TRUE(cancelledOperations(*index).empty());
}

TEST(UploadOperations, RemovedOperationTakesOnlyUnfinishedRows) {
  TestIndex index;
  int64_t op = operationFor(*index, "camera_roll", "Camera", 1);
  int64_t pending = queueForOperation(index, op, "pending", "source_kind = 'android_asset'");
  int64_t done = queueForOperation(index, op, "done", "source_kind = 'android_asset'");
  // The values name a source kind and a collection, which both rows match; status alone separates
  // them.
  auto removed = recordRemovedOperation(*index, RemovedRows::sourceInCollection,
                                        {DbValue("android_asset"), DbValue("c1")}, 9);
  ASSERT_TRUE(removed);
  EXPECT_EQ(queueRowById(*index, pending)->operationId(), *removed);
  EXPECT_EQ(queueRowById(*index, done)->operationId(), op);
  // The pending row now belongs to an operation that is already cancelled, so it no longer counts
  // as waiting.
  EXPECT_EQ(pendingQueueCount(*index), 0);  // born cancelled
  // If no row matches, no operation is created either, which the count of two below confirms.
  EXPECT_EQ(recordRemovedOperation(*index, RemovedRows::sourceInCollection, {DbValue("x"), DbValue("y")}, 9),
            std::nullopt);
  EXPECT_EQ(rowCount(*index, index->uploadOperations()), 2);
  EXPECT_THROW(recordRemovedOperation(*index, RemovedRows::boundForDeletedCollections, {DbValue("x")}, 1),
               DbError);
}

TEST(UploadOperations, PerOperationReadsAndBatchedDeletion) {
  TestIndex index;
  int64_t op = operationFor(*index, "drop", "Drop", 1);
  EXPECT_FALSE(firstQueueRowOfOperation(*index, op).has_value());
  index->call([&](DbContext& context) {
    // One transaction around all 2100 inserts avoids a commit for each row.
    context.transaction([&] {
      for (int i = 0; i < 2100; ++i) {
        auto row = UploadQueueCompanion::insert("drop", "s", i % 2 ? "c1" : "c2", 1, 1);
        // Every third row, starting with the first, is a duplicate: 700 duplicates and 1400 done.
        row.status = std::string(i % 3 ? "done" : "duplicate");
        row.operationId = std::optional<int64_t>(op);
        row.fileId = std::optional<std::string>(i == 1 ? std::nullopt : std::optional<std::string>("F"));
        context.insert(index->uploadQueue(), row);
      }
    });
  });
  int64_t failed = queueForOperation(index, op, "failed");
  EXPECT_TRUE(firstQueueRowOfOperation(*index, op).has_value());
  EXPECT_EQ(collectionsOfOperation(*index, op), (std::set<std::string>{"c1", "c2"}));
  auto unfinished = unfinishedRowsOfOperation(*index, op);
  ASSERT_EQ(unfinished.size(), 1u);
  EXPECT_EQ(unfinished[0].id(), failed);
  auto doneRows = doneRowsOfOperation(*index, op);
  // Done rows come in batches of at most 400, so a caller has to ask again to see all 1400.
  EXPECT_EQ(doneRows.size(), 400u);
  // Row ids start at 1 and the first row is a duplicate, so the first done row is the one for i =
  // 1, with id 2 and no file id.
  EXPECT_EQ(doneRows[0].rowId, 2);
  EXPECT_EQ(doneRows[0].fileId, std::nullopt);
  // Deletion covers done and duplicate rows, at most 2000 a call: 2100 takes two calls, and a
  // return of 0 tells the caller to stop. The failed row is still there at the end.
  EXPECT_EQ(deleteFinishedRowsOfOperation(*index, op), 2000);
  EXPECT_EQ(deleteFinishedRowsOfOperation(*index, op), 100);
  EXPECT_EQ(deleteFinishedRowsOfOperation(*index, op), 0);
  EXPECT_EQ(rowCount(*index, index->uploadQueue()), 1);
}

TEST(UploadOperations, RemoveQueueRowsTakesTheirKeysOnly) {
  TestIndex index;
  int64_t a = queueForOperation(index, std::nullopt, "pending");
  int64_t b = queueForOperation(index, std::nullopt, "pending");
  for (int64_t id : {a, b})
    for (const char* prefix : {"uploadState:", "uploadExplicit:", "uploadReview:"})
      index->putKv(prefix + std::to_string(id), "1");
  // Shares its beginning with the uploadState keys but is a different key, so it must survive.
  index->putKv("uploadStateX:" + std::to_string(a), "1");
  removeQueueRows(*index, {a});
  removeQueueRows(*index, {});
  EXPECT_FALSE(queueRowById(*index, a).has_value());
  EXPECT_TRUE(queueRowById(*index, b).has_value());
  // Of seven keys, the three belonging to a are gone.
  EXPECT_EQ(rowCount(*index, index->kv()), 4);
}

TEST(UploadOperations, UploadStatesSkipWhatIsNotAnObject) {
  TestIndex index;
  index->putKv("uploadState:1", R"({"f":"F1","x":true})");
  index->putKv("uploadState:2", "{broken");
  index->putKv("uploadState:3", "[1,2]");
  auto states = uploadStatesOf(*index, {1, 2, 3, 4});
  // Broken text under 2 gives an empty object, while the array under 3 and the absent key 4 give
  // no entry.
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states[1]["f"], "F1");
  EXPECT_EQ(states[2], Json::object());
  EXPECT_TRUE(uploadStatesOf(*index, {}).empty());
}

TEST(UploadOperations, PendingPurgesKeepFirstSeenOrder) {
  TestIndex index;
  index->putKv("pendingPurges", R"(["a","b"])");
  // b is already listed and keeps its place; just c is appended.
  addPendingPurges(*index, {"b", "c"});
  EXPECT_EQ(index->call([](DbContext& context) {
    // pendingPurges is the sole kv row in this test, so the first row is the right one.
    return convertText(context.select("SELECT value FROM kv")[0].at(0));
  }),
            R"(["a","b","c"])");
  // A stored value that can't be parsed is replaced by a new list, so it does not block later
  // purges.
  index->putKv("pendingPurges", "not json");
  addPendingPurges(*index, {"z"});
  EXPECT_EQ(index->call([](DbContext& context) {
    return convertText(context.select("SELECT value FROM kv")[0].at(0));
  }),
            R"(["z"])");
}

TEST(UploadOperations, SummariesCountByStatus) {
  TestIndex index;
  int64_t empty = operationFor(*index, "drop", "Empty", 1);
  int64_t busy = operationFor(*index, "files", "Busy", 2, std::nullopt, std::string("bm"));
  // No row matches, so this adds no operation and the summaries are unaffected.
  recordRemovedOperation(*index, RemovedRows::sourceInCollection, {DbValue("none"), DbValue("none")}, 3);
  // An operation of kind "removed" is left out of the summaries, while one without any rows is
  // listed with zeros.
  index.exec("INSERT INTO upload_operations (kind, name, created_ms) VALUES ('removed', '', 0)");
  struct Case {
    const char* status;
    int64_t size;
  };
  // Each size is a different power of two, so the total shows exactly which rows were added: 31 is
  // 1 + 2 + 4 + 8 + 16, from pending to failed. The rows of 32, 64 and 128 are not included.
  for (Case c : {Case{"pending", 1}, Case{"pending", 2}, Case{"background", 4}, Case{"uploading", 8},
                 Case{"failed", 16}, Case{"review", 32}, Case{"done", 64}, Case{"duplicate", 128}})
    queueForOperation(index, busy, c.status, "size_bytes = " + std::to_string(c.size));
  auto summaries = operationSummaries(*index);
  ASSERT_EQ(summaries.size(), 2u);
  EXPECT_EQ(summaries[0],
            (UploadOperationSummary{empty, "drop", "Empty", 1, false, std::nullopt, 0, 0, 0, 0, 0, 0, 0}));
  // The six counts add up to the eight rows queued above; the last number is the byte total.
  UploadOperationSummary expected{busy, "files", "Busy", 2, false, std::string("bm"), 2, 2, 1, 1, 1, 1, 31};
  EXPECT_EQ(summaries[1], expected);
  EXPECT_EQ(summaries[1].hash(), expected.hash());

  fixtures::Emissions<std::vector<UploadOperationSummary>> stream;
  auto subscription =
      watchOperationSummaries(*index, SystemClock::instance(), std::chrono::milliseconds(0), stream.sink());
  setOperationCancelled(*index, busy, 9, false);
  index.drain();
  // Cancelling changes the operation's own row and no queue row, and watchers must still hear of
  // it.
  EXPECT_TRUE(stream.last()[1].cancelled);
}

TEST(UploadOperations, TrashUploadedSkipsGoneAndTrashedFiles) {
  TestIndex index;
  testing::FakeClock clock;
  fakes::WriterRig rig(*index);
  auto& writer = rig.writer;
  int64_t op = operationFor(*index, "drop", "Drop", 1);
  // One file for each case: live and passed by id, already trashed, and live but known just
  // through a done row.
  addFile(index, "kept");
  addFile(index, "already", "trashed_ms = 1");
  addFile(index, "stored");
  queueForOperation(index, op, "done", "file_id = 'stored'");
  queueForOperation(index, op, "done", "file_id = NULL");
  trashUploaded(*index, writer, op, {"kept", "already", "nowhere"}, clock);
  // The files passed in come first, then those of the done rows. Trashed and unknown ids write no
  // op.
  EXPECT_EQ(rig.replicator.kinds(), (std::vector<std::string>{"fileTrashed:kept", "fileTrashed:stored"}));
  // The done row without a file id is deleted as well, or it would be left behind for good.
  EXPECT_TRUE(doneRowsOfOperation(*index, op).empty());
  // The pause between batches goes through the clock, so the fake one records it.
  EXPECT_EQ(clock.sleeps().size(), 1u);

  CancelToken stop;
  stop.cancel();
  queueForOperation(index, op, "done", "file_id = 'x'");
  trashUploaded(*index, writer, op, {}, clock, &stop);
  // A token cancelled beforehand stops the work before any row is touched, so the done row remains
  // for a later run.
  EXPECT_EQ(doneRowsOfOperation(*index, op).size(), 1u);
}

}  // namespace
}  // namespace ombrel::sync::db
