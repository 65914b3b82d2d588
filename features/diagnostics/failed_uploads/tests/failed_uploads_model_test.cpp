/*
 * Feeds hand-made queue rows to the failed-uploads model and checks both what it lists and what it
 * asks of the outside. PageActions records those requests and answers them according to flags that
 * a test sets beforehand. The first fixture works on the model alone, already opened; the second
 * loads the real QML page around a model, so that key presses and a button click travel through
 * the window. Expected ages, titles and paths follow from the row id, by the rules in pageRow().
 */
#include "features/diagnostics/failed_uploads/failed_uploads_model.h"

#include <gtest/gtest.h>

#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include "core/theme/theme.h"
#include "core/ui/tests/ui_harness.h"
#include "core_sync/src/db/tables/upload_queue_g.h"
#include "testing/src/spin_until.h"

namespace ombrel::diagnostics {
namespace {

constexpr int64_t kPageNowMs = 1'700'000'000'000;

// The id is also the age in minutes: row 9 was updated 9 × 60,000 = 540,000 ms before the page's
// clock, so it reads "9 min ago". Without a name the file is IMG_<id>.JPG in the Card folder. A
// given name is used for the folder as well as the file, which puts it in the row's path too.
UploadQueueRow pageRow(int64_t id, const std::string& error, const std::string& status = "failed",
                       const std::string& kind = "folder_file", const std::string& name = "") {
  sync::db::UploadQueueRow::Fields f;
  f.id = id;
  f.sourceKind = kind;
  f.displayName = name.empty() ? "IMG_" + std::to_string(id) + ".JPG" : name;
  f.sourceId = name.empty() ? "/home/ann/Pictures/Card/" + f.displayName : "/home/ann/" + name + "/" + name;
  f.collectionId = "c";
  f.status = status;
  f.attempts = 2;
  f.lastError = error;
  f.createdMs = kPageNowMs - 3'600'000;
  f.updatedMs = kPageNowMs - id * 60'000;
  return UploadQueueRow(f);
}

// Answers at once, or holds the answer back until the test lets it go.
class PageActions final : public FailedUploadActions {
 public:
  void retry(std::vector<int64_t> ids, std::function<void(int64_t)> done,
             std::function<void(std::exception_ptr)> failed) override {
    retried.push_back(ids);
    // The flags are read when the answer runs, not when retry() is called. The count is stored
    // with it, so a held answer still knows how many rows it was for.
    auto answer = [this, done, failed, n = int64_t(ids.size())] {
      if (retryFails) return failed(std::make_exception_ptr(std::runtime_error("disk")));
      done(alreadyUploading ? 0 : n);
    };
    if (hold)
      held = answer;
    else
      answer();
  }
  std::function<void()> drainer() override {
    // As with the live actions, an empty function stands for no worker.
    if (!haveWorker) return {};
    return [this] { ++drains; };
  }
  void remove(std::vector<int64_t> ids, std::function<void(int64_t)> done,
              std::function<void(std::exception_ptr)>) override {
    removed.push_back(ids);
    // Answers at once and with success, so the failure callback is not used.
    done(int64_t(ids.size()));
  }
  void reveal(const std::string& sourceId) override { revealed.push_back(sourceId); }
  void copyText(const std::string& text) override { copied = text; }
  void openRoute(const std::string& route) override { routes.push_back(route); }
  void toast(const std::string& text, bool error) override { toasts.push_back({text, error}); }
  void reload() override { ++reloads; }
  std::vector<FailedUploadFix> fixes() const override { return offered; }
  int64_t nowMs() const override { return kPageNowMs; }
  std::string home() const override { return "/home/ann"; }
  std::string place() const override { return "bucket"; }

