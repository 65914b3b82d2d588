#include "features/folder_import/screens/folder_compare_model.h"

#include <gtest/gtest.h>

#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <fstream>

#include "core/theme/theme.h"
#include "core/ui/tests/ui_harness.h"
#include "testing/src/temp_dir.h"

namespace ombrel::folder_import {
namespace {

namespace fs = std::filesystem;
using C = CompareClass;

// The parent directories come first because an ofstream does not create them. The temporary stream
// closes at the end of its statement, so the text is written out before the walk reads the folder.
void writeText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// sourceId is the full path, the same string everyClass builds for the file on disk. fileId uses
// only the file name, so two items with one name in different directories would share an id; the
// fixture keeps its names distinct.
CompareItem itemAt(const fs::path& path, ItemPresence presence = ItemPresence::live) {
  CompareItem item;
  item.sourceId = path.string();
  item.fileId = "id:" + path.filename().string();
  item.presence = presence;
  item.fileName = path.filename().string();
  return item;
}

// A folder with every class present, at its root and in two subfolders.
FolderComparison everyClass(const fs::path& root) {
  CompareInput input;
  input.root = root.string();
  // Thirteen files, of which notes.txt is the one a photo folder skips, so 12 count. IMG_0004.jpg,
  // IMG_0101.jpg and IMG_0102.jpg get neither a row nor an item and end up as not imported.
  for (const char* name :
       {"IMG_0001.jpg", "IMG_0002.jpg", "IMG_0003.jpg", "IMG_0004.jpg", "IMG_0005.jpg", "IMG_0006.jpg",
        "IMG_0007.jpg", "notes.txt", "2024 Trip/IMG_0101.jpg", "2024 Trip/IMG_0102.jpg",
        "2024 Trip/Day 2/IMG_0201.jpg", "Archive/IMG_0301.jpg", "Archive/IMG_0302.jpg"})
    writeText(root / name, name);
  input.rows = {
      {(root / "IMG_0003.jpg").string(), "pending", std::nullopt},
      {(root / "2024 Trip/Day 2/IMG_0201.jpg").string(), "failed", std::string("The store is full.")}};
  // IMG_0005.jpg and IMG_0006.jpg are the two counted as removed, one trashed and one gone.
  // IMG_0900.jpg and IMG_0901.jpg have no file on disk, so they are not among the 12; only the
  // first is listed as freed.
  input.items = {itemAt(root / "IMG_0001.jpg"),
                 itemAt(root / "IMG_0002.jpg"),
                 itemAt(root / "IMG_0005.jpg", ItemPresence::trashed),
                 itemAt(root / "IMG_0006.jpg", ItemPresence::gone),
                 itemAt(root / "IMG_0007.jpg"),
                 itemAt(root / "IMG_0900.jpg"),
                 itemAt(root / "IMG_0901.jpg"),
                 itemAt(root / "Archive/IMG_0301.jpg"),
                 itemAt(root / "Archive/IMG_0302.jpg")};
  // The stamp is all that sets IMG_0007.jpg apart from IMG_0001.jpg, and it keeps the file out of
  // those counted as in the library. Its key is the bare name, while rows, items and freed take
  // full paths.
  input.stamps["IMG_0007.jpg"] = "1:1";
  input.freed = {(root / "IMG_0900.jpg").string()};
  return walkComparison(input);
}

TEST(FolderCompareWords, HeaderAndFolderLinesSayWhatIsSafe) {
  testing::TempDir dir;
  auto comparison = everyClass(dir / "Camera");
  const CompareNode& root = *comparison.tree;
  // The 4 are IMG_0001.jpg, IMG_0002.jpg and the two under Archive, so a node's counts include its
  // subfolders. The other 8 are 3 not imported, 2 removed, 1 pending, 1 failed and IMG_0007.jpg.
  EXPECT_EQ(compareHeaderTitle(root, false), "4 of 12 in the library");
  EXPECT_EQ(
      compareHeaderText(root, false),
      "12 photos and videos on this computer, 1 other file this photo folder skips. You removed 2 from the "
      "library. "
      "Their files on this computer are untouched, and adding a folder again does not bring them back.");
  const CompareNode* archive = compareNodeFor(root, "Archive");
  ASSERT_TRUE(archive);
  EXPECT_EQ(compareHeaderTitle(*archive, false), "All 2 in the library");
  EXPECT_EQ(compareFolderLine(*archive, false), "All 2 in the library");
  const CompareNode* trip = compareNodeFor(root, "2024 Trip");
  ASSERT_TRUE(trip);
  // The failed file lies one level down, in Day 2, and still counts in the line of 2024 Trip.
  EXPECT_EQ(compareFolderLine(*trip, true), "2 not imported, 1 failed");
  EXPECT_TRUE(compareNodeFor(root, "2024 Trip/Day 2"));
  EXPECT_FALSE(compareNodeFor(root, "Elsewhere"));
  EXPECT_EQ(compareClassLabel(C::removed, true), "Deleted from Files for good");
  EXPECT_EQ(compareClassLabel(C::ignored, false), "Other files, not backed up");
}

// The actions capture this, so a rig must stay where it was built. Members are destroyed in
// reverse order: the UI goes before the model its page points to, and the model before the log and
// the result its actions use.
struct CompareRig {
  testing::TempDir dir;
  std::vector<std::string> calls;
  std::optional<FolderComparison> result;
  std::unique_ptr<FolderCompareModel> model;
  testing::UiHarness ui;
  QQuickWindow* window = nullptr;

