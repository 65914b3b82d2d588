// The Files screen offscreen: it loads without a warning and looks right in both palettes with an empty
// top level, waiting rows and their summary, a search, and the selection bar wide and compact.
#include <gtest/gtest.h>

#include <QQmlContext>
#include <QQuickItem>
#include <QTest>

#include "core/shell/sidebar_controller.h"
#include "core/ui/feature_screens.h"
#include "core/ui/tests/ui_harness.h"
#include "core_sync/src/db/tables/collections_g.h"
#include "features/files/screens/files_screen_controller.h"

namespace ombrel::files::screen_test {

// Taxes holds files; Work holds waiting files; two files lie at the top level, one named like markup.
FilesIndexPtr shownIndex(std::vector<QueuedPlainFiles> groups) {
  // The same way of building an index as in the controller's tests, with names and sizes chosen
  // for how they look on the screen.
  std::vector<sync::db::CollectionRow> rows;
  // No parent is set, so both folders lie at the top level.
  auto add = [&](const std::string& id, const std::string& name) {
    sync::db::CollectionRow::Fields fields;
    fields.id = id;
    fields.kind = kFileFolderKind;
    fields.name = name;
    fields.createdHlc = "c";
    rows.emplace_back(fields);
  };
  add("a", "Taxes 2024");
  add("c", "Work");
  // After the size in bytes comes a time in milliseconds, turned into text by the rig's dayText.
  // Zeros in either place give rows with a missing date or size to draw. f3 has angle brackets in
  // its name, which a text item that reads markup would swallow.
  const std::string json = R"([
    ["f1", "Tax return 2024.pdf", 1300000, 1711929600000, 0, ["a"]],
    ["f2", "receipts.zip", 48000000, 0, 0, ["a"]],
    ["f3", "<img src=x> notes.txt", 1200, 1700000000000, 0, []],
    ["f4", "Budget.xlsx", 0, 0, 0, []]
  ])";
  return FilesIndex::build(json, rows)->withQueued(groups);
}

// Shows the real FilesScreen.qml on a controller with few services: moves are recorded and the
// rest stays unset, so a test should not trigger actions that need more.
struct ScreenRig {
  std::vector<std::pair<FilesMoveRequest, FolderKey>> moved;
  std::unique_ptr<FilesScreenController> controller;
  // Declared after the controller so that it is destroyed before it: the QML items are bound to
  // the controller and must not outlive it.
  ombrel::testing::UiHarness ui;
  QQuickWindow* window = nullptr;

  ScreenRig() {
    FilesScreenServices services;
    // Fixed texts keep the pictures the same in every time zone and language. The limit lies
    // between the two times used: 1711929600000 gives "1 Apr 2024" and 1700000000000 gives "14 Nov
    // 2023".
    services.dayText = [](int64_t ms) {
      return ms > 1'705'000'000'000 ? std::string("1 Apr 2024") : "14 Nov 2023";
    };
    services.severalStores = [] { return true; };
    services.move = [this](FilesMoveRequest request, FolderKey target) {
      moved.emplace_back(std::move(request), std::move(target));
    };
    controller = std::make_unique<FilesScreenController>(std::move(services));
  }
  // The context property must be set before the load, since the Loader reads filesModel as soon as
  // it is complete. setSource hands the model over as an initial property, so the screen never
  // exists without one.
  bool load(int width, int height) {
    ui.engine().rootContext()->setContextProperty(QStringLiteral("filesModel"), controller.get());
    window = ui.load(QStringLiteral(R"(
      Loader {
        anchors.fill: parent
        Component.onCompleted: setSource("qrc:/qt/qml/Ombrel/Files/qml/FilesScreen.qml", {"model": filesModel})
      })"),
                     width, height);
    return window != nullptr;
  }
  // Returns the problems found as text, empty when both palettes pass. Tests print it with the
  // failure.
  QString shots(const QString& name) { return ombrel::testing::screenshotsInBothPalettes(ui, name); }
  // Asks for an item that is shown, so one that exists but is hidden counts as false.
  bool shown(const QString& name) {
    auto* item = ombrel::testing::findShownItem(window, name);
    return item != nullptr;
  }
};

TEST(FilesScreen, EmptyTopLevel) {
  ScreenRig rig;
  // An index that loaded and holds nothing, which is a different state from no index at all.
  rig.controller->setIndex(FilesIndex::build("[]", {}));
  ASSERT_TRUE(rig.load(640, 420));
  EXPECT_TRUE(rig.shown("filesNoFiles"));
  EXPECT_TRUE(rig.shown("filesEmptyAdd"));
  const QString problems = rig.shots("files-empty");
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
}

