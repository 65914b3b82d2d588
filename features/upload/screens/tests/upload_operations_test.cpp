/*
 * Follows one import's files from the database to the sheet that lists them, and the cancel dialog
 * to the call it makes. The paging model is tested first against a fake source that counts
 * requests and can fail or hold back an answer. The page query and the feeds then run on a real
 * test index. Last, a rig joins the model, the fakes and the loaded QML, so that scrolling and
 * clicking reach the same interfaces.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include "core_sync/src/db/tables/files_g.h"
#include "core_sync/tests/query_fixtures.h"
#include "features/upload/screens/operation_files.h"
#include "features/upload/screens/tests/upload_views.h"
#include "features/upload/screens/upload_details.h"
#include "features/upload/screens/upload_screen_feeds.h"
#include "features/upload/screens/upload_status_hub.h"
#include "testing/src/fake_clock.h"
#include "testing/src/spin_until.h"

namespace ombrel {
namespace {

using testing::UiHarness;

// An import of `total` unfinished files, answered at once or held until the test lets it go.
class FakeFiles final : public OperationFilesReads {
 public:
  explicit FakeFiles(int total) : total_(total) {}
  // Pages by id: rows start after the last id seen and stop at the limit or at the total. Every
  // seventh id is a failed file with an error. Unless held, the answer arrives before this call
  // returns, so tests need not wait for it.
  void page(int64_t, int64_t afterId, int limit, std::function<void(std::vector<UploadOperationFile>)> done,
            std::function<void(std::exception_ptr)> failed) override {
    ++pages;
    if (fail) {
      failed(std::make_exception_ptr(std::runtime_error("closed")));
      return;
    }
    std::vector<UploadOperationFile> rows;
    for (int64_t id = afterId + 1; id <= total_ && int(rows.size()) < limit; ++id)
      rows.push_back({.id = id,
                      .displayName = "trip/IMG_" + std::to_string(id) + ".jpg",
                      .sizeBytes = 4'200'000,
                      .status = id % 7 == 0 ? "failed" : "pending",
                      .lastError = id % 7 == 0 ? std::optional<std::string>("network") : std::nullopt});
    // The held answer keeps its own copies of the callback and the rows, so it can still be called
    // after the asker is gone.
    if (hold)
      held = [done, rows] { done(rows); };
    else
      done(rows);
  }
  // Counts every request, also those that fail or come back empty.
  int pages = 0;
  bool fail = false;
  bool hold = false;
  std::function<void()> held;

 private:
  int total_;
};

// Records each call and reports success at once; a null exception pointer means no error.
class FakeCanceller final : public UploadOperationCanceller {
 public:
  void cancelOperation(int64_t id, bool removeUploaded,
                       std::function<void(std::exception_ptr)> done) override {
    calls.emplace_back(id, removeUploaded);
    done(nullptr);
  }
  std::vector<std::pair<int64_t, bool>> calls;
};

// Uses the real time because the rig below gives its model the real clock, so the import reads as
// one of today. The id is always 1, which the cancel checks rely on.
UploadOperationSummary dropped(int64_t pending, int64_t done = 0) {
  UploadOperationSummary s;
  s.operationId = 1;
  s.kind = "drop";
  s.name = "Holiday 2024";
  s.createdMs = QDateTime::currentMSecsSinceEpoch();
  s.pending = pending;
  s.done = done;
  s.bytesToGo = pending * 4'200'000;
  return s;
}

TEST(OperationFiles, PagesInAsTheListNearsItsEnd) {
  FakeFiles reads(1'000);
  OperationFilesModel files(dropped(1'000), 0, reads, [](const std::string& e) { return "Failed: " + e; });
  EXPECT_EQ(files.count(), 100);
  EXPECT_EQ(files.body(), "list");
  // The argument is the distance still left to the end of the list: 601 asks for nothing, while
  // 599 loads the next page.
  files.scrolled(601);
  EXPECT_EQ(reads.pages, 1);
  while (!files.atEnd())
    files.scrolled(599);
  EXPECT_EQ(files.count(), 1'000);
  // Ten full pages, then an empty one that marks the end; rows stay shown.
  EXPECT_EQ(reads.pages, 11);
  EXPECT_EQ(files.body(), "list");
  auto* list = qobject_cast<KeyedListModel*>(files.files());
  // Row 6 holds id 7, the first failed file, and its error has gone through the formatter given
  // above.
  EXPECT_EQ(list->rows()[6].value("status").toString(), "Failed: network");
  EXPECT_TRUE(list->rows()[6].value("error").toBool());
  EXPECT_EQ(list->rows()[0].value("name").toString(), "IMG_1.jpg");
  // Once the end is known, even standing right at it must not ask again.
  files.scrolled(0);
  EXPECT_EQ(reads.pages, 11);
}

TEST(OperationFiles, AFailedFirstPageSaysSoAndALateAnswerIsDropped) {
  FakeFiles reads(10);
  reads.fail = true;
  // A read that fails and an import with no files both leave the list empty, so the text has to
  // tell them apart.
  OperationFilesModel failed(dropped(10), 0, reads, {});
  EXPECT_EQ(failed.body(), "empty");
  EXPECT_EQ(failed.emptyText(), "Could not read the files of this import.");

  FakeFiles none(0);
  OperationFilesModel empty(dropped(0), 0, none, {});
  EXPECT_EQ(empty.emptyText(), "Nothing waiting");

  FakeFiles slow(10);
  slow.hold = true;
  auto sheet = std::make_unique<OperationFilesModel>(dropped(10), 0, slow, nullptr);
  EXPECT_TRUE(sheet->loading());
  // A page is already on its way, so this second request must be ignored; otherwise the same rows
  // would be fetched twice.
  sheet->loadMore();
  EXPECT_EQ(slow.pages, 1);
  sheet.reset();
  slow.held();  // the sheet was closed meanwhile
}

// The page query on a real index: unfinished rows of one import, in id order, parts counted.
TEST(OperationFiles, ReadsPagesFromTheIndex) {
  sync::db::fixtures::TestIndex index;
  index.exec(
      "INSERT INTO upload_operations (id, kind, name, created_ms) VALUES (1, 'drop', 'a', 1), (2, 'drop', "
      "'b', 1)");
  // Rows 2 and 3 are finished and row 7 belongs to the other import, which leaves 1, 4, 5 and 6
  // for the query. Only row 4 has a readable list of parts; the broken text in the others must
  // count as 0 and not fail the page.
  for (int id = 1; id <= 7; ++id)
    index.exec(
        "INSERT INTO upload_queue (id, source_kind, source_id, display_name, size_bytes, collection_id, "
        "created_ms, updated_ms, status, operation_id, parts_json) VALUES (?, 'files', ?, ?, 20000000, 'c', "
        "1, 1, "
        "?, ?, ?)",
        {sync::db::DbValue(int64_t(id)), sync::db::DbValue("s" + std::to_string(id)),
         sync::db::DbValue("dir/f" + std::to_string(id) + ".jpg"),
         sync::db::DbValue(std::string(id == 2   ? "done"
                                       : id == 3 ? "duplicate"
                                                 : "pending")),
         sync::db::DbValue(int64_t(id == 7 ? 2 : 1)),
         id == 4 ? sync::db::DbValue(std::string("[1,2,3]")) : sync::db::DbValue(std::string("not json"))});
  auto page = readOperationFilesPage(*index, 1, 0, 2);
  ASSERT_EQ(page.size(), 2u);
  EXPECT_EQ(page[0].id, 1);
  EXPECT_EQ(page[1].id, 4);
  EXPECT_EQ(page[1].parts, 3);
  EXPECT_EQ(page[0].parts, 0);
  EXPECT_EQ(operationFileStatus(page[1], {}).text, "20 of 20 MB sent");
  // Continuing after id 4 gives 5 and 6. The 4 itself is not repeated, and 7 stays out although
  // the limit has room for it.
  page = readOperationFilesPage(*index, 1, 4, 100);
  ASSERT_EQ(page.size(), 2u);
  EXPECT_EQ(page[1].id, 6);
}

// The screens follow the index: imports with work left appear, and review counts pass on when they change.
TEST(UploadScreenFeeds, FollowTheImportsAndTheReviewCounts) {
  sync::db::fixtures::TestIndex index;
  UploadStatusHub hub(nullptr);
  UploadDetailsModel model(hub, [] { return int64_t(0); });
  std::vector<ReviewCounts> heard;
  // The feeds' cool-downs pass as they are waited on.
  testing::FakeClock coolDowns;
  // Declared last, so the feeds stop before the model, the clock and the list that their callback
  // writes to are destroyed.
  UploadScreenFeeds feeds(*index, coolDowns, model, [&](ReviewCounts c) { heard.push_back(c); });
  // The first counts arrive even though they are all zero. Waiting for them also makes the later
  // calls to back() valid, since the list is no longer empty.
  ASSERT_TRUE(testing::spinUntil([&] { return !heard.empty(); }));
  EXPECT_EQ(heard.back(), (ReviewCounts{}));

  index.exec("INSERT INTO upload_operations (id, kind, name, created_ms) VALUES (1, 'drop', 'Trip', 1)");
  // Two files of one import: the first is pending, the second is held for review. Only the first
  // may count as pending.
  index.exec(
      "INSERT INTO upload_queue (id, source_kind, source_id, size_bytes, collection_id, created_ms, "
      "updated_ms, "
      "status, operation_id) VALUES (1, 'files', 'a', 10, 'c', 1, 1, 'pending', 1), (2, 'files', 'b', 10, "
      "'c', 1, "
      "1, 'review', 1)");
  index.exec("INSERT INTO kv (key, value) VALUES ('uploadReview:2', 'h')");
  ASSERT_TRUE(testing::spinUntil([&] { return model.shownOperations().size() == 1; }));
  EXPECT_EQ(model.shownOperations().front().pending, 1);
  // The imports and the review counts arrive separately, so each gets its own wait.
  ASSERT_TRUE(testing::spinUntil([&] { return heard.back().waiting == 1; }));
  EXPECT_EQ(model.reviewTitle(), "1 photo is not in the library yet");
}

struct OperationsRig {
  UploadStatusHub hub{nullptr};
  UploadDetailsModel model{hub, [] { return QDateTime::currentMSecsSinceEpoch(); }};
  FakeFiles reads{1'000};
  FakeCanceller canceller;
  UiHarness ui;
  // 3 files already done give the cancel dialog its offer to remove them. The model gets plain
  // pointers to the fakes, which stay members of the rig.
  OperationsRig(const UploadOperationSummary& summary = dropped(1'000, 3)) {
    UploadStatusView v;
    v.available = true;
    v.pending = summary.pending;
    hub.show(v);
    model.setOperations(std::vector{summary});
    model.setOperationSeams(&reads, &canceller, [](const std::string& e) { return e; });
  }
  QQuickWindow* load(int width = 800, int height = 700) {
    window = testing::loadUploadView(ui, "UploadDetails", {{"model", QVariant::fromValue<QObject*>(&model)}},
                                     width, height);
    return window;
  }
  QQuickWindow* window = nullptr;
  // This and the helpers below look in the window kept by load(), so load() has to come first.
  QQuickItem* item(const char* name) { return testing::findItem(window, name); }
  void click(QQuickWindow*, const char* name) { EXPECT_TRUE(testing::clickItem(ui, window, name)) << name; }
  // A closing dialog still takes the clicks meant for the page below it.
  void waitGone(const char* name) {
    // Each try also runs the UI for a moment, as the closing dialog needs that to finish.
    EXPECT_TRUE(testing::spinUntil([&] {
      ui.settle(1);
      return testing::findShownItem(window, name) == nullptr;
    })) << name;
  }
};

TEST(OperationFilesView, TheSheetScrollsThroughAThousandFiles) {
  OperationsRig rig;
  auto* window = rig.load();
  ASSERT_NE(window, nullptr);
  // Only one import is shown, so the tap opens its files directly.
  rig.model.tapPending();
  rig.ui.settle();
  auto* list = rig.item("operationFiles");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->property("count").toInt(), 100);
  const QString problems = testing::screenshotsInBothPalettes(rig.ui, "upload-operation-files");
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
  // Each jump to the end brings in one more page. The limit of 40 rounds ends the test if paging
  // gets stuck; ten full pages and the empty last one need far fewer.
  for (int round = 0; round < 40 && rig.reads.pages < 11; ++round) {
    QMetaObject::invokeMethod(list, "positionViewAtEnd");
    rig.ui.settle(1);
  }
  EXPECT_EQ(list->property("count").toInt(), 1'000);
  EXPECT_EQ(rig.reads.pages, 11);
}

TEST(OperationFilesView, TheCancelDialogCancelsOnlyWhenAsked) {
  OperationsRig rig;
  auto* window = rig.load();
  ASSERT_NE(window, nullptr);
  rig.click(window, "cancelImport");
  ASSERT_NE(rig.item("keepButton"), nullptr);
  const QString problems = testing::screenshotsInBothPalettes(rig.ui, "upload-cancel-dialog");
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
  rig.click(window, "keepButton");
  rig.waitGone("keepButton");
  EXPECT_TRUE(rig.canceller.calls.empty());

  rig.click(window, "cancelImport");
  rig.click(window, "cancelImportButton");
  // The next click has to land on the page, so the dialog must be gone first.
  rig.waitGone("cancelImportButton");
  ASSERT_EQ(rig.canceller.calls.size(), 1u);
  EXPECT_EQ(rig.canceller.calls[0], std::make_pair(int64_t(1), false));

  // The fake canceller leaves the import in the list, so the dialog can be opened again. This time
  // the box is ticked, and the flag must arrive as true.
  rig.click(window, "cancelImport");
  rig.click(window, "removeUploaded");
  rig.click(window, "cancelImportButton");
  ASSERT_EQ(rig.canceller.calls.size(), 2u);
  EXPECT_EQ(rig.canceller.calls[1], std::make_pair(int64_t(1), true));
}

}  // namespace
}  // namespace ombrel