  CompareRig() {
    result = everyClass(dir / "Camera");
    FolderCompareModel::Actions actions;
    // result is read at each call, so a test decides how the next comparison ends by resetting or
    // replacing it. done runs inside the call, which is why a test can check the model right after
    // compareAgain.
    actions.compare = [this](const std::string& id, auto done) {
      calls.push_back("compare " + id);
      done(result, result ? std::string() : std::string("This folder is no longer watched."));
    };
    actions.queueMissing = [this](const std::string&, const std::vector<std::string>& paths, auto done) {
      calls.push_back("queue " + std::to_string(paths.size()));
      done();
    };
    actions.bringBack = [this](const std::string&, std::optional<std::string> path, auto done) {
      calls.push_back("bring back " + path.value_or("all"));
      done();
    };
    actions.reveal = [this](const std::string& path) { calls.push_back("reveal " + path); };
    actions.open = [this](const std::string& location) { calls.push_back("open " + location); };
    model = std::make_unique<FolderCompareModel>(actions);
    WatchedFolder folder;
    folder.id = "cam";
    folder.displayName = "Camera";
    folder.path = (dir / "Camera").string();
    model->setFolder(folder);
  }
  QQuickWindow* load(int width = 640, int height = 900) {
    // This has to precede the load, because the Loader reads screenModel as soon as it completes.
    ui.engine().rootContext()->setContextProperty(QStringLiteral("screenModel"), model.get());
    window = ui.load(QStringLiteral(R"(
      Loader {
        anchors.fill: parent
        Component.onCompleted: setSource("qrc:/qt/qml/Ombrel/FolderImport/qml/FolderCompareScreen.qml",
                                         {model: screenModel})
      })"),
                     width, height);
    return window;
  }
  QQuickItem* find(const QString& name) { return testing::findItem(window, name); }
  bool click(const QString& name) {
    QQuickItem* item = nullptr;
    // Settles at least once before the first lookup and gives up after 200 rounds, so an item that
    // never shows makes click return false instead of hanging the test.
    for (int round = 0; round < 200 && !(item && item->isVisible()); ++round) {
      ui.settle();
      item = find(name);
    }
    if (!item || !item->isVisible()) return false;
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                      item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    // The pointer leaves: a row under it would take its hover at whichever frame came first.
    QTest::mouseMove(window, QPoint(-1, -1));
    ui.settle();
    return true;
  }
  QString screenshots(const QString& name) { return testing::screenshotsInBothPalettes(ui, name); }
};

TEST(FolderCompareScreen, ShowsEveryClassOpensThemAndFixesWhatIsMissing) {
  CompareRig rig;
  rig.model->show(QStringLiteral("cam"), QStringLiteral("."));
  ASSERT_NE(rig.load(), nullptr);
  const QString problems = rig.screenshots("folder-compare");
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();

  // Failed files of every subfolder show under the root, with their path.
  EXPECT_TRUE(rig.click(QStringLiteral("classRow3")));
  EXPECT_TRUE(rig.click(QStringLiteral("classRow0")));
  const QString expanded = rig.screenshots("folder-compare-open");
  EXPECT_TRUE(expanded.isEmpty()) << expanded.toStdString();

  EXPECT_TRUE(rig.click(QStringLiteral("uploadNotImported")));
  EXPECT_TRUE(rig.click(QStringLiteral("bringBack")));
  // The 3 queued files come from the root and 2024 Trip together, without the pending and the
  // failed one. Each action is followed by a new comparison, and bringing back from the root
  // passes no path, logged as "all".
  EXPECT_EQ(rig.calls, (std::vector<std::string>{"compare cam", "queue 3", "compare cam", "bring back all",
                                                 "compare cam"}));
  rig.model->openFolder(QStringLiteral("2024 Trip"));
  // The location carries the directory with its space encoded as %20, while takeDir hands the next
  // page the plain name.
  EXPECT_EQ(rig.calls.back(), "open /settings/folders/compare/cam?dir=2024%20Trip");
  EXPECT_EQ(rig.model->takeDir(), QStringLiteral("2024 Trip"));
}

TEST(FolderCompareScreen, AFailureShowsItsSentenceAndKeepsAnEarlierResult) {
  CompareRig rig;
  rig.result.reset();
  rig.model->show(QStringLiteral("cam"), QStringLiteral("."));
  ASSERT_NE(rig.load(640, 480), nullptr);
  rig.ui.settle();
  EXPECT_TRUE(rig.find(QStringLiteral("compareFailed"))->isVisible());
  const QString problems = rig.screenshots("folder-compare-failed");
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
  rig.result = everyClass(rig.dir / "Again");
  rig.model->compareAgain();
  EXPECT_TRUE(rig.model->hasResult());
  rig.result.reset();
  rig.model->compareAgain();
  // A failed run leaves the earlier comparison in place, so hasResult and failed are both true
  // here. Neither can be read as the opposite of the other.
  EXPECT_TRUE(rig.model->hasResult());
  EXPECT_TRUE(rig.model->failed());
}

}  // namespace
}  // namespace ombrel::folder_import