TEST(FilesScreen, CouldNotLoad) {
  ScreenRig rig;
  // No index was ever set here, so the screen has no older rows to fall back on.
  rig.controller->setIndexError(std::make_exception_ptr(FilesIndexError("an id is not text")));
  ASSERT_TRUE(rig.load(640, 420));
  EXPECT_TRUE(rig.shown("filesError"));
}

TEST(FilesScreen, WaitingRowsAndTheirSummary) {
  // Runs the same folder twice, first with 2 waiting files as rows and then with 51 as one summary
  // row. The count comes from the index group, so the two files passed in below serve both rounds.
  for (bool many : {false, true}) {
    ScreenRig rig;
    rig.controller->setIndex(shownIndex({{"c", many ? 51 : 2, 5'400'000, 1}}));
    rig.controller->go(QStringLiteral("c"));
    // Must follow go(): the key belongs to the folder shown, and rows under another key are
    // dropped.
    rig.controller->setWaiting(rig.controller->waitingKey(),
                               std::vector<WaitingPlainFile>{{1, "contract.docx", 240'000, false},
                                                             {2, "scan.pdf", 3'100'000, true}});
    ASSERT_TRUE(rig.load(720, 300));
    EXPECT_TRUE(rig.shown("filesBreadcrumb"));
    const QString problems = rig.shots(many ? "files-waiting-summary" : "files-waiting");
    EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
  }
}

TEST(FilesScreen, SearchAndItsNarrowRows) {
  // One width on each side of the 560 used below to pick the picture's name, so both row layouts
  // are drawn.
  for (int width : {720, 420}) {
    ScreenRig rig;
    rig.controller->setIndex(shownIndex({}));
    ASSERT_TRUE(rig.load(width, 340));
    // The search opens after the load, so the field appears in a screen that is already running
    // and has to be waited for.
    rig.controller->openSearch(QStringLiteral("t"));
    ASSERT_TRUE(rig.ui.settleUntil([&] { return rig.shown("filesSearchField"); }));
    // The field counts as shown before the screen has come to rest; settling once more keeps
    // half-finished changes out of the picture.
    rig.ui.settle();
    const QString problems = rig.shots(width > 560 ? "files-search" : "files-search-narrow");
    EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
  }
}

TEST(FilesScreen, SelectionBarWideAndCompact) {
  for (int width : {720, 420}) {
    ScreenRig rig;
    rig.controller->setIndex(shownIndex({}));
    ASSERT_TRUE(rig.load(width, 300));
    // Row 2 is the first file after the two folders. The last argument adds it to the selection
    // instead of opening it.
    rig.controller->click(2, false, true);
    ASSERT_TRUE(rig.ui.settleUntil([&] { return rig.shown("filesSelectionBar"); }));
    // The test never calls setCompact(), so the screen has to choose the form from its own width:
    // at 420 rename moves behind the "more" button, at 720 it stands in the bar.
    EXPECT_EQ(rig.shown("filesBarMore"), width < 480);
    EXPECT_EQ(rig.shown("filesBar_rename"), width >= 480);
    const QString problems = rig.shots(width < 480 ? "files-selection-compact" : "files-selection");
    EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
  }
}

TEST(FilesScreen, RowMenuOpensAtTheClick) {
  ScreenRig rig;
  rig.controller->setIndex(shownIndex({}));
  ASSERT_TRUE(rig.load(720, 360));
  auto* screen = ombrel::testing::findItem(rig.window, QStringLiteral("filesScreen"));
  ASSERT_NE(screen, nullptr);
  // The menu takes its place in global coordinates, so the point inside the screen is converted
  // first.
  const QPointF at = screen->mapToGlobal(QPointF(200, 150));
  // Arguments go in as QVariant because that is how untyped parameters of a QML function appear to
  // C++; with other types the call would not find the function and would return false.
  ASSERT_TRUE(QMetaObject::invokeMethod(screen, "openRowMenu", Q_ARG(QVariant, 2), Q_ARG(QVariant, at)));
  ASSERT_TRUE(rig.ui.settleUntil([&] { return rig.shown("filesMenu_rename"); }));
  rig.ui.settle();
  const QString problems = rig.shots("files-row-menu");
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
}

TEST(FilesScreen, ARowDraggedOntoAFolderRowMovesIntoThatFolder) {
  ScreenRig rig;
  rig.controller->setIndex(shownIndex({}));
  ASSERT_TRUE(rig.load(720, 360));
  // Row items are named "filesRow_" plus the row's key, so a file uses its bare id and a folder
  // has "dir:" in between.
  auto* file = ombrel::testing::findShownItem(rig.window, QStringLiteral("filesRow_f4"));
  auto* folder = ombrel::testing::findShownItem(rig.window, QStringLiteral("filesRow_dir:a"));
  ASSERT_TRUE(file && folder);
  // Mouse events are sent in window coordinates, so points inside the rows are mapped to the
  // scene.
  const QPoint from = file->mapToScene(QPointF(120, file->height() / 2)).toPoint();
  const QPoint to = folder->mapToScene(QPointF(160, folder->height() / 2)).toPoint();
  QTest::mousePress(rig.window, Qt::LeftButton, {}, from);
  // Under six pixels down and across, past them as a straight line: the drag starts.
  QTest::mouseMove(rig.window, from + QPoint(3, 3));
  EXPECT_FALSE(rig.controller->dragging());
  // The distance is measured from the press: (3, 3) is about 4.2 pixels away, (5, 5) about 7.1.
  // Neither 5 passes six on its own, so a check per axis would fail here.
  QTest::mouseMove(rig.window, from + QPoint(5, 5));
  ASSERT_TRUE(rig.controller->dragging());
  // Small steps let the drag enter and leave items on the way as a real pointer would. Step 8 of 8
  // ends exactly on the target.
  for (int step = 1; step <= 8; ++step)
    QTest::mouseMove(rig.window, from + (to - from) * step / 8);
  // The highlight is waited for before the release, which shows that the folder row has accepted
  // the drag.
  ASSERT_TRUE(rig.ui.settleUntil([&] { return folder->property("dropping").toBool(); }));
  EXPECT_EQ(rig.controller->dragLabel(), "Budget.xlsx");
  const QString problems = rig.shots("files-row-drag");
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
  QTest::mouseRelease(rig.window, Qt::LeftButton, {}, to);
  // The end of the drag may come after the release event, so the moves are read once dragging() is
  // false.
  ASSERT_TRUE(rig.ui.settleUntil([&] { return !rig.controller->dragging(); }));
  ASSERT_EQ(rig.moved.size(), 1u);
  EXPECT_EQ(rig.moved[0].first.files, (std::vector<MovedFile>{{std::nullopt, "f4"}}));
  EXPECT_EQ(rig.moved[0].second, FolderKey("a"));
  // The press that became a drag was no click: nothing is selected.
  EXPECT_FALSE(rig.controller->selectionActive());
}

// A sidebar with no albums, beside the screen.
class NoAlbums final : public SidebarAlbumSource {
 public:
  std::optional<std::vector<SidebarAlbum>> albums() const override { return std::vector<SidebarAlbum>{}; }
  std::vector<std::string> pathTo(const std::string&) const override { return {}; }
  // Answers at once, before the call returns, with nothing stored.
  void readExpanded(std::function<void(std::optional<std::string>)> done) override { done(std::nullopt); }
  void writeExpanded(std::string) override {}
  bool acceptsAlbumDrop(const std::optional<std::string>&, const std::vector<std::string>&) const override {
    return false;
  }
  void moveAlbums(const std::vector<std::string>&, const std::optional<std::string>&) override {}
  void addPhotos(const std::vector<std::string>&, const std::string&) override {}
  void addPhotosToPickedAlbum(const std::vector<std::string>&) override {}
  void createAlbum(std::function<void(std::optional<std::string>)> done) override { done(std::nullopt); }
};

// Adds a real sidebar next to the screen, so that a drag can leave the screen and end on an item
// that belongs to another part of the app.
struct ShellRig : ScreenRig {
  NoAlbums albums;
  // Places the sidebar asked to go to. It should stay empty during a drag.
  std::vector<std::string> went;
  std::unique_ptr<SidebarController> sidebar;
  // The name under which the sidebar's Files item finds its drop model. It is kept in one place
  // because the destructor has to clear the same entry the constructor sets.
  const QString slot = QStringLiteral("SidebarDrop /files");

  ShellRig() {
    SidebarController::Seams seams;
    seams.go = [this](const std::string& location) { went.push_back(location); };
    seams.search = [] {};
    seams.settings = [] { return std::optional<SidebarSettings>(); };
    seams.writeSettings = [](bool, std::optional<double>) -> QCoro::Task<> { co_return; };
    seams.attention = [](const std::string&) { return false; };
    sidebar = std::make_unique<SidebarController>(std::move(seams), &albums);
    sidebar->setWindow(1200, 800);
    sidebar->setLocation(QStringLiteral("/files"));
    // Registered before anything is loaded, so that the sidebar finds the model when it builds its
    // rows.
    FeatureScreens::instance().setModel(slot, controller.get());
  }
  // FeatureScreens is shared and outlives this rig. Without the reset it would keep a pointer to a
  // controller that is destroyed right after, and a later test could pick it up.
  ~ShellRig() { FeatureScreens::instance().setModel(slot, nullptr); }
  // Both models are set before the load, as in load(). The sidebar takes 232 of the width and the
  // screen gets the rest: 668 of 900.
  bool loadWithSidebar(int width, int height) {
    ui.engine().rootContext()->setContextProperty(QStringLiteral("filesModel"), controller.get());
    ui.engine().rootContext()->setContextProperty(QStringLiteral("sidebarModel"), sidebar.get());
    window = ui.load(QStringLiteral(R"(
      Sidebar { id: bar; width: 232; height: parent.height; model: sidebarModel }
      Loader {
        x: bar.width
        width: parent.width - bar.width
        height: parent.height
        Component.onCompleted: setSource("qrc:/qt/qml/Ombrel/Files/qml/FilesScreen.qml", {"model": filesModel})
      })"),
                     width, height);
    return window != nullptr;
  }
};

TEST(FilesScreen, ARowDraggedOntoTheSidebarsFilesItemMovesToTheTopLevel) {
  ShellRig rig;
  rig.controller->setIndex(shownIndex({}));
  // The drag has to start inside a folder: a file already at the top level would be refused by the
  // Files item.
  rig.controller->go(QStringLiteral("a"));
  ASSERT_TRUE(rig.loadWithSidebar(900, 620));
  auto* file = ombrel::testing::findShownItem(rig.window, QStringLiteral("filesRow_f1"));
  auto* files = ombrel::testing::findShownItem(rig.window, QStringLiteral("sidebarRow /files"));
  auto* trash = ombrel::testing::findShownItem(rig.window, QStringLiteral("sidebarRow /trash"));
  ASSERT_TRUE(file && files && trash);
  // Only the Files item has a drop target of its own.
  auto* trashSlot = ombrel::testing::findItem(rig.window, QStringLiteral("sidebarDropSlot /trash"));
  ASSERT_NE(trashSlot, nullptr);
  // The Trash row has a slot as well, but nothing was registered for it, so the slot stays without
  // an item.
  EXPECT_EQ(trashSlot->property("item").value<QObject*>(), nullptr);
  const QPoint from = file->mapToScene(QPointF(120, file->height() / 2)).toPoint();
  const QPoint over = trash->mapToScene(QPointF(80, trash->height() / 2)).toPoint();
  const QPoint to = files->mapToScene(QPointF(80, files->height() / 2)).toPoint();
  QTest::mousePress(rig.window, Qt::LeftButton, {}, from);
  QTest::mouseMove(rig.window, from + QPoint(5, 5));
  ASSERT_TRUE(rig.controller->dragging());
  // Starts at step 1 because the pointer is already at the start point, and ends exactly on the
  // end point.
  auto moveTo = [&](QPoint start, QPoint end) {
    for (int step = 1; step <= 8; ++step)
      QTest::mouseMove(rig.window, start + (end - start) * step / 8);
  };
  // Another row of the sidebar takes nothing.
  moveTo(from + QPoint(5, 5), over);
  // Nothing is expected to happen here, so there is no condition to wait for. Settling gives a
  // wrong highlight time to appear before the check.
  rig.ui.settle();
  EXPECT_FALSE(trash->property("dropping").toBool());
  moveTo(over, to);
  ASSERT_TRUE(rig.ui.settleUntil([&] { return files->property("dropping").toBool(); }));
  // While the drag is over it, the item says what a drop would do; after the drop, its usual label
  // must be back.
  EXPECT_EQ(files->property("label").toString(), "Move to the top level");
  const QString problems = rig.shots("files-sidebar-drop");
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
  QTest::mouseRelease(rig.window, Qt::LeftButton, {}, to);
  ASSERT_TRUE(rig.ui.settleUntil([&] { return !rig.controller->dragging(); }));
  ASSERT_EQ(rig.moved.size(), 1u);
  // The source is folder a, and the empty target below is the top level.
  EXPECT_EQ(rig.moved[0].first.files, (std::vector<MovedFile>{{FolderKey("a"), "f1"}}));
  EXPECT_EQ(rig.moved[0].second, FolderKey());
  EXPECT_FALSE(files->property("dropping").toBool());
  EXPECT_EQ(files->property("label").toString(), "Files");
  // A drop is no tap: the sidebar went nowhere.
  EXPECT_TRUE(rig.went.empty());
}

}  // namespace ombrel::files::screen_test
