// The Check files page offscreen, waiting, checking and with results, in both palettes, on a scripted
// engine and the desktop's real Trash under a temporary home.

#include <gtest/gtest.h>

#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "core/ui/tests/ui_harness.h"
#include "features/cleanup/screens/check_files_model.h"
#include "features/cleanup/screens/tests/trash_of_home.h"
#include "testing/src/temp_dir.h"

namespace ombrel::cleanup {
namespace check_screen_test {

namespace fs = std::filesystem;

// Verdicts by file name; a check can be held on its worker so the running page can be looked at.
class PageRunner final : public CheckRunner {
 public:
  FreeRunResult checkContent(const std::vector<FreeItem>& items, const ShouldStop& shouldStop,
                             const OnProgress& onProgress) const override {
    if (onProgress)
      onProgress({.done = 1,
                  .total = static_cast<int64_t>(items.size()),
                  .bytesDone = 10,
                  .bytesTotal = 40,
                  .current = items.front().path});
    {
      std::unique_lock lock(mutex_);
      running_ = true;
      changed_.notify_all();
      changed_.wait(lock, [&] { return !hold_ || shouldStop(); });
      running_ = false;
    }
    FreeRunResult result;
    for (const auto& item : items) {
      FreeOutcome outcome{.item = item};
      const std::string name = fs::path(item.path).filename().string();
      if (name.starts_with("new")) outcome.reason = FreeReason::notInLibrary;
      if (name.starts_with("bad")) outcome.reason = FreeReason::readBackMismatch;
      if (name.starts_with("queued")) outcome.reason = FreeReason::uploadQueued;
      if (name.starts_with("copy")) {
        outcome.hash = "same";
        outcome.fileId = "lib-copy";
        outcome.verifiedMs = SystemClock::instance().nowMs() - 90 * 60'000;
        outcome.verifiedEarlier = true;
      }
      result.outcomes.push_back(std::move(outcome));
    }
    return result;
  }
  FreeRunResult moveContent(const std::vector<FreeItem>& items, const ShouldStop&,
                            const OnProgress&) const override {
    FreeRunResult result;
    for (const auto& item : items) {
      auto answer = trash->trash(item.path, *item.root);
      result.outcomes.push_back(FreeOutcome{.item = item, .moved = answer.moved, .trashPath = answer.path});
    }
    return result;
  }
  std::vector<FreedRecord> freedOutside(const std::vector<std::string>&,
                                        const std::set<std::string>&) const override {
    return {FreedRecord{"/home/u/Old/holiday.jpg", "/t/holiday.jpg", 2'400'000}};
  }
  void hold(bool on) {
    std::lock_guard lock(mutex_);
    hold_ = on;
    changed_.notify_all();
  }
  bool running() const {
    std::lock_guard lock(mutex_);
    return running_;
  }
  ombrel::testing::DesktopTrash* trash = nullptr;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool hold_ = false;
  mutable bool running_ = false;
};

// True once every file thumbnail on screen has waited out its settle time.
bool thumbsSettled(QQuickItem* item) {
  if (!item) return true;
  if (item->isVisible() && item->objectName() == QLatin1String("cleanupThumb") &&
      !item->property("ready").toBool())
    return false;
  for (auto* child : item->childItems())
    if (!thumbsSettled(child)) return false;
  return true;
}

struct PageRig {
  PageRig() {
    fs::create_directories(homeTrash);
    runner->trash = &desk;
    CheckFilesController::Parts parts;
    parts.unlocked = [] { return true; };
    parts.engine = [this] { return runner; };
    parts.readKv = [](std::string) -> QCoro::Task<std::optional<std::string>> { co_return std::nullopt; };
    parts.writeKv = [](std::string, std::optional<std::string>) -> QCoro::Task<> { co_return; };
    parts.extras = std::make_shared<screens_test::TrashOfHome>(desk);
    parts.undo = &undo;
    controller = std::make_unique<CheckFilesController>(std::move(parts));
    model = std::make_unique<CheckFilesModel>(*controller);
  }
  QQuickWindow* load(int width = 760, int height = 900) {
    ui.engine().rootContext()->setContextProperty(QStringLiteral("screenModel"), model.get());
    window = ui.load(QStringLiteral(R"(
      Loader {
        anchors.fill: parent
        Component.onCompleted: setSource("qrc:/qt/qml/Ombrel/Cleanup/qml/CheckFilesScreen.qml", {model: screenModel})
      })"),
                     width, height);
    return window;
  }
  void write(const std::string& name, size_t bytes = 1000) {
    fs::create_directories((dir / name).parent_path());
    std::ofstream((dir / name).string(), std::ios::binary) << std::string(bytes, 'x');
  }
  std::string path(const std::string& name) const { return (dir / name).string(); }
  QQuickItem* find(const QString& name) { return ombrel::testing::findShownItem(window, name); }
  QString shots(const QString& name) {
    ui.settleUntil([&] { return thumbsSettled(window->contentItem()); });
    return ombrel::testing::screenshotsInBothPalettes(ui, name);
  }
  const CheckFilesState& state() const { return controller->state(); }

