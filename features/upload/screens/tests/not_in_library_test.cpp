/*
 * Tests the review at three levels: wording and model against a fake, the index actions against a
 * test database, and the screens with clicks and screenshots. The fake answers before its methods
 * return, so the model can be checked right after a call; the index actions answer from a worker,
 * so their test spins until the result is there. The database tests write queue rows and their
 * stored hashes straight through SQL.
 */
#include "features/upload/screens/not_in_library.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/tables/upload_queue_g.h"
#include "core_sync/tests/query_fixtures.h"
#include "features/upload/screens/tests/upload_views.h"
#include "testing/src/spin_until.h"

namespace ombrel {
namespace {

using sync::db::DbValue;
using testing::UiHarness;

// Even ids have a capture time and odd ones do not, so both sources of a tile's date are covered:
// row 1 shows May 17, 2024 and row 2 shows Dec 24, 2023.
UploadReviewRow reviewRow(int64_t id, bool video = false) {
  sync::db::UploadQueueRow::Fields f;
  f.id = id;
  f.sourceKind = "files";
  f.sourceId = "s" + std::to_string(id);
  f.displayName = "IMG_" + std::to_string(id) + ".jpg";
  f.status = "review";
  // Built from local time, as reviewTileDate() converts back to local time, so the expected dates
  // do not depend on the machine's time zone.
  f.createdMs = QDateTime(QDate(2024, 5, 17), QTime(12, 0)).toMSecsSinceEpoch();
  if (id % 2 == 0) f.captureMs = QDateTime(QDate(2023, 12, 24), QTime(18, 30)).toMSecsSinceEpoch();
  if (video) f.mediaKind = "video";
  return UploadReviewRow{sync::db::UploadQueueRow(f), "hash" + std::to_string(id)};
}

// Review actions that answer at once from a list the test controls.
class FakeReview final : public UploadReviewActions {
 public:
  void settle(std::function<void(int64_t)> done, std::function<void(std::exception_ptr)>) override {
    ++settles;
    done(0);
  }
  void rows(std::function<void(std::vector<UploadReviewRow>)> done,
            std::function<void(std::exception_ptr)>) override {
    ++reads;
    done(list);
  }
  void approve(std::vector<int64_t> ids, std::function<void(ApproveResult)> done,
               std::function<void(std::exception_ptr)>) override {
    approved.push_back(ids);
    // The rows must go before done() runs, because the model reads the list again inside that
    // callback and would otherwise get the approved rows back.
    std::erase_if(list, [&](const UploadReviewRow& r) { return std::ranges::count(ids, r.row.id()) > 0; });
    // Counts the ids asked for, whether or not they were in the list.
    done({int64_t(ids.size()), paused});
  }
  void leaveOut(std::vector<UploadReviewRow> rows, std::function<void(int64_t)> done,
                std::function<void(std::exception_ptr)>) override {
    std::vector<int64_t> ids;
    for (const auto& r : rows)
      ids.push_back(r.row.id());
    leftOut.push_back(ids);
    // As in approve(), the list shrinks before the answer.
    std::erase_if(list, [&](const UploadReviewRow& r) { return std::ranges::count(ids, r.row.id()) > 0; });
    done(int64_t(ids.size()));
  }
  std::vector<UploadReviewRow> list;
  bool paused = false;
  int settles = 0, reads = 0;
  std::vector<std::vector<int64_t>> approved, leftOut;
};

TEST(NotInLibrary, WordsFollowRowsSelectionAndChecks) {
  auto t = notInLibraryText(3, 0, 0);
  EXPECT_EQ(t.selectAction, "Select all");
  EXPECT_EQ(t.leaveOutLabel, "Leave out all");
  EXPECT_EQ(t.uploadLabel, "Upload all");
  // All 3 rows selected turns the action into "Select none", and 1'200 rows in checking add the
  // last sentence with a thousands separator.
  t = notInLibraryText(3, 3, 1'200);
  EXPECT_EQ(t.selectAction, "Select none");
  EXPECT_EQ(t.leaveOutLabel, "Leave out 3");
  EXPECT_EQ(t.uploadLabel, "Upload selected");
  EXPECT_TRUE(t.explanation.ends_with(
      "Nothing of them goes up until you say so. Still checking 1,200 against the library; those it has "
      "already are skipped."));
  // The empty title follows the checking count alone, even though there are 3 rows here.
  EXPECT_EQ(t.emptyTitle, "Checking against the library");
  t = notInLibraryText(0, 0, 0);
  EXPECT_EQ(t.selectAction, "");
  EXPECT_EQ(t.emptyTitle, "Nothing waits for a look");
  EXPECT_EQ(uploadToast(1, false), "1 photo goes up");
  EXPECT_EQ(uploadToast(2, true), "2 photos go up once you resume uploads in Activity");
  EXPECT_EQ(leftOutToast(1'500), "1,500 photos left out");
  EXPECT_EQ(leaveOutQuestion(1).first, "Leave out this photo?");
  EXPECT_EQ(leaveOutQuestion(4).first, "Leave out all 4?");
  EXPECT_EQ(reviewTileDate(reviewRow(1)), "May 17, 2024");
  EXPECT_EQ(reviewTileDate(reviewRow(2)), "Dec 24, 2023");
}

TEST(NotInLibrary, SelectsApprovesAndLeavesOut) {
  FakeReview review;
  review.list = {reviewRow(5), reviewRow(4, true), reviewRow(3), reviewRow(2), reviewRow(1)};
  NotInLibraryModel model(review);
  QSignalSpy toasts(&model, &NotInLibraryModel::toast);
  QSignalSpy asks(&model, &NotInLibraryModel::askLeaveOut);
  // With the fake, settling, reading and refreshing are all over when start() returns.
  model.start();
  EXPECT_EQ(review.settles, 1);
  EXPECT_EQ(model.rowCount(), 5);

  // Row 4 goes on, row 2 goes on and off again, and 99 is ignored, which leaves 4.
  model.toggle(4);
  model.toggle(2);
  model.toggle(2);
  model.toggle(99);  // not a row
  EXPECT_EQ(model.selection(), (std::set<int64_t>{4}));
  model.upload();
  ASSERT_EQ(review.approved.size(), 1u);
  EXPECT_EQ(review.approved[0], (std::vector<int64_t>{4}));
  EXPECT_EQ(toasts.takeFirst().front().toString(), "1 photo goes up");
  // The reload inside the callback has already dropped row 4 from both the rows and the selection.
  EXPECT_EQ(model.rowCount(), 4);
  EXPECT_TRUE(model.selection().empty());

  // Leaving out a selection asks nothing.
  model.toggle(3);
  model.leaveOut();
  EXPECT_EQ(asks.count(), 0);
  EXPECT_EQ(review.leftOut.back(), (std::vector<int64_t>{3}));
  EXPECT_EQ(toasts.takeFirst().front().toString(), "1 photo left out");

  // Without a selection the upload takes every row, and paused uploads say when they go.
  review.paused = true;
  model.upload();
  // Rows 4 and 3 are gone by now, and the ids follow the order of the list, not their numeric
  // order.
  EXPECT_EQ(review.approved.back(), (std::vector<int64_t>{5, 2, 1}));
  EXPECT_EQ(toasts.takeFirst().front().toString(), "3 photos go up once you resume uploads in Activity");
  EXPECT_EQ(model.rowCount(), 0);
  EXPECT_EQ(model.selectAction(), "");
}

TEST(NotInLibrary, LeavingOutEverythingAsksFirstAndSettledRowsLeaveTheSelection) {
  FakeReview review;
  review.list = {reviewRow(2), reviewRow(1)};
  NotInLibraryModel model(review);
  QSignalSpy asks(&model, &NotInLibraryModel::askLeaveOut);
  model.start();
  model.toggleAll();
  EXPECT_EQ(model.selectAction(), "Select none");

  // The pipeline settled row 2 meanwhile: the reload drops it from the selection.
  review.list = {reviewRow(1)};
  // The changed waiting count makes a loaded model read the rows again; without it the model would
  // keep both rows.
  model.setCounts({.checking = 0, .waiting = 1});
  EXPECT_EQ(model.selection(), (std::set<int64_t>{1}));
  // One selected of one row counts as all, so this clears the selection.
  model.toggleAll();
  EXPECT_TRUE(model.selection().empty());

  // With nothing selected this only asks; no row is handed over until confirmLeaveOut().
  model.leaveOut();
  ASSERT_EQ(asks.count(), 1);
  EXPECT_EQ(asks.front().front().toString(), "Leave out this photo?");
  EXPECT_TRUE(review.leftOut.empty());
  model.confirmLeaveOut();
  EXPECT_EQ(review.leftOut.back(), (std::vector<int64_t>{1}));
}

// An index with rows under review. row() writes the queue entry and, under "uploadReview:" plus
// its id, the content hash that settling compares with the library.
struct ReviewIndex {
  sync::db::fixtures::TestIndex index;
  void row(int64_t id, const std::string& status, const std::string& hash) {
    index.exec(
        "INSERT INTO upload_queue (id, source_kind, source_id, size_bytes, collection_id, created_ms, "
        "updated_ms, "
        "status) VALUES (?, 'files', ?, 10, 'c', 1, 1, ?)",
        {DbValue(id), DbValue("s" + std::to_string(id)), DbValue(status)});
    index.exec("INSERT INTO kv (key, value) VALUES (?, ?)",
               {DbValue("uploadReview:" + std::to_string(id)), DbValue(hash)});
  }
  // The id must be in the queue, since the first result row is read without a check.
  std::string status(int64_t id) {
    return index->call([&](sync::db::DbContext& c) {
      return sync::db::convertText(
          c.select("SELECT status FROM upload_queue WHERE id = ?", {DbValue(id)}).front().at(0));
    });
  }
};

TEST(ReviewIndex, SettleReleasesWhatTheLibraryHasOrDeleted) {
  // Row 1 matches deleted content and row 2 a live image, so both are released. Row 3 matches only
  // a file marked deleted, with no deleted content recorded, and row 4 only a document, so both
  // stay under review.
  ReviewIndex db;
  db.row(1, "review", "h-deleted");
  db.row(2, "review", "h-live");
  db.row(3, "review", "h-new");
  db.row(4, "review", "h-trashed-doc");
  db.index.exec("INSERT INTO deleted_contents (fingerprint, deleted) VALUES ('fp-h-deleted', 1)");
  db.index.exec("INSERT INTO files (id, content_hash, kind) VALUES ('f1', 'h-live', 'image')");
  db.index.exec(
      "INSERT INTO files (id, content_hash, kind, deleted_hlc) VALUES ('f2', 'h-new', 'image', 'x')");
  db.index.exec("INSERT INTO files (id, content_hash, kind) VALUES ('f3', 'h-trashed-doc', 'document')");
  // The fingerprint is the hash with "fp-" in front, so 'h-deleted' matches the 'fp-h-deleted'
  // entry above.
  ReviewFingerprints prints = [](const std::vector<std::string>& hashes) {
    std::vector<std::string> out;
    for (const auto& h : hashes)
      out.push_back("fp-" + h);
    return std::optional(out);
  };
  // Without fingerprints nothing is released, not even row 2, whose match is a live file.
  EXPECT_EQ(resolveUploadReviews(
                *db.index, [](const auto&) { return std::nullopt; }, 5),
            0);
  EXPECT_EQ(resolveUploadReviews(*db.index, prints, 5), 2);
  EXPECT_EQ(db.status(1), "pending");
  EXPECT_EQ(db.status(2), "pending");
  EXPECT_EQ(db.status(3), "review");
  EXPECT_EQ(db.status(4), "review");
  // Settling leaves the entry in place with "1" instead of the hash, while an approval removes it,
  // as the next test checks.
  EXPECT_EQ(sync::db::getKv(*db.index, "uploadReview:1"), "1");
}

// Notes the ids it is given and answers at once; the queue rows themselves stay.
class CountingCanceller final : public UploadRowCanceller {
 public:
  void cancel(std::vector<int64_t> ids, std::function<void(int64_t)> done,
              std::function<void(std::exception_ptr)>) override {
    cancelled.insert(cancelled.end(), ids.begin(), ids.end());
    done(int64_t(ids.size()));
  }
  std::vector<int64_t> cancelled;
};

TEST(ReviewIndex, ApprovesInBatchesAndStartsUploadsOnlyWhenNotPaused) {
  ReviewIndex db;
  std::vector<int64_t> ids;
  // Makes 1,200 rows, of which row 7 is already pending, so an approval of all ids releases 1,199.
  db.index.exec(
      "WITH RECURSIVE seq(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM seq WHERE x < 1200) "
      "INSERT INTO upload_queue (id, source_kind, source_id, size_bytes, collection_id, created_ms, "
      "updated_ms, "
      "status) SELECT x, 'files', 's' || x, 10, 'c', 1, 1, CASE WHEN x = 7 THEN 'pending' ELSE 'review' END "
      "FROM seq");
  db.index.exec(
      "WITH RECURSIVE seq(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM seq WHERE x < 1200) "
      "INSERT INTO kv (key, value) SELECT 'uploadReview:' || x, 'h' || x FROM seq");
  for (int64_t id = 1; id <= 1'200; ++id)
    ids.push_back(id);
  // The actions need shared ownership of the index. db.index no longer holds it after this move,
  // so the rest of the test goes through `shared`.
  std::shared_ptr<sync::db::LibraryDb> shared = std::move(db.index.db);
  int drains = 0;
  CountingCanceller canceller;
  // The fingerprints can stay empty because this test never settles.
  IndexReviewActions actions(
      shared, {}, [&] { ++drains; }, canceller, [] { return int64_t(9); });
  std::optional<ApproveResult> result;
  actions.approve(
      ids, [&](ApproveResult r) { result = r; }, [](std::exception_ptr) { FAIL(); });
  ASSERT_TRUE(testing::spinUntil([&] { return result.has_value(); }));
  EXPECT_EQ(result->count, 1'199);
  EXPECT_FALSE(result->paused);
  // The drain is started before the result is handed over, so it has been counted once the wait
  // ends.
  EXPECT_EQ(drains, 1);
  EXPECT_FALSE(sync::db::getKv(*shared, "uploadReview:1200").has_value());

  // The second approval finds no row left under review: the count is 0, the pause is still
  // reported, and the drain count stays at 1.
  shared->putKv("uploadsPaused", "1");
  result.reset();
  actions.approve(
      ids, [&](ApproveResult r) { result = r; }, [](std::exception_ptr) { FAIL(); });
  ASSERT_TRUE(testing::spinUntil([&] { return result.has_value(); }));
  EXPECT_EQ(result->count, 0);
  EXPECT_TRUE(result->paused);
  EXPECT_EQ(drains, 1);

  // Leaving out records the source and hands the rows to the canceller.
  std::optional<int64_t> left;
  // reviewRow(3) has the source 's3', the same as queue row 3, and that is the source looked up in
  // source_items below.
  actions.leaveOut(
      {reviewRow(3)}, [&](int64_t n) { left = n; }, [](std::exception_ptr) { FAIL(); });
  ASSERT_TRUE(testing::spinUntil([&] { return left.has_value(); }));
  EXPECT_EQ(*left, 1);
  EXPECT_EQ(canceller.cancelled, (std::vector<int64_t>{3}));
  const auto leftOut = shared->call([](sync::db::DbContext& c) {
    return sync::db::convertText(
        c.select("SELECT left_out FROM source_items WHERE source_kind = 'files' AND source_id = 's3'")
            .front()
            .at(0));
  });
  EXPECT_EQ(leftOut, "review");
}

// The order of the members matters: the model refers to `review`, and the view in `ui` to the
// model, so each is destroyed before what it uses.
struct ScreenRig {
  FakeReview review;
  NotInLibraryModel model{review};
  UiHarness ui;
  QQuickWindow* window = nullptr;
  QQuickWindow* load(const QString& file = "NotInLibraryScreen", int width = 640, int height = 560) {
    window =
        testing::loadUploadView(ui, file, {{"model", QVariant::fromValue<QObject*>(&model)}}, width, height);
    return window;
  }
};

TEST(NotInLibraryView, TilesSelectAndTheButtonsAct) {
  ScreenRig rig;
  rig.review.list = {reviewRow(6), reviewRow(5, true), reviewRow(4),
                     reviewRow(3), reviewRow(2),       reviewRow(1)};
  // Set before start(), the counts cause no read of their own; they only put "Still checking 3"
  // into the explanation.
  rig.model.setCounts({.checking = 3, .waiting = 6});
  rig.model.start();
  ASSERT_NE(rig.load(), nullptr);
  EXPECT_TRUE(testing::clickItem(rig.ui, rig.window, "tile5"));
  EXPECT_TRUE(testing::clickItem(rig.ui, rig.window, "tile2"));
  EXPECT_EQ(rig.model.selection(), (std::set<int64_t>{2, 5}));
  const QString problems = testing::screenshotsInBothPalettes(rig.ui, "not-in-library");
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
  EXPECT_TRUE(testing::clickItem(rig.ui, rig.window, "uploadReviewed"));
  ASSERT_EQ(rig.review.approved.size(), 1u);
  // The selection is stored as {2, 5}, but the ids go out in the order of the tiles.
  EXPECT_EQ(rig.review.approved[0], (std::vector<int64_t>{5, 2}));

  // Leaving out all asks; the question's confirm leaves them out.
  EXPECT_TRUE(testing::clickItem(rig.ui, rig.window, "leaveOut"));
  EXPECT_TRUE(testing::clickItem(rig.ui, rig.window, "confirmButton"));
  ASSERT_EQ(rig.review.leftOut.size(), 1u);
  // Rows 6, 4, 3 and 1 remain after the upload of 5 and 2.
  EXPECT_EQ(rig.review.leftOut[0].size(), 4u);
  rig.ui.settle();
  // The counts still have 3 in checking, so the model's empty title here is "Checking against the
  // library".
  const QString empty = testing::screenshotsInBothPalettes(rig.ui, "not-in-library-empty");
  EXPECT_TRUE(empty.isEmpty()) << empty.toStdString();
}

TEST(BackupScreen, ShowsWhereBackupsComeFromOnThisDevice) {
  UiHarness ui;
  // Loaded without any properties: this screen has to come up with no model behind it.
  ASSERT_NE(testing::loadUploadView(ui, "BackupScreen", {}, 640, 480), nullptr);
  const QString problems = testing::screenshotsInBothPalettes(ui, "backup-screen");
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
}

}  // namespace
}  // namespace ombrel
