/*
 * Checks the SQL helpers of the upload queue against an index that each test builds for itself.
 * Rows enter through enqueue, which inserts a plain row and then forces its status and columns
 * with raw SQL, so a test can start in a state that would otherwise take several calls to reach.
 * The helpers then move rows on, retry them or read them back, and the results are compared by id,
 * by returned row count and by column. Several expectations lean on later inserts getting larger
 * ids, so the order of the enqueue calls matters.
 */
#include "core_sync/src/db/upload_queue_queries.h"

#include <gtest/gtest.h>

#include "core_sync/src/db/tables/upload_queue_g.h"
#include "core_sync/tests/fake_replicator.h"
#include "core_sync/tests/query_fixtures.h"

namespace ombrel::sync::db {
namespace {

using fixtures::addFile;
using fixtures::TestIndex;
namespace qs = queue_status;

// Inserts a queue row and answers its id.
int64_t enqueue(TestIndex& index, const std::string& sourceId, const std::string& status = qs::pending,
                const std::string& assignments = "", const std::string& sourceKind = "drop") {
  int64_t id = index->call([&](DbContext& context) {
    return context.insert(index->uploadQueue(),
                          UploadQueueCompanion::insert(sourceKind, sourceId, "c1", 1, 1));
  });
  index.exec("UPDATE upload_queue SET status = ? WHERE id = ?", {DbValue(status), DbValue(id)});
  // Spliced into the SQL as it stands, so callers pass literal assignments such as "updated_ms =
  // 5". It runs after the status update and would win over it.
  if (!assignments.empty())
    index.exec("UPDATE upload_queue SET " + assignments + " WHERE id = ?", {DbValue(id)});
  return id;
}

// Adds an operation whose cancelled_ms is set and answers its id. The highest id is the new row
// because ids grow with each insert.
int64_t cancelledOperation(TestIndex& index) {
  index.exec(
      "INSERT INTO upload_operations (kind, name, created_ms, cancelled_ms) VALUES ('drop', 'x', 1, 2)");
  return index->call([](DbContext& context) {
    return convertInteger(context.select("SELECT max(id) FROM upload_operations")[0].at(0), "id");
  });
}

// Keeps the order of the rows, so comparing the result with a list of ids checks the sorting of a
// query as well as its contents.
std::vector<int64_t> idsOf(const std::vector<UploadQueueRow>& rows) {
  std::vector<int64_t> ids;
  for (const auto& row : rows)
    ids.push_back(row.id());
  return ids;
}

// A column of QueueColumns has three states: left unset it is not written, set to a value it is
// stored, and set to an empty optional it becomes NULL.
TEST(UploadQueueQueries, StatusMovesSetOnlyWhatIsPassed) {
  TestIndex index;
  int64_t id = enqueue(index, "s1");
  QueueColumns columns;
  columns.fileId = std::optional<std::string>("F");
  columns.tempPath = std::optional<std::string>("/tmp/x");
  EXPECT_EQ(setQueueStatus(*index, id, qs::encrypting, 50, columns), 1);
  QueueColumns clear;
  // The outer optional is now engaged and the inner one empty, which asks for NULL. fileId is not
  // set in this object, so "F" from the first call must survive.
  clear.tempPath = std::optional<std::string>();
  setQueueStatus(*index, id, qs::uploading, 60, clear);
  auto row = queueRowById(*index, id);
  EXPECT_EQ(row->status(), "uploading");
  EXPECT_EQ(row->fileId(), "F");
  EXPECT_FALSE(row->tempPath().has_value());
  EXPECT_EQ(row->updatedMs(), 60);
  // An id without a row changes nothing and shows up as a count of 0, not as an error.
  EXPECT_EQ(setQueueStatus(*index, 999, qs::done, 1), 0);
  EXPECT_FALSE(queueRowById(*index, 999).has_value());
  // Finishing a row replaces a file id it already holds: "F" becomes "G".
  markQueueDone(*index, id, "G", 70);
  EXPECT_EQ(queueRowById(*index, id)->fileId(), "G");
}

// Hashing, encrypting and uploading fall back to pending, which gives the count of 3. The other
// five statuses must stay as they are, background among them.
TEST(UploadQueueQueries, InterruptedUploadsGoBackToPending) {
  TestIndex index;
  std::vector<std::pair<std::string, std::string>> cases{
      {qs::hashing, qs::pending},   {qs::encrypting, qs::pending},
      {qs::uploading, qs::pending}, {qs::background, qs::background},
      {qs::failed, qs::failed},     {qs::review, qs::review},
      {qs::done, qs::done},         {qs::duplicate, qs::duplicate}};
  std::vector<int64_t> ids;
  // The status doubles as the source id, so the eight rows stay distinct.
  for (const auto& [from, to] : cases)
    ids.push_back(enqueue(index, from, from));
  EXPECT_EQ(resetInterruptedUploads(*index, 9), 3);
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(queueRowById(*index, ids[i])->status(), cases[i].second);
}

// Each failure adds one attempt, whatever status the row ends in. A true last argument puts the
// row back to pending, and leaving it out makes the row failed.
TEST(UploadQueueQueries, FailuresCountAttemptsAndRetries) {
  TestIndex index;
  int64_t id = enqueue(index, "s");
  recordQueueFailure(*index, id, std::string("boom"), 5, true);
  auto row = queueRowById(*index, id);
  EXPECT_EQ(row->status(), "pending");
  EXPECT_EQ(row->attempts(), 1);
  EXPECT_EQ(row->lastError(), "boom");
  // A failure without a message clears the earlier "boom", so lastError describes the latest
  // failure alone.
  recordQueueFailure(*index, id, std::nullopt, 6);
  row = queueRowById(*index, id);
  EXPECT_EQ(row->status(), "failed");
  EXPECT_EQ(row->attempts(), 2);
  EXPECT_FALSE(row->lastError().has_value());
  recordQueueFailure(*index, 999, std::string("x"), 6);  // missing row: nothing

  // A retry over the whole queue starts the count afresh: attempts go from 2 back to 0.
  EXPECT_EQ(retryFailedUploads(*index, 7), 1);
  row = queueRowById(*index, id);
  EXPECT_EQ(row->status(), "pending");
  EXPECT_EQ(row->attempts(), 0);
}

// The id list is long enough to need more than one statement, and the returned count has to be the
// sum over all of them.
TEST(UploadQueueQueries, RetryQueueItemsAcrossSlicesTouchesOnlyFailedAndPending) {
  TestIndex index;
  std::vector<int64_t> ids;
  index->call([&](DbContext& context) {
    // One transaction around the 1201 inserts spares a commit for each row.
    context.transaction([&] {
      for (int i = 0; i < 1201; ++i)
        ids.push_back(context.insert(index->uploadQueue(),
                                     UploadQueueCompanion::insert("drop", std::to_string(i), "c", 1, 1)));
    });
  });
  index.exec("UPDATE upload_queue SET status = 'failed', attempts = 3");
  // Each turn takes the lowest id that is still failed, so ids[0] becomes uploading, ids[1] done
  // and ids[2] review. That leaves 1201 - 3 = 1198 rows to retry.
  for (const char* status : {qs::uploading, qs::done, qs::review})
    index.exec(
        "UPDATE upload_queue SET status = ? WHERE id = (SELECT min(id) FROM upload_queue WHERE status = "
        "'failed')",
        {DbValue(status)});
  EXPECT_EQ(retryQueueItems(*index, ids, 5), 1198);
  EXPECT_EQ(retryQueueItems(*index, {}, 5), 0);
  EXPECT_EQ(queueRowById(*index, ids[0])->status(), "uploading");
}

// The first claim stores its id, and a later one gets the stored id back in place of its own, so
// callers must go on with the answer and not with what they passed in. For a missing row the
// passed id comes back.
TEST(UploadQueueQueries, ClaimKeepsTheFirstFileId) {
  TestIndex index;
  int64_t id = enqueue(index, "s");
  EXPECT_EQ(claimQueueFileId(*index, id, "A"), "A");
  EXPECT_EQ(claimQueueFileId(*index, id, "B"), "A");
  EXPECT_EQ(claimQueueFileId(*index, 999, "C"), "C");
}

TEST(UploadQueueQueries, ReadersHideCancelledOperationsAndFinishedRows) {
  TestIndex index;
  int64_t cancelled = cancelledOperation(index);
  // Same updated_ms as the next row, so the order in failedUploads is decided by the tie rule: the
  // later row b comes before a.
  int64_t a = enqueue(index, "a", qs::failed, "updated_ms = 5");
  // Pending, but with one attempt behind it, which is enough to be listed among the failed
  // uploads. The next row has 0 attempts and stays out.
  int64_t b = enqueue(index, "b", qs::pending, "attempts = 1, updated_ms = 5");
  enqueue(index, "c", qs::pending, "attempts = 0");
  enqueue(index, "d", qs::failed, "operation_id = " + std::to_string(cancelled));
  // Its operation does not exist. That is not the same as cancelled, so the row still counts as
  // pending.
  int64_t orphan = enqueue(index, "e", qs::pending, "operation_id = 12345");
  EXPECT_EQ(idsOf(failedUploads(*index)), (std::vector<int64_t>{b, a}));
  // Counts b, c and the orphan. Passing ids leaves those rows out, and 77, which matches no row,
  // takes nothing off.
  EXPECT_EQ(pendingQueueCount(*index), 3);
  EXPECT_EQ(pendingQueueCount(*index, {orphan, 77}), 2);
  // Two rows are failed, a and d, but d belongs to the cancelled operation.
  EXPECT_EQ(queueCountByStatus(*index, qs::failed), 1);

  int64_t first = enqueue(index, "twice", qs::pending, "", "folder");
  int64_t second = enqueue(index, "twice", qs::hashing, "", "folder");
  enqueue(index, "other", qs::failed, "", "folder");
  enqueue(index, "finished", qs::done, "", "folder");
  // Of two unfinished rows for one source item the newer one is answered. A done row is no answer
  // at all, as the next check shows.
  EXPECT_EQ(queueRowForSource(*index, "folder", "twice")->id(), second);
  EXPECT_FALSE(queueRowForSource(*index, "folder", "finished").has_value());
  // Rows of one source item come back in scan order; the later one wins.
  auto states = queueStatesOfSource(*index, "folder");
  // "other" and "twice" make two entries: the two rows of "twice" share one, and the finished row
  // has none.
  EXPECT_EQ(states.size(), 2u);
  EXPECT_EQ(states["other"], "failed");
  EXPECT_TRUE(states["twice"] == "pending" || states["twice"] == "hashing");
  EXPECT_TRUE(queueStatesOfSource(*index, "nothing").empty());
  (void)first;
}

// Source ids must come back byte for byte, even where the bytes are not valid text, and reading
// them must not throw.
TEST(UploadQueueQueries, SourceStatesKeepNamesThatAreNotUtf8) {
  // Paths as a disk may hold them; each one beside a plain name, so one bad name cannot hide the others.
  const std::vector<std::string> names{
      std::string("caf\xe9.jpg"),           // Latin-1
      std::string("\x80lone.jpg"),          // a continuation byte alone
      std::string("cut\xe2\x82.jpg"),       // a sequence cut short
      std::string("\xc0\xafover.jpg"),      // an overlong slash
      std::string("\xed\xa0\x80half.jpg"),  // a surrogate half
      std::string("\xff\xfe.jpg"),          // bytes that never occur
      std::string("quote\".jpg\\"),         // what JSON escapes
  };
  for (const auto& name : names) {
    SCOPED_TRACE(::testing::PrintToString(name));
    // A fresh index for each name, so a failure points at that name and not at a row left by an
    // earlier one.
    TestIndex index;
    enqueue(index, "/p/" + name, qs::failed, "", "folder_file");
    enqueue(index, "/p/plain.jpg", qs::pending, "", "folder_file");
    // The same path again, now pending. The map must hold this later status and not the earlier
    // failed one, which also shows that both rows gave exactly the same key.
    enqueue(index, "/p/" + name, qs::pending, "", "folder_file");
    std::map<std::string, std::string> states;
    ASSERT_NO_THROW(states = queueStatesOfSource(*index, "folder_file"));
    EXPECT_EQ(states,
              (std::map<std::string, std::string>{{"/p/" + name, "pending"}, {"/p/plain.jpg", "pending"}}));
  }
}

// Follows rows through preparation: they are read in pages, their details are recorded, and the
// preview then shows what was recorded.
TEST(UploadQueueQueries, PreparationPagesAndPreview) {
  TestIndex index;
  std::vector<int64_t> ids;
  for (int i = 0; i < 50; ++i)
    ids.push_back(enqueue(index, std::to_string(i)));
  auto page = unpreparedQueueRows(*index, 0);
  ASSERT_EQ(page.size(), 48u);
  // The last id of a page is the cursor for the next one: 50 rows give 48 and then 2.
  EXPECT_EQ(unpreparedQueueRows(*index, page.back().id()).size(), 2u);
  // Claimed before the details are recorded, so "F0" below must not replace it.
  EXPECT_EQ(claimQueueFileId(*index, ids[0], "kept"), "kept");
  recordPreparedUploads(
      *index,
      {PreparedUpload{ids[0], "F0", 100, -60, 4, 3, "video", 900, "video/mp4", "camera", false},
       PreparedUpload{ids[1], "F1", 200, std::nullopt, 5, 6, "image", std::nullopt, std::nullopt,
                      std::nullopt, true}},
      77);
  auto row = queueRowById(*index, ids[0]);
  EXPECT_EQ(row->fileId(), "kept");
  EXPECT_EQ(row->preparedMs(), 77);
  EXPECT_EQ(row->mediaKind(), "video");
  // Recording took the first two rows off the unprepared list, so the list now starts at the
  // third.
  EXPECT_EQ(unpreparedQueueRows(*index, 0).front().id(), ids[2]);
  // An empty list is accepted and changes nothing.
  recordPreparedUploads(*index, {}, 1);
  // Hidden previews and rows without a file id stay out.
  auto preview = parseJson(pendingPreviewJson(*index));
  ASSERT_TRUE(preview);
  ASSERT_EQ(preview->size(), 1u);
  // The preview row is an array, so readers depend on the position of each value. Comparing the
  // compact text checks order and values together.
  EXPECT_EQ(compactJson((*preview)[0]),
            compactJson(Json::array({ids[0], "pending", "c1", "kept", 100, -60, 4, 3, 1, 900})));
}

// Both readers answer the subset of the given ids that the queue holds. The first accepts a row in
// any of the three statuses used here, while the second leaves out done and failed ones.
TEST(UploadQueueQueries, FileIdMembership) {
  TestIndex index;
  enqueue(index, "a", qs::done, "file_id = 'F1'");
  enqueue(index, "b", qs::pending, "file_id = 'F2'");
  enqueue(index, "c", qs::failed, "file_id = 'F3'");
  std::vector<std::string> ids{"F1", "F2", "F3", "F4"};
  // Filler ids that match no row bring the list to 604, so the lookup is tried with far more ids
  // than there are rows.
  for (int i = 0; i < 600; ++i)
    ids.push_back("x" + std::to_string(i));
  EXPECT_EQ(queuedFileIds(*index, ids), (std::set<std::string>{"F1", "F2", "F3"}));
  EXPECT_EQ(unfinishedQueueFileIds(*index, ids), (std::set<std::string>{"F2"}));
  EXPECT_TRUE(queuedFileIds(*index, {}).empty());
}

// Two lists are checked: rows flagged for review through a kv key, and rows whose status is
// already review.
TEST(UploadQueueQueries, ReviewLists) {
  TestIndex index;
  int64_t flagged = enqueue(index, "a");
  int64_t explicitRow = enqueue(index, "b");
  int64_t resumed = enqueue(index, "c");
  int64_t badState = enqueue(index, "d");
  int64_t inReview = enqueue(index, "e", qs::review, "capture_ms = NULL, created_ms = 50");
  int64_t inReviewOld = enqueue(index, "f", qs::review, "capture_ms = 10");
  int64_t inReviewNew = enqueue(index, "g", qs::review, "capture_ms = 100");
  for (int64_t id : {flagged, explicitRow, resumed, badState})
    index->putKv("uploadReview:" + std::to_string(id), "1");
  // Each of these keys changes what the flag means: an explicit mark or a readable resume state
  // with "x" true takes the row off the list. A state that does not parse counts as no state, so
  // badState stays on it.
  index->putKv("uploadExplicit:" + std::to_string(explicitRow), "1");
  index->putKv("uploadState:" + std::to_string(resumed), R"({"x":true,"f":"F"})");
  index->putKv("uploadState:" + std::to_string(badState), "{not json");
  for (int64_t id : {inReview, inReviewOld, inReviewNew})
    index->putKv("uploadReview:" + std::to_string(id), "hash" + std::to_string(id));
  EXPECT_EQ(idsOf(reviewFlaggedQueueRows(*index, 100000)), (std::vector<int64_t>{flagged, badState}));
  // The limit keeps the row with the lowest id.
  EXPECT_EQ(idsOf(reviewFlaggedQueueRows(*index, 1)), (std::vector<int64_t>{flagged}));
  auto review = uploadReviewRows(*index);
  ASSERT_EQ(review.size(), 3u);
  // Newest capture first: 100, then 50, then 10. The middle row has no capture time and is placed
  // by its created_ms of 50.
  EXPECT_EQ(review[0].row.id(), inReviewNew);
  EXPECT_EQ(review[1].row.id(), inReview);
  EXPECT_EQ(review[2].row.id(), inReviewOld);
  // The hash is the text stored under the row's uploadReview key.
  EXPECT_EQ(review[2].reviewHash, "hash" + std::to_string(inReviewOld));
}

TEST(UploadQueueQueries, SourceItemsAndFavouriteCarriedOnce) {
  TestIndex index;
  index.exec(
      "INSERT INTO source_items (source_kind, source_id, file_id, backed_up_ms) VALUES "
      "('photos', 'p1', 'F1', 5), ('photos', 'p2', NULL, NULL), ('other', 'p3', NULL, 4)");
  // p2 has no backup time and p3 is of another kind, so p1 alone is left.
  EXPECT_EQ(backedUpSourceIds(*index, "photos"), (std::set<std::string>{"p1"}));
  EXPECT_EQ(sourceItemOf(*index, "photos", "p1")->fileId(), "F1");
  EXPECT_FALSE(sourceItemOf(*index, "photos", "zz").has_value());

  fakes::WriterRig rig(*index);
  auto& writer = rig.writer;
  addFile(index, "F1");
  addFile(index, "T", "trashed_ms = 3");
  addFile(index, "Fav", "favorite = 1");
  EXPECT_TRUE(applySourceFavorite(*index, writer, "F1", "p1", "photos"));
  // Stands for a user who takes the favourite away again. The second call must answer false and
  // leave it so, because a source's favourite is carried over a single time.
  index.exec("UPDATE files SET favorite = 0 WHERE id = 'F1'");
  EXPECT_FALSE(applySourceFavorite(*index, writer, "F1", "p1", "photos"));
  EXPECT_EQ(rig.replicator.kinds(), std::vector<std::string>{"filePrivateUpdated:F1"});
  // A trashed file is not marked, and no sourceFavorite key is left behind for it either.
  EXPECT_FALSE(applySourceFavorite(*index, writer, "T", "p9", "photos"));
  EXPECT_FALSE(index
                   ->call([](DbContext& context) {
                     return context.select("SELECT 1 FROM kv WHERE key = 'sourceFavorite:photos:p9'");
                   })
                   .size());
  EXPECT_FALSE(applySourceFavorite(*index, writer, "Fav", "p8", "photos"));
  // The file was a favourite already, so no further op was written: the count is still the one
  // from F1.
  EXPECT_EQ(rig.replicator.applied.size(), 1u);
}

}  // namespace
}  // namespace ombrel::sync::db