  ombrel::testing::TempDir dir;
  fs::path homeTrash = dir / "home/.local/share/Trash";
  ombrel::testing::DesktopTrash desk{homeTrash.string()};
  std::shared_ptr<PageRunner> runner = std::make_shared<PageRunner>();
  UndoStack undo;
  std::unique_ptr<CheckFilesController> controller;
  std::unique_ptr<CheckFilesModel> model;
  ombrel::testing::UiHarness ui;
  QQuickWindow* window = nullptr;
};

TEST(CheckFilesScreen, WaitingCheckingResultsAndAMove) {
  PageRig s;
  ASSERT_NE(s.load(760, 1240), nullptr);
  s.ui.settleUntil([&] { return !s.state().freedEarlier.empty(); });
  ASSERT_TRUE(s.find(QStringLiteral("dropZone")));
  QString problems = s.shots("check-files-waiting");

  for (const char* name :
       {"Trip/day 1/IMG_0001.jpg", "Trip/day 1/IMG_0002.jpg", "Trip/day 2/IMG_0107.heic", "Trip/new-scan.pdf",
        "Trip/bad-copy.jpg", "Trip/queued-clip.mov", "Trip/.DS_Store"})
    s.write(name);
  // A name that would be markup if drawn as rich text.
  s.write("Trip/day 2/<img src=x.png>.jpg");
  s.runner->hold(true);
  s.model->dropUrls({QUrl::fromLocalFile(QString::fromStdString(s.path("Trip")))});
  s.ui.settleUntil([&] { return s.runner->running() && s.state().progress.done == 1; });
  EXPECT_EQ(s.state().phase, CheckPhase::checking);
  problems += s.shots("check-files-checking");
  s.runner->hold(false);
  s.ui.settleUntil([&] { return s.state().phase == CheckPhase::results; });
  ASSERT_EQ(s.state().phase, CheckPhase::results);
  ASSERT_TRUE(s.find(QStringLiteral("moveBar")));
  EXPECT_TRUE(s.find(QStringLiteral("filterField")));  // more than five entries
  problems += s.shots("check-files-results");
  // The filter's hint is the short one below 480.
  auto hint = [&] { return s.find(QStringLiteral("filterField"))->property("placeholderText").toString(); };
  EXPECT_EQ(hint(), QStringLiteral("Filter by name"));
  s.window->setWidth(479);
  s.ui.settleUntil([&] { return hint() == QStringLiteral("Filter"); });
  EXPECT_EQ(hint(), QStringLiteral("Filter"));
  s.window->setWidth(480);
  s.ui.settleUntil([&] { return hint() == QStringLiteral("Filter by name"); });
  EXPECT_EQ(hint(), QStringLiteral("Filter by name"));
  s.window->setWidth(760);
  s.ui.settle();

  // Keys: the cursor shows on the first row, Space unticks nothing outside the safe section.
  EXPECT_TRUE(s.model->key(Qt::Key_Down, 0));
  EXPECT_TRUE(s.model->key(Qt::Key_End, 0));
  EXPECT_TRUE(s.model->key(Qt::Key_Space, 0));  // the last row is a safe file
  EXPECT_EQ(s.state().book->tickedCount(), s.state().book->countOf(CheckClass::safe) - 1);
  EXPECT_TRUE(s.model->key(Qt::Key_A, Qt::ControlModifier));
  EXPECT_EQ(s.state().book->tickedCount(), s.state().book->countOf(CheckClass::safe));

  s.model->move();
  s.ui.settleUntil([&] { return s.state().lastMove.has_value() && !s.state().busy(); });
  ASSERT_TRUE(s.state().lastMove);
  EXPECT_TRUE(s.find(QStringLiteral("undoMoveButton")));
  problems += s.shots("check-files-moved");

  // The folders the move left empty: the sheet lists each, ticked; only the ones kept go.
  const auto rows = s.model->emptyFolderRows();
  ASSERT_EQ(rows.size(), 2);
  ASSERT_TRUE(QMetaObject::invokeMethod(s.find(QStringLiteral("checkFilesScreen")), "askEmptyFolders"));
  ASSERT_TRUE(
      s.ui.settleUntil([&] { return s.find(QStringLiteral("removeEmptyFoldersButton")) != nullptr; }));
  EXPECT_EQ(s.find(QStringLiteral("removeEmptyFoldersButton"))->property("text").toString(),
            QStringLiteral("Remove 2"));
  problems += s.shots("check-files-empty-folders");
  const QString kept = rows[0].toMap()["path"].toString();
  s.model->trashEmptyFolders({kept});
  ASSERT_TRUE(s.ui.settleUntil([&] { return s.state().lastMove->emptyFolders.size() == 1u; }));
  EXPECT_FALSE(fs::exists(kept.toStdString()));
  EXPECT_TRUE(fs::exists(rows[1].toMap()["path"].toString().toStdString()));
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
}

TEST(CheckFilesScreen, DetailOfAFileTheLibraryHolds) {
  PageRig s;
  int lookups = 0;
  s.model->setPlaceLookup([&](std::string id) -> QCoro::Task<std::optional<LibraryPlace>> {
    ++lookups;
    if (id != "lib-copy") co_return std::nullopt;
    co_return LibraryPlace{true, "copy of the harbour.jpg", {"Trip to the coast", "Best of"}, std::nullopt};
  });
  ASSERT_NE(s.load(760, 1000), nullptr);
  for (const char* name : {"Coast/copy of the harbour.jpg", "Coast/more/copy 2.jpg", "Coast/new-note.pdf"})
    s.write(name);
  s.model->dropUrls({QUrl::fromLocalFile(QString::fromStdString(s.path("Coast")))});
  s.ui.settleUntil([&] { return s.state().phase == CheckPhase::results; });
  ASSERT_EQ(s.state().phase, CheckPhase::results);

  const QString path = QString::fromStdString(s.path("Coast/copy of the harbour.jpg"));
  const auto detail = s.model->detail(path);
  EXPECT_EQ(detail["copiesLine"].toString(), QStringLiteral("2 copies with this content"));
  EXPECT_EQ(detail["fileId"].toString(), QStringLiteral("lib-copy"));
  Q_EMIT s.model->openDetail(path);
  s.ui.settleUntil([&] {
    auto* sheet = s.find(QStringLiteral("openInLibraryButton"));
    return sheet && sheet->isVisible();
  });
  ASSERT_TRUE(s.find(QStringLiteral("openInLibraryButton")));
  EXPECT_TRUE(s.find(QStringLiteral("sideBySideButton")));
  EXPECT_EQ(lookups, 1);
  // The sheet shows the whole path, which starts in a temporary folder of a random name: the shot draws
  // it under one name each run.
  QQuickItem* shownPath = s.find(QStringLiteral("detailPath"));
  ASSERT_TRUE(shownPath);
  const QString dirName = QString::fromStdString(s.dir.path().string());
  ASSERT_TRUE(shownPath->property("text").toString().startsWith(dirName));
  shownPath->setProperty("text", shownPath->property("text").toString().replace(
                                     dirName, QStringLiteral("/tmp/ombrel-test-a1B2c3")));
  QString problems = s.shots("check-files-detail");

  // The row menu's actions reach the file manager, the file's app and the clipboard with the row's path.
  std::vector<std::string> asked;
  s.model->setFileOpener([&](const std::string& action, const std::string& file) {
    asked.push_back(action + " " + file);
    return action == "finder";
  });
  EXPECT_TRUE(s.model->fileAction(QStringLiteral("finder"), path));
  EXPECT_FALSE(s.model->fileAction(QStringLiteral("open"), path));  // no app took it: an error toast
  EXPECT_EQ(asked, (std::vector<std::string>{"finder " + path.toStdString(), "open " + path.toStdString()}));

  // A file the library does not hold shows no library block; the place is not looked up again.
  EXPECT_TRUE(
      s.model->detail(QString::fromStdString(s.path("Coast/new-note.pdf")))["fileId"].toString().isEmpty());
  EXPECT_FALSE(s.model->place(QStringLiteral("lib-copy")).isEmpty());
  EXPECT_EQ(lookups, 1);
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
}

// A plain file's detail sends the Files area to the folder that holds it, and closes.
TEST(CheckFilesScreen, DetailOfAPlainFileOpensFilesAtItsFolder) {
  PageRig s;
  s.model->setPlaceLookup([](std::string) -> QCoro::Task<std::optional<LibraryPlace>> {
    co_return LibraryPlace{false, "copy of the lease.pdf", {}, std::string("ff")};
  });
  std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> opened;
  s.model->setLibraryOpener([&](std::optional<std::string> fileId, std::optional<std::string> folderId) {
    opened.emplace_back(fileId, folderId);
  });
  ASSERT_NE(s.load(760, 1000), nullptr);
  s.write("Papers/copy of the lease.pdf");
  s.model->dropUrls({QUrl::fromLocalFile(QString::fromStdString(s.path("Papers")))});
  s.ui.settleUntil([&] { return s.state().phase == CheckPhase::results; });
  ASSERT_EQ(s.state().phase, CheckPhase::results);

  Q_EMIT s.model->openDetail(QString::fromStdString(s.path("Papers/copy of the lease.pdf")));
  ASSERT_TRUE(s.ui.settleUntil([&] {
    auto* button = s.find(QStringLiteral("openInLibraryButton"));
    return button && button->property("text").toString() == QStringLiteral("Open in Files");
  }));
  ASSERT_TRUE(ombrel::testing::clickItem(s.ui, s.window, QStringLiteral("openInLibraryButton")));
  EXPECT_EQ(opened, (std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>>{
                        {std::nullopt, std::string("ff")}}));
  EXPECT_TRUE(s.ui.settleUntil([&] { return s.find(QStringLiteral("openInLibraryButton")) == nullptr; }));
}

// The list row of a folder or file by its kind and path; -1 when the list shows none.
int rowOf(CheckFilesModel& model, const char* kind, const std::string& path) {
  auto* rows = qobject_cast<QAbstractListModel*>(model.rows());
  for (int i = 0; i < rows->rowCount(); ++i) {
    const auto index = rows->index(i);
    if (rows->data(index, Qt::UserRole + 1).toString() == QLatin1String(kind) &&
        rows->data(index, Qt::UserRole + 10).toString() == QString::fromStdString(path))
      return i;
  }
  return -1;
}

// Where files not yet in the library back up to: a file's own button offers what its kind allows, a
// folder's offers all three and sets each file under it that can take the pick.
TEST(CheckFilesScreen, TargetButtonsChooseWhereFilesBackUp) {
  PageRig s;
  ASSERT_NE(s.load(760, 1000), nullptr);
  for (const char* name :
       {"Trip/day 1/new-a.jpg", "Trip/day 1/new-notes.pdf", "Trip/day 2/new-c.jpg", "Trip/copy-x.jpg"})
    s.write(name);
  s.model->dropUrls({QUrl::fromLocalFile(QString::fromStdString(s.path("Trip")))});
  s.ui.settleUntil([&] { return s.state().phase == CheckPhase::results; });
  ASSERT_EQ(s.state().phase, CheckPhase::results);
  const std::string photo = s.path("Trip/day 1/new-a.jpg");
  const std::string pdf = s.path("Trip/day 1/new-notes.pdf");
  const std::string day1 = s.path("Trip/day 1");
  auto targetOf = [&](const std::string& path) { return s.state().book->targetOf(path); };
  auto rows = qobject_cast<QAbstractListModel*>(s.model->rows());

  const int folderRow = rowOf(*s.model, "folder", day1);
  ASSERT_GE(folderRow, 0);
  EXPECT_EQ(rows->data(rows->index(folderRow), Qt::UserRole + 11).toString(), QStringLiteral("All to"));
  auto choice = s.model->targetChoice(folderRow);
  EXPECT_EQ(choice["values"].toList(), (QVariantList{0, 1, 2}));
  EXPECT_EQ(choice["current"].toInt(), -1);
  const int pdfRow = rowOf(*s.model, "file", pdf);
  ASSERT_GE(pdfRow, 0);
  choice = s.model->targetChoice(pdfRow);
  EXPECT_EQ(choice["values"].toList(), (QVariantList{1, 2}));
  EXPECT_EQ(choice["current"].toInt(), 1);
  EXPECT_EQ(choice["labels"].toMap()["2"].toString(), QStringLiteral("Leave out"));
  // A safe file backs up nowhere: no button.
  EXPECT_TRUE(s.model->targetChoice(rowOf(*s.model, "file", s.path("Trip/copy-x.jpg"))).isEmpty());

  // The button opens "Back up to" with the current target marked; the keys pick the next one.
  ASSERT_TRUE(ombrel::testing::clickItem(s.ui, s.window, QStringLiteral("targetButton_%1").arg(pdfRow)));
  QString problems = s.shots("check-files-target-menu");
  QTest::keyClick(s.window, Qt::Key_Down);
  QTest::keyClick(s.window, Qt::Key_Return);
  ASSERT_TRUE(s.ui.settleUntil([&] { return targetOf(pdf) == BackUpTarget::leaveOut; }));
  EXPECT_EQ(targetOf(photo), BackUpTarget::library);

  // A folder's pick reaches every file under it; the library is only for the media among them.
  s.model->pickTarget(rowOf(*s.model, "folder", day1), static_cast<int>(BackUpTarget::files));
  EXPECT_EQ(targetOf(photo), BackUpTarget::files);
  EXPECT_EQ(targetOf(pdf), BackUpTarget::files);
  s.model->pickTarget(rowOf(*s.model, "folder", day1), static_cast<int>(BackUpTarget::library));
  EXPECT_EQ(targetOf(photo), BackUpTarget::library);
  EXPECT_EQ(targetOf(pdf), BackUpTarget::files);
  EXPECT_EQ(targetOf(s.path("Trip/day 2/new-c.jpg")), BackUpTarget::library);
  // A target the row does not offer, or no target at all, changes nothing.
  s.model->pickTarget(rowOf(*s.model, "file", pdf), static_cast<int>(BackUpTarget::library));
  s.model->pickTarget(rowOf(*s.model, "file", pdf), 7);
  EXPECT_EQ(targetOf(pdf), BackUpTarget::files);
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
}

// Tab goes through every button of the results, the filter's and the move bar's among them, and each
// one draws its focus ring when the keys reach it.
TEST(CheckFilesScreen, TabReachesEveryButtonOfTheResultsWithItsRing) {
  PageRig s;
  ASSERT_NE(s.load(760, 900), nullptr);
  for (const char* name : {"Trip/copy-1.jpg", "Trip/copy-2.jpg", "Trip/copy-3.jpg", "Trip/copy-4.jpg",
                           "Trip/new-a.jpg", "Trip/bad-b.jpg"})
    s.write(name);
  s.model->dropUrls({QUrl::fromLocalFile(QString::fromStdString(s.path("Trip")))});
  s.ui.settleUntil([&] { return s.state().phase == CheckPhase::results; });
  ASSERT_EQ(s.state().phase, CheckPhase::results);
  // Control-F on the page takes the keys to the filter.
  auto* field = s.find(QStringLiteral("filterField"));
  ASSERT_NE(field, nullptr);
  s.find(QStringLiteral("checkFilesScreen"))->forceActiveFocus();
  QTest::keyClick(s.window, Qt::Key_F, Qt::ControlModifier);
  s.ui.settle();
  EXPECT_TRUE(field->hasActiveFocus());
  QTest::keyClick(s.window, 'c');
  s.ui.settle();
  const auto walk = ombrel::testing::tabThrough(s.ui, s.window, 40);
  const auto named = [&](const char* name) { return walk.reaches(s.find(QString::fromLatin1(name))); };
  EXPECT_TRUE(named("filterField"));
  EXPECT_TRUE(named("filterFieldClear"));
  EXPECT_TRUE(named("sortButton"));
  EXPECT_TRUE(named("moveButton"));
  EXPECT_TRUE(walk.ringless.isEmpty()) << walk.ringless.join(QStringLiteral(", ")).toStdString();
}

// Arrow Right opens the folder under the cursor and Arrow Left closes it; on a folder already so they
// change nothing and are still taken, on a file they pass on.
TEST(CheckFilesScreen, SideArrowsOpenAndCloseTheFolderAtTheCursor) {
  PageRig s;
  ASSERT_NE(s.load(760, 900), nullptr);
  for (const char* name : {"Trip/day 1/copy-1.jpg", "Trip/day 1/copy-2.jpg", "Trip/day 2/copy-3.jpg"})
    s.write(name);
  s.model->dropUrls({QUrl::fromLocalFile(QString::fromStdString(s.path("Trip")))});
  s.ui.settleUntil([&] { return s.state().phase == CheckPhase::results; });
  ASSERT_EQ(s.state().phase, CheckPhase::results);
  const auto rows = [&] { return s.state().book->rowsOf(CheckClass::safe).size(); };
  const auto atCursorIsFolder = [&] {
    return std::holds_alternative<CheckFolderRow>(
        s.state().book->rowsOf(CheckClass::safe)[static_cast<size_t>(s.model->cursor())]);
  };
  const size_t open = rows();
  ASSERT_GE(open, 5u);  // a folder row and its files for each day, under any top folder
  EXPECT_TRUE(s.model->key(Qt::Key_Down, 0));
  ASSERT_TRUE(atCursorIsFolder());
  EXPECT_TRUE(s.model->key(Qt::Key_Right, 0));  // open already
  EXPECT_EQ(rows(), open);
  EXPECT_TRUE(s.model->key(Qt::Key_Left, 0));
  const size_t closed = rows();
  EXPECT_LT(closed, open);
  EXPECT_TRUE(s.model->key(Qt::Key_Left, 0));  // closed already
  EXPECT_EQ(rows(), closed);
  EXPECT_TRUE(s.model->key(Qt::Key_Right, 0));
  EXPECT_EQ(rows(), open);
  EXPECT_TRUE(s.model->key(Qt::Key_End, 0));
  ASSERT_FALSE(atCursorIsFolder());
  EXPECT_FALSE(s.model->key(Qt::Key_Right, 0));
  EXPECT_FALSE(s.model->key(Qt::Key_Left, 0));
  EXPECT_EQ(rows(), open);
}

// Page Down and Page Up move by the whole rows that fit the list, so a taller window moves further; the
// cursor's row is brought into view each time.
TEST(CheckFilesScreen, PageKeysMoveByTheRowsThatFitTheList) {
  for (int height : {640, 1100}) {
    SCOPED_TRACE(height);
    PageRig s;
    ASSERT_NE(s.load(760, height), nullptr);
    for (int i = 0; i < 60; ++i)
      s.write("Trip/copy-" + std::to_string(100 + i) + ".jpg");
    s.model->dropUrls({QUrl::fromLocalFile(QString::fromStdString(s.path("Trip")))});
    s.ui.settleUntil([&] { return s.state().phase == CheckPhase::results; });
    ASSERT_EQ(s.state().phase, CheckPhase::results);
    s.ui.settle();
    QQuickItem* list = s.find(QStringLiteral("checkList"));
    ASSERT_NE(list, nullptr);
    const double rowHeight = s.find(QStringLiteral("checkFilesScreen"))->property("rowHeight").toDouble();
    const int page = static_cast<int>(list->height() / rowHeight);
    ASSERT_GT(page, 1);
    ASSERT_LT(2 * page, 60);

    s.find(QStringLiteral("checkFilesScreen"))->forceActiveFocus();
    QTest::keyClick(s.window, Qt::Key_Down);  // shows the cursor on the first row
    QTest::keyClick(s.window, Qt::Key_PageDown);
    s.ui.settle();
    EXPECT_EQ(s.model->cursor(), page);
    QTest::keyClick(s.window, Qt::Key_PageDown);
    s.ui.settle();
    EXPECT_EQ(s.model->cursor(), 2 * page);
    EXPECT_GT(list->property("contentY").toDouble(), 0);  // the list followed the cursor down
    QTest::keyClick(s.window, Qt::Key_PageUp);
    s.ui.settle();
    EXPECT_EQ(s.model->cursor(), page);
    QTest::keyClick(s.window, Qt::Key_PageUp);
    QTest::keyClick(s.window, Qt::Key_PageUp);
    s.ui.settle();
    EXPECT_EQ(s.model->cursor(), 0);
    EXPECT_TRUE(s.model->cursorShown());
  }
  // Before any list is laid out, a page is 10 rows; the count is held to 1..1000.
  EXPECT_EQ(checkPageRows(std::nullopt, 60), 10);
  EXPECT_EQ(checkPageRows(30, 60), 1);
  EXPECT_EQ(checkPageRows(599, 60), 9);
  EXPECT_EQ(checkPageRows(1e6, 60), 1000);
}

}  // namespace check_screen_test
}  // namespace ombrel::cleanup