  // The log is not among the offered fixes, which the checks on canOpenLog() and openLog() depend
  // on.
  std::vector<FailedUploadFix> offered{FailedUploadFix::watchedFolders};
  bool hold = false, retryFails = false, alreadyUploading = false, haveWorker = true;
  std::function<void()> held;
  std::vector<std::vector<int64_t>> retried, removed;
  std::vector<std::string> revealed, routes;
  std::vector<std::pair<std::string, bool>> toasts;
  std::string copied;
  int drains = 0, reloads = 0;
};

// The list as the page shows it: each entry's kind and its key text.
std::vector<std::string> shownEntries(const FailedUploadsModel& model) {
  std::vector<std::string> out;
  for (const auto& entry : model.list().rows()) {
    const QString kind = entry.value("kind").toString();
    // A selected row gets a trailing *, so a list expected without stars also proves that nothing
    // is selected.
    const QString text = kind == "row"
                             ? entry.value("title").toString() + (entry.value("selected").toBool() ? "*" : "")
                             : entry.value("title").toString();
    out.push_back((kind + ": " + text).toStdString());
  }
  return out;
}

class FailedUploadsPage : public ::testing::Test {
 protected:
  FailedUploadsPage() { model.open(); }
  // Seven rows that could not be read, one that went missing and one queued again after a lost connection.
  void fill() {
    std::vector<UploadQueueRow> rows;
    for (int64_t id = 1; id <= 7; ++id)
      rows.push_back(pageRow(id, "decode"));
    rows.push_back(pageRow(8, "source_gone"));
    rows.push_back(pageRow(9, "network", "pending"));
    model.setRows(rows);
  }
  // The model takes the actions by reference, so they are declared first: built before it and
  // destroyed after it.
  PageActions actions;
  FailedUploadsModel model{actions};
};

TEST_F(FailedUploadsPage, GroupsShowFiveRowsUntilUnfoldedUnderTheSummary) {
  fill();
  // The summary counts 7 + 1 failed rows and the pending one apart. Groups follow the order of the
  // codes, not of the rows, so row 8 stands above row 1.
  EXPECT_EQ(shownEntries(model), (std::vector<std::string>{
                                     "summary: 8 failed, 1 queued again",
                                     "header: File not reachable, 1",
                                     "row: IMG_8.JPG",
                                     "header: Not a readable photo or video, 7",
                                     "row: IMG_1.JPG",
                                     "row: IMG_2.JPG",
                                     "row: IMG_3.JPG",
                                     "row: IMG_4.JPG",
                                     "row: IMG_5.JPG",
                                     "fold: Show all 7",
                                     "header: No connection, 1",
                                     "row: IMG_9.JPG",
                                 }));
  // The indexes match the list above: 0 is the summary, 2 is IMG_8, 4 is IMG_1 and 11 is IMG_9.
  const auto& rows = model.list().rows();
  EXPECT_TRUE(rows[0].value("retryAll").toBool());
  EXPECT_EQ(rows[11].value("when").toString(), "9 min ago, queued again");
  // A row that is queued again stays listed under its last error but no longer counts as failed.
  EXPECT_FALSE(rows[11].value("failed").toBool());
  EXPECT_EQ(rows[2].value("subtitle").toString(), "~/Pictures/Card");
  // A file that cannot be decoded offers no retry of its own; a file out of reach does.
  EXPECT_TRUE(rows[2].value("retry").toBool());
  EXPECT_FALSE(rows[4].value("retry").toBool());
  model.expand("decode");
  const auto entries = shownEntries(model);
  EXPECT_EQ(std::count(entries.begin(), entries.end(), "fold: Show all 7"), 0);
  // Unfolded, the decode group shows its 7 rows; with one row in each of the other two groups that
  // makes 9.
  EXPECT_EQ(
      std::count_if(entries.begin(), entries.end(), [](const auto& e) { return e.starts_with("row:"); }), 9);
  // One group: no "Retry all".
  model.setRows({pageRow(1, "decode")});
  EXPECT_FALSE(model.list().rows()[0].value("retryAll").toBool());
}

TEST_F(FailedUploadsPage, AFullListSaysOnlyTheNewestShow) {
  std::vector<UploadQueueRow> rows;
  // Reaching the limit exactly is enough to bring up the note, which is the entry right after the
  // summary.
  for (int64_t id = 1; id <= sync::db::kFailedUploadsLimit; ++id)
    rows.push_back(pageRow(id, "network"));
  model.setRows(rows);
  EXPECT_EQ(model.list().rows()[1].value("text").toString(),
            "Showing the newest 2,000. Retry or Remove these and the next ones show.");
  EXPECT_EQ(model.list().rows()[0].value("title").toString(), "2,000 failed");
}

TEST_F(FailedUploadsPage, ClicksAndKeysSelect) {
  fill();
  // The second argument stands for a click with Control, which adds the row to the selection.
  model.clickRow(1, true);
  model.clickRow(2, true);
  EXPECT_EQ(model.visibleSelection(), (std::vector<int64_t>{1, 2}));
  EXPECT_EQ(model.selectionTitle(), "2 selected");
  // A plain click keeps only that row; a second one empties the selection.
  model.clickRow(2, false);
  EXPECT_EQ(model.visibleSelection(), (std::vector<int64_t>{2}));
  model.clickRow(2, false);
  EXPECT_TRUE(model.visibleSelection().empty());
  // A long press toggles, so two on the same row leave it unselected.
  model.longPressRow(8);
  model.longPressRow(8);
  EXPECT_TRUE(model.visibleSelection().empty());
  // All loaded rows, folded ones too.
  model.selectAll();
  // Nine includes row 9, which is already queued again.
  EXPECT_EQ(model.selectedCount(), 9);
  // Rows no longer loaded are not counted, and come back selected when they are loaded again.
  model.setRows({pageRow(1, "decode"), pageRow(2, "decode")});
  EXPECT_EQ(model.selectedCount(), 2);
  model.setRows({pageRow(1, "decode"), pageRow(3, "decode")});
  EXPECT_EQ(model.visibleSelection(), (std::vector<int64_t>{1, 3}));
  model.clearSelection();
  EXPECT_EQ(model.selectedCount(), 0);
}

TEST_F(FailedUploadsPage, RetryQueuesAgainDrainsAndForgetsTheRows) {
  fill();
  model.selectAll();
  model.groupAction("decode", "retry");
  ASSERT_EQ(actions.retried.size(), 1u);
  // Folded rows too.
  EXPECT_EQ(actions.retried[0], (std::vector<int64_t>{1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(actions.toasts.back(), std::make_pair(std::string("7 files queued again"), false));
  EXPECT_EQ(actions.drains, 1);
  // The seven answered rows leave the selection of nine; 8 and 9 were not part of the group and
  // stay.
  EXPECT_EQ(model.visibleSelection(), (std::vector<int64_t>{8, 9}));

  actions.alreadyUploading = true;
  model.rowAction(9, "retry");
  EXPECT_EQ(actions.toasts.back(), std::make_pair(std::string("Already uploading again"), false));
  // An answer of zero is still a success, so row 9 leaves the selection as well.
  EXPECT_EQ(model.visibleSelection(), (std::vector<int64_t>{8}));

  // A failed requeue says so and leaves the selection.
  actions.retryFails = true;
  model.retrySelection();
  EXPECT_EQ(actions.toasts.back(), std::make_pair(std::string("Could not retry."), true));
  EXPECT_EQ(model.visibleSelection(), (std::vector<int64_t>{8}));

  // No worker: the rows are queued again all the same.
  actions.retryFails = false;
  actions.alreadyUploading = false;
  actions.haveWorker = false;
  model.retryAll();
  // retryAll() ignores the selection, which holds just row 8 here, and sends all nine loaded rows,
  // the pending one among them.
  EXPECT_EQ(actions.retried.back().size(), 9u);
  // The two drains come from the group retry and from the retry that queued nothing again. The
  // failed retry and the one without a worker added none.
  EXPECT_EQ(actions.drains, 2);
}

TEST_F(FailedUploadsPage, AnAnswerAfterThePageWentChangesNothingOfIt) {
  fill();
  model.selectAll();
  actions.hold = true;
  // With hold set, the answer waits in actions.held while the page closes, opens again and gets a
  // new selection.
  model.retrySelection();
  model.close();
  model.open();
  fill();
  // The same ids are selected again, so an old answer applied by mistake would show as a smaller
  // count.
  model.selectAll();
  actions.held();
  // The toast still tells how the retry went, but the answer belongs to the earlier opening: it
  // neither touches the new selection nor starts a drain.
  EXPECT_EQ(actions.toasts.back().first, "9 files queued again");
  EXPECT_EQ(model.selectedCount(), 9);
  EXPECT_EQ(actions.drains, 0);
}

TEST_F(FailedUploadsPage, RemovingAsksFirst) {
  fill();
  QSignalSpy asked(&model, &FailedUploadsModel::askRemove);
  model.selectAll();
  // This only emits askRemove with the question. The ids reach the actions once
  // confirmRemove(true) follows.
  model.removeSelection();
  ASSERT_EQ(asked.size(), 1);
  EXPECT_EQ(asked[0][0].toString(), "Remove 9 files from the queue?");
  model.confirmRemove(false);
  EXPECT_TRUE(actions.removed.empty());
  EXPECT_EQ(model.selectedCount(), 9);

  // The action is for row 8 alone, although nine rows are selected, so the question is the one for
  // a single file.
  model.rowAction(8, "remove");
  ASSERT_EQ(asked.size(), 2);
  EXPECT_EQ(asked[1][0].toString(), "Remove this file from the queue?");
  model.confirmRemove(true);
  EXPECT_EQ(actions.removed, (std::vector<std::vector<int64_t>>{{8}}));
  // The removed row leaves the selection, 9 − 1 = 8, though the loaded rows were not replaced.
  EXPECT_EQ(model.selectedCount(), 8);
  // A closed page removes nothing.
  model.groupAction("decode", "remove");
  model.close();
  // The yes arrives for a question asked before close(), which has dropped it; the count of
  // removals stays at one.
  model.confirmRemove(true);
  EXPECT_EQ(actions.removed.size(), 1u);
}

TEST_F(FailedUploadsPage, FixesAndRowMenusReachOutside) {
  fill();
  model.groupAction("source_gone", "fix");
  EXPECT_EQ(actions.routes, (std::vector<std::string>{"/settings/folders"}));
  // The log page is not offered here: its button does nothing and the bar hides it.
  EXPECT_FALSE(model.canOpenLog());
  model.openLog();
  // Still the one route from the folder fix, so openLog() added nothing.
  EXPECT_EQ(actions.routes.size(), 1u);
  model.rowAction(8, "copyPath");
  EXPECT_EQ(actions.copied, "/home/ann/Pictures/Card/IMG_8.JPG");
  EXPECT_EQ(actions.toasts.back(), std::make_pair(std::string("Path copied"), false));
  model.rowAction(8, "finder");
  EXPECT_EQ(actions.revealed, (std::vector<std::string>{"/home/ann/Pictures/Card/IMG_8.JPG"}));
  // A row with no file on this computer has neither.
  model.setRows({pageRow(1, "decode", "failed", "staged_file")});
  // Index 2 is the only row, after the summary and its header. Its source id still looks like a
  // path; it is the kind, staged_file, that makes it not local.
  EXPECT_FALSE(model.list().rows()[2].value("localPath").toBool());
  model.rowAction(1, "finder");
  EXPECT_EQ(actions.revealed.size(), 1u);
  model.tryAgain();
  EXPECT_EQ(actions.reloads, 1);
}

// The page drawn offscreen: its list, a selection, the empty page and a failed load, in both palettes.
class FailedUploadsScreenView : public ::testing::Test {
 protected:
  QQuickWindow* load(int width = 720, int height = 640) {
    // Set before the load, because the Loader reads failedModel as soon as it completes and passes
    // it to the page as an initial property.
    ui_.engine().rootContext()->setContextProperty(QStringLiteral("failedModel"), &model_);
    return ui_.load(QStringLiteral(R"(
  Loader {
    objectName: "viewLoader"
    anchors.fill: parent
    Component.onCompleted: setSource("qrc:/qt/qml/Ombrel/Diagnostics/qml/FailedUploadsScreen.qml",
                                     {model: failedModel})
  })"),
                    width, height);
  }
  std::vector<UploadQueueRow> someRows() {
    std::vector<UploadQueueRow> rows;
    // Six is one more than a folded group shows, so the drawn list includes a fold entry.
    for (int64_t id = 1; id <= 6; ++id)
      rows.push_back(pageRow(id, "decode"));
    rows.push_back(pageRow(7, "source_gone"));
    rows.push_back(pageRow(8, "network", "pending"));
    return rows;
  }

  PageActions actions_;
  FailedUploadsModel model_{actions_};
  // Declared last and so destroyed first: the QML that uses the model is gone before the model is.
  testing::UiHarness ui_;
};

TEST_F(FailedUploadsScreenView, TheListInBothPalettes) {
  auto* window = load();
  ASSERT_NE(window, nullptr);
  // Nothing in this fixture opens the model; loading the page has to do it.
  ASSERT_TRUE(model_.isOpen());
  model_.setRows(someRows());
  ui_.settle();
  EXPECT_EQ(testing::screenshotsInBothPalettes(ui_, QStringLiteral("failed-uploads-list")), "");
  // A click with Control, then Control+A, then Escape; Delete asks.
  ASSERT_TRUE(testing::findItem(window, QStringLiteral("failedRow7")));
  // These clicks go straight to the model, while the key presses below go through the window and
  // the page's own handling.
  model_.clickRow(7, true);
  model_.clickRow(2, true);
  ui_.settle();
  EXPECT_EQ(testing::screenshotsInBothPalettes(ui_, QStringLiteral("failed-uploads-selection")), "");
  QSignalSpy asked(&model_, &FailedUploadsModel::askRemove);
  QTest::keyClick(window, Qt::Key_Delete);
  EXPECT_EQ(asked.size(), 1);
  QTest::keyClick(window, Qt::Key_Escape);  // the question
  // Gives the question time to close, so that the second Escape reaches the page and clears the
  // selection.
  ui_.settle();
  QTest::keyClick(window, Qt::Key_Escape);
  EXPECT_TRUE(testing::spinUntil([&] { return model_.selectedCount() == 0; }));
  QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
  // All eight rows count, both the folded one and the one queued again.
  EXPECT_TRUE(testing::spinUntil([&] { return model_.selectedCount() == 8; }));
  // Delete only raised the question and Escape dismissed it, so no removal was requested.
  EXPECT_TRUE(actions_.removed.empty());
}

TEST_F(FailedUploadsScreenView, NamesFromOutsideDrawAsThemselves) {
  auto* window = load(900, 1400);
  ASSERT_NE(window, nullptr);
  const auto names = testing::hostileNames();
  std::vector<UploadQueueRow> rows;
  int64_t id = 0;
  for (const QString& name : names) {
    ++id;
    // Odd ids go to one group and even ids to the other. As a folded group shows five rows, two
    // groups can show up to ten names without unfolding.
    rows.push_back(
        pageRow(id, id % 2 ? "decode" : "source_gone", "failed", "folder_file", name.toStdString()));
  }
  model_.setRows(rows);
  ui_.settle();
  const QStringList problems = testing::hostileNameProblems(window, names);
  EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString();
}

TEST_F(FailedUploadsScreenView, ANarrowWindowGivesTheSelectionIconButtons) {
  ASSERT_NE(load(400, 560), nullptr);
  model_.setRows(someRows());
  // A selection is needed for its buttons to appear at all; row 8 is the one queued again.
  model_.clickRow(8, false);
  ui_.settle();
  EXPECT_EQ(testing::screenshotsInBothPalettes(ui_, QStringLiteral("failed-uploads-narrow")), "");
}

TEST_F(FailedUploadsScreenView, EmptyAndFailedPages) {
  auto* window = load(600, 420);
  ASSERT_NE(window, nullptr);
  model_.setRows({});
  ui_.settle();
  EXPECT_EQ(testing::screenshotsInBothPalettes(ui_, QStringLiteral("failed-uploads-empty")), "");
  // The error comes after a load that succeeded with no rows, so the page has to change from its
  // empty state to the error.
  model_.setLoadError(std::make_exception_ptr(std::runtime_error("locked")));
  ui_.settle();
  EXPECT_EQ(testing::screenshotsInBothPalettes(ui_, QStringLiteral("failed-uploads-load-error")), "");
  ASSERT_TRUE(testing::clickItem(ui_, window, QStringLiteral("tryAgain")));
  // The click has to pass from the page's button through the model to reload(), which is counted
  // once.
  EXPECT_EQ(actions_.reloads, 1);
}

}  // namespace
}  // namespace ombrel::diagnostics
