// The viewer in the running app: a real session, the root's wiring and the window with its shell; the
// feature wiring gives the viewer route its screen, and the media fetcher and file actions are stand-ins
// (the library's own come with their parts).
#include <gtest/gtest.h>

#include <QDateTime>
#include <QLocale>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include "app/tests/live_app.h"
#include "core/providers/core_providers.h"
#include "core/session/tests/session_fixture.h"
#include "core/shell/app_root.h"
#include "core/theme/theme.h"
#include "core/ui/tests/ui_harness.h"
#include "core_sync/src/db/library_db.h"
#include "features/edit/looks/look_clipboard.h"
#include "features/folder_import/control/import_controller.h"
#include "features/timeline/bars/photo_menu_model.h"
#include "features/timeline/contracts/timeline_providers.h"
#include "features/timeline/screens/timeline_screen.h"
#include "features/upload/providers/pending_providers.h"
#include "features/viewer/screen/tests/viewer_fakes.h"
#include "features/viewer/screen/viewer_controller.h"
#include "features/viewer/video/tests/test_clips.h"
#include "testing/src/spin_until.h"
#include "testing/src/temp_dir.h"

// Qt 6.4's FFmpeg back end leaves an options dictionary of the opened input behind.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libavutil.so\n";
}

namespace ombrel {
namespace {

using testing::await;
using testing::spinUntil;

class ViewerLive : public ::testing::Test {
 protected:
  void start() {
    for (const char* id : {"a", "b", "c"}) {
      fetcher_->small[id] = viewer::testing::jpegBytes(viewer::testing::scene(64, 48));
      const auto path = std::filesystem::path(dir_.path().toStdString()) / (std::string(id) + ".jpg");
      ASSERT_TRUE(viewer::testing::scene(800, 600).save(QString::fromStdString(path.string()), "JPEG"));
      fetcher_->originals[id] = path;
    }
    ASSERT_NO_FATAL_FAILURE(app_.start(
        {.overrides = {mediaFetcherProvider.overrideWithValue(std::shared_ptr<MediaFetcher>(fetcher_)),
                       fileActionsProvider.overrideWithValue(std::shared_ptr<FileActions>(actions_))}}));
    window_ = app_.window();
  }

  viewer::ViewerController* controller() {
    auto* item = testing::findItem(window_, QStringLiteral("viewerScreen"));
    return item ? item->findChild<viewer::ViewerController*>(QStringLiteral("viewerController")) : nullptr;
  }

  QTemporaryDir dir_;
  std::shared_ptr<viewer::testing::FakeFetcher> fetcher_ = std::make_shared<viewer::testing::FakeFetcher>();
  std::shared_ptr<viewer::testing::FakeActions> actions_ = std::make_shared<viewer::testing::FakeActions>();
  testing::LiveApp app_;
  testing::UiHarness& ui_ = app_.ui();
  QQuickWindow* window_ = nullptr;
};

TEST_F(ViewerLive, TheViewerRouteOpensOnTheIdsAndPagesWithTheKeys) {
  start();
  if (HasFatalFailure()) return;
  std::vector<std::string> moves;
  // As the grid opens it: the args travel with the route.
  AppRoot::instance().router()->push(
      "/viewer", ViewerArgs{.onMoved = [&](const std::string& id) { moves.push_back(id); },
                            .ids = {"a", "b", "c"},
                            .index = 1,
                            .scope = TimelineScope::timeline()});
  ASSERT_TRUE(spinUntil([&] { return controller() != nullptr; }));
  auto* viewer = controller();
  EXPECT_EQ(viewer->currentId(), "b");
  ASSERT_TRUE(spinUntil([&] {
    auto* page = viewer->pageFor(QStringLiteral("b"));
    return page && page->stage() == viewer::ViewerPage::Original;
  }));
  EXPECT_EQ(viewer->pageFor(QStringLiteral("b"))->picture().size(), QSize(800, 600));
  QTest::keyClick(window_, Qt::Key_Right);
  ASSERT_TRUE(spinUntil([&] { return viewer->currentId() == "c"; }));
  EXPECT_EQ(moves, (std::vector<std::string>{"c"}));
  // A command key runs once on the item shown, whether the menu bar's shortcut or the viewer takes it.
  QTest::keyClick(window_, Qt::Key_A);
  ASSERT_TRUE(spinUntil([&] { return !actions_->calls.empty(); }));
  ui_.settle();
  EXPECT_EQ(actions_->calls, (std::vector<std::string>{"album c"}));
  QTest::keyClick(window_, Qt::Key_Escape);
  ASSERT_TRUE(spinUntil([&] { return AppRoot::instance().router()->currentLocation() == "/"; }));
}

// The viewer's menu has the photo's link sharing, its enhance toggle and the look clipboard from the app's
// wiring.
TEST_F(ViewerLive, TheMenuOffersSharingAsALinkEnhancingAndTheAdjustments) {
  start();
  if (HasFatalFailure()) return;
  app_.exec(
      "INSERT INTO files (id, created_hlc, meta_json, edit_json, kind, mime, capture_ms, width, height) "
      "VALUES ('b', 'h1', '{\"edit\":{\"v\":1,\"brightness\":0.2}}', '{\"v\":1,\"brightness\":0.2}', "
      "'image', 'image/jpeg', 1711620000000, 800, 600)");
  edit::copiedLookStore()->clear();
  auto edits = app_.container().listen(photoEditsProvider, [](const auto&) {});
  AppRoot::instance().router()->push(
      "/viewer", ViewerArgs{.ids = {"a", "b", "c"}, .index = 1, .scope = TimelineScope::timeline()});
  ASSERT_TRUE(spinUntil([&] { return controller() != nullptr; }));
  auto* viewer = controller();
  std::vector<std::string> labels;
  ASSERT_TRUE(spinUntil([&] {
    ui_.settle(1);
    viewer->showMenu({30, 40});
    labels.clear();
    for (const auto& entry : viewer->menu()->menuEntries())
      labels.push_back(entry.label);
    viewer->menu()->closed();
    return std::find(labels.begin(), labels.end(), "Info") != labels.end();
  }));
  for (const char* entry : {"Share link...", "Enhance, or take it off", "Copy adjustments"})
    EXPECT_NE(std::find(labels.begin(), labels.end(), entry), labels.end()) << entry;
  EXPECT_EQ(std::find(labels.begin(), labels.end(), "Paste adjustments"), labels.end())
      << "nothing copied yet";

  // "Copy adjustments" holds the photo's adjustments; then the menu offers pasting them.
  viewer->showMenu({30, 40});
  ASSERT_TRUE(spinUntil([&] {
    ui_.settle(1);
    return !viewer->menu()->menuEntries().empty();
  }));
  for (const auto& entry : viewer->menu()->menuEntries()) {
    if (entry.label != "Copy adjustments") continue;
    viewer->menu()->choose(static_cast<int>(entry.action));
    break;
  }
  viewer->menu()->closed();
  ASSERT_TRUE(spinUntil([&] {
    ui_.settle(1);
    const auto look = edit::copiedLookStore()->look();
    return look && look->brightness == 0.2;
  })) << "the viewer's copy of the adjustments";
  EXPECT_TRUE(spinUntil([&] {
    ui_.settle(1);
    viewer->showMenu({30, 40});
    labels.clear();
    for (const auto& entry : viewer->menu()->menuEntries())
      labels.push_back(entry.label);
    viewer->menu()->closed();
    return std::find(labels.begin(), labels.end(), "Paste adjustments") != labels.end();
  })) << "pasting offered once adjustments are held";
  edit::copiedLookStore()->clear();
}

// Closing flies the picture back into the grid: to the cell of the photo paged to, which the grid scrolled
// into view and leaves empty until the picture lands on it.
TEST_F(ViewerLive, ClosingFliesThePictureBackToTheCellTheGridKeptInView) {
  start();
  if (HasFatalFailure()) return;
  auto db = app_.db();
  db->call([](sync::db::DbContext& context) {
    context.execute(
        "INSERT INTO files (id, created_hlc, meta_json, kind, capture_ms, width, height) VALUES "
        "('a', 'h1', '{}', 'image', 1711620000000, 800, 600), "
        "('b', 'h2', '{}', 'image', 1711610000000, 800, 600), "
        "('c', 'h3', '{}', 'image', 1711600000000, 800, 600)",
        {});
  });
  QQuickItem* grid = nullptr;
  ASSERT_TRUE(spinUntil([&] {
    ui_.settle(1);
    grid = testing::findItem(window_, QStringLiteral("timelineGrid"));
    return grid && grid->property("liveCells").toInt() == 3;
  }));
  auto* timeline = grid->property("controller").value<TimelineScreenController*>();
  ASSERT_NE(timeline, nullptr);
  Theme::instance().setReducedMotion(false);
  grid->forceActiveFocus();
  QTest::keyClick(window_, Qt::Key_Right);
  ui_.settle(1);
  QTest::keyClick(window_, Qt::Key_Return);
  ASSERT_TRUE(spinUntil([&] {
    ui_.settle(1);
    return controller() != nullptr && controller()->currentId() == "a";
  }));
  QTest::keyClick(window_, Qt::Key_Right);
  ASSERT_TRUE(spinUntil([&] { return controller()->currentId() == "b"; }));
  auto* flight = testing::findItem(window_, QStringLiteral("viewerHeroFlight"));
  ASSERT_NE(flight, nullptr);
  ASSERT_TRUE(spinUntil([&] {
    ui_.settle(1);
    return flight->property("hasPicture").toBool();
  }));
  const int cell = timeline->snapshot()->cellIndexOf("b");
  QQuickItem* cellItem = nullptr;
  QMetaObject::invokeMethod(grid, "cellAt", Q_RETURN_ARG(QQuickItem*, cellItem), Q_ARG(int, cell));
  ASSERT_NE(cellItem, nullptr);
  const QRectF cellRect = cellItem->mapRectToScene(QRectF(0, 0, cellItem->width(), cellItem->height()));
  // What the grid was told, with how the cell looked right then.
  std::vector<std::pair<std::string, double>> told;
  QRectF landed;
  QPointer<QQuickItem> flying(flight);
  QObject::connect(timeline, &TimelineScreenController::flightIdChanged, timeline, [&] {
    told.emplace_back(timeline->flightId(), cellItem->opacity());
    if (flying) landed = flying->property("landing").toRectF();
  });
  QTest::keyClick(window_, Qt::Key_Escape);
  ASSERT_TRUE(spinUntil([&] {
    ui_.settle(1);
    return AppRoot::instance().router()->currentLocation() == "/";
  }));
  EXPECT_EQ(told, (std::vector<std::pair<std::string, double>>{{"b", 0.0}, {"", 1.0}}));
  EXPECT_EQ(landed, cellRect);
  EXPECT_EQ(timeline->selection().cursor(), cell);
  Theme::instance().setReducedMotion(true);
}

// The editor opened from the viewer closes back onto the viewer, however it closes: the screen's own back
// and the editor's close are one way out, not two.
TEST(ViewerFromTheGrid, TheEditorClosesBackOntoTheViewer) {
  testing::LiveApp app;
  ASSERT_NO_FATAL_FAILURE(app.start());
  auto& ui = app.ui();
  QQuickWindow* window = app.window();
  auto* router = app.router();
  app.exec(
      "INSERT INTO files (id, created_hlc, meta_json, kind, capture_ms, width, height, file_name) VALUES "
      "('f1', 'h1', '{\"mime\":\"image/jpeg\"}', 'image', 1711620000000, 4000, 3000, 'IMG_0001.jpg')");
  QQuickItem* grid = nullptr;
  ASSERT_TRUE(spinUntil([&] {
    ui.settle(1);
    grid = testing::findItem(window, QStringLiteral("timelineGrid"));
    return grid && grid->property("liveCells").toInt() == 1;
  }));
  grid->forceActiveFocus();
  QTest::keyClick(window, Qt::Key_Right);
  ui.settle(1);
  QTest::keyClick(window, Qt::Key_Return);
  for (const char* way : {"cancel", "done"}) {
    SCOPED_TRACE(way);
    viewer::ViewerController* viewer = nullptr;
    ASSERT_TRUE(spinUntil([&] {
      ui.settle(1);
      auto* item = testing::findItem(window, QStringLiteral("viewerScreen"));
      viewer =
          item ? item->findChild<viewer::ViewerController*>(QStringLiteral("viewerController")) : nullptr;
      return viewer && viewer->currentItem().entry.has_value();
    }));
    const size_t pages = router->rootStack().size();
    viewer->openEditor();
    QObject* editor = nullptr;
    ASSERT_TRUE(spinUntil([&] {
      ui.settle(1);
      auto* screen = testing::findItem(window, QStringLiteral("editScreen"));
      editor = screen ? screen->property("controller").value<QObject*>() : nullptr;
      return editor != nullptr;
    })) << router->currentLocation();
    // Nothing changed: "done" closes without storing, as "cancel" does.
    QMetaObject::invokeMethod(editor, way);
    ASSERT_TRUE(spinUntil([&] {
      ui.settle(1);
      return router->currentLocation() != "/edit";
    }));
    ui.settle(5);
    EXPECT_EQ(router->currentLocation(), "/viewer");
    EXPECT_EQ(router->rootStack().size(), pages);
  }
}

// The library's own parts throughout: the index, the grid, the file actions; the two files have no stored
// objects, so their pictures cannot be had and the pages say so.
TEST(ViewerFromTheGrid, APhotoOpensFromTheTimelineAndPagesOverTheIndex) {
  testing::LiveApp app;
  ASSERT_NO_FATAL_FAILURE(app.start());
  auto& ui = app.ui();
  QQuickWindow* window = app.window();
  auto db = app.db();
  db->call([&](sync::db::DbContext& context) {
    context.execute(
        "INSERT INTO files (id, created_hlc, meta_json, kind, capture_ms, width, height, file_name) VALUES "
        "('f1', 'h1', '{}', 'image', 1711620000000, 4000, 3000, 'IMG_0001.jpg'), "
        "('f2', 'h2', '{}', 'image', 1711600000000, 3000, 4000, 'IMG_0002.jpg')",
        {});
  });
  QQuickItem* grid = nullptr;
  ASSERT_TRUE(spinUntil([&] {
    ui.settle(1);
    grid = testing::findItem(window, QStringLiteral("timelineGrid"));
    return grid && grid->property("liveCells").toInt() == 2;
  }));
  grid->forceActiveFocus();
  QTest::keyClick(window, Qt::Key_Right);
  ui.settle(1);
  QTest::keyClick(window, Qt::Key_Return);
  viewer::ViewerController* viewer = nullptr;
  ASSERT_TRUE(spinUntil([&] {
    ui.settle(1);
    auto* item = testing::findItem(window, QStringLiteral("viewerScreen"));
    viewer = item ? item->findChild<viewer::ViewerController*>(QStringLiteral("viewerController")) : nullptr;
    return viewer != nullptr;
  }));
  EXPECT_EQ(viewer->ids(), (QStringList{"f1", "f2"}));
  EXPECT_EQ(viewer->currentId(), "f1");
  // The facts come from the grid's snapshot and the details: a known photo, its name, its place.
  ASSERT_TRUE(spinUntil([&] { return viewer->title() == "IMG_0001.jpg"; }));
  EXPECT_EQ(viewer->positionTextValue(), "1 / 2");
  // No stored object: the original cannot be had, and the page says so.
  ASSERT_TRUE(spinUntil([&] {
    auto* page = viewer->pageFor(QStringLiteral("f1"));
    return page && page->status() == "originalUnavailable";
  }));
  QTest::keyClick(window, Qt::Key_Right);
  ASSERT_TRUE(spinUntil([&] { return viewer->currentId() == "f2"; }));
  ASSERT_TRUE(spinUntil([&] { return viewer->title() == "IMG_0002.jpg"; }));
  // The page frames the photo by the edit and turns the index holds for it, as the grid does: the left
  // half of the upright 3000 x 4000 picture, turned clockwise.
  db->call([](sync::db::DbContext& context) {
    context.execute(
        "UPDATE files SET quarter_turns = 1, edit_json = '{\"v\":1,\"crop\":[0,0,0.5,1]}' WHERE id = 'f2'",
        {});
  });
  ASSERT_TRUE(spinUntil([&] {
    ui.settle(1);
    auto* page = viewer->pageFor(QStringLiteral("f2"));
    return page && page->look().quarterTurns == 1 && page->look().edit.has_value();
  }));
  EXPECT_EQ(viewer->pageFor(QStringLiteral("f2"))->baseSize(), QSizeF(4000, 1500));
  // Favourite through the library's file actions lands in the index, and the grid's snapshot shows it.
  ASSERT_TRUE(spinUntil([&] { return viewer->currentItem().entry.has_value(); }));
  QTest::keyClick(window, Qt::Key_F);
  ASSERT_TRUE(spinUntil([&] {
    ui.settle(1);
    const auto entry = viewer->currentItem().entry;
    return entry && entry->favorite;
  }));
  // The info key opens the inspector on this wide window: the details from the index, the albums by name
  // and path from its collections.
  db->call([](sync::db::DbContext& context) {
    context.execute("INSERT INTO collections (id, kind, name) VALUES ('trips', 'album', 'Trips')", {});
    context.execute(
        "INSERT INTO collections (id, kind, name, parent_id) VALUES ('al', 'album', 'Lisbon', 'trips')", {});
    context.execute("INSERT INTO file_collections (file_id, collection_id) VALUES ('f2', 'al')", {});
  });
  QTest::keyClick(window, Qt::Key_I);
  ASSERT_TRUE(viewer->inspectorShown());
  auto* info = viewer->info();
  QVariantList chips;
  ASSERT_TRUE(spinUntil([&] {
    ui.settle(1);
    for (const auto& row : info->facts())
      if (row.toMap()["kind"] == "albums") chips = row.toMap()["chips"].toList();
    return info->fileId() == "f2" && !chips.isEmpty();
  }));
  EXPECT_EQ(chips[0].toMap()["label"].toString(), "Lisbon");
  EXPECT_EQ(chips[0].toMap()["path"].toString(), "Trips");
  EXPECT_NE(info->editor(), nullptr);
  // The other places that show it: the timeline and its day.
  QStringList places;
  ASSERT_TRUE(spinUntil([&] {
    ui.settle(1);
    for (const auto& row : info->facts())
      if (row.toMap()["kind"] == "places") {
        places.clear();
        for (const auto& chip : row.toMap()["chips"].toList())
          places.push_back(chip.toMap()["label"].toString());
      }
    return !places.isEmpty();
  }));
  const QDate day = QDateTime::fromMSecsSinceEpoch(1711600000000).date();
  EXPECT_EQ(places, (QStringList{"In Photos",
                                 "That day, " + QLocale::c().toString(day, QStringLiteral("d MMM yyyy"))}));
  // Escape closes the inspector first; the inspector stays open for the next viewer.
  QTest::keyClick(window, Qt::Key_Escape);
  EXPECT_FALSE(viewer->inspectorShown());
  QTest::keyClick(window, Qt::Key_I);
  ASSERT_TRUE(viewer->inspectorShown());
  // "In Photos" closes the viewer for the timeline.
  EXPECT_EQ(AppRoot::instance().router()->currentLocation(), "/viewer");
  info->openChip(QStringLiteral("places"), QStringLiteral("photos"));
  ASSERT_TRUE(spinUntil([&] { return AppRoot::instance().router()->currentLocation() == "/"; }));

  viewer::ViewerController::setInspectorOpen(false);

  // The grid's photo menu offers "Info" for one photo: on this wide window the viewer opens on it with
  // its inspector.
  QQuickItem* timeline = grid;
  while (timeline && !timeline->property("controller").value<TimelineScreenController*>())
    timeline = timeline->parentItem();
  ASSERT_NE(timeline, nullptr);
  auto* menu = timeline->property("controller").value<TimelineScreenController*>()->bars()->photoMenu();
  ASSERT_NE(menu, nullptr);
  menu->openAtCell(1, QPointF(10, 10));
  ASSERT_TRUE(spinUntil([&] {
    ui.settle(1);
    return std::any_of(menu->menuEntries().begin(), menu->menuEntries().end(),
                       [](const PhotoMenuEntry& entry) { return entry.label == "Info"; });
  }));
  menu->choose(static_cast<int>(PhotoMenuAction::info));
  menu->closed();
  ASSERT_TRUE(spinUntil([&] {
    ui.settle(1);
    auto* item = testing::findItem(window, QStringLiteral("viewerScreen"));
    viewer = item ? item->findChild<viewer::ViewerController*>(QStringLiteral("viewerController")) : nullptr;
    return viewer && viewer->inspectorShown();
  }));
  EXPECT_EQ(viewer->currentId(), "f2");
  ASSERT_TRUE(spinUntil([&] { return viewer->info()->fileId() == "f2" && viewer->info()->loaded(); }));
  testing::findItem(window, QStringLiteral("viewerScreen"))->forceActiveFocus();
  QTest::keyClick(window, Qt::Key_Escape);
  QTest::keyClick(window, Qt::Key_Escape);
  ASSERT_TRUE(spinUntil([&] { return AppRoot::instance().router()->currentLocation() == "/"; }));
  viewer::ViewerController::setInspectorOpen(false);
  window = nullptr;
}

// A video made with ffmpeg goes into the library from a folder, up to the store, and plays from the grid:
// its original streams from the store through the range server into the player, and the position moves.
// The menu bar's Photo menu acts on the photo shown, and the viewer keeps its keys after the menu closed.
TEST(ViewerFromTheGrid, ThePhotoMenuActsOnThePhotoShownAndTheViewerKeepsItsKeys) {
  testing::LiveApp app;
  // As the program's window lays them out: the menu bar above the app's page, apart from it.
  ASSERT_NO_FATAL_FAILURE(app.start({.body = QStringLiteral(R"(
    ColumnLayout {
      anchors.fill: parent
      spacing: 0
      AppMenuBar { Layout.fillWidth: true; shortcuts: rootView.undoShortcuts }
      AppRootView { id: rootView; Layout.fillWidth: true; Layout.fillHeight: true; focus: true }
    }
  )")}));
  auto& ui = app.ui();
  QQuickWindow* window = app.window();
  app.exec(
      "INSERT INTO files (id, created_hlc, meta_json, kind, capture_ms, width, height, file_name) VALUES "
      "('f1', 'h1', '{}', 'image', 1711620000000, 4000, 3000, 'IMG_0001.jpg')");
  QQuickItem* grid = nullptr;
  ASSERT_TRUE(spinUntil([&] {
    ui.settle(1);
    grid = testing::findItem(window, QStringLiteral("timelineGrid"));
    return grid && grid->property("liveCells").toInt() == 1;
  }));
  grid->forceActiveFocus();
  QTest::keyClick(window, Qt::Key_Right);
  ui.settle(1);
  QTest::keyClick(window, Qt::Key_Return);
  viewer::ViewerController* viewer = nullptr;
  ASSERT_TRUE(spinUntil([&] {
    ui.settle(1);
    auto* item = testing::findItem(window, QStringLiteral("viewerScreen"));
    viewer = item ? item->findChild<viewer::ViewerController*>(QStringLiteral("viewerController")) : nullptr;
    return viewer != nullptr && viewer->currentItem().entry.has_value();
  }));
  auto clickAt = [&](QQuickItem* item) {
    const QPoint at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    QTest::mouseMove(window, at);
    ui.settle();
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, at);
    ui.settle();
  };
  for (bool favourite : {true, false}) {
    SCOPED_TRACE(favourite ? "first" : "second");
    auto* title = testing::findItem(window, QStringLiteral("menuTitle Photo"));
    ASSERT_NE(title, nullptr);
    clickAt(title);
    auto* menu = title->property("modelData").value<QObject*>();
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(menu->property("opened").toBool());
    // "Favorite" is the fifth entry, after a separator.
    QQuickItem* entry = nullptr;
    QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, entry), Q_ARG(int, 4));
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(entry->property("label").toString(), "Favorite");
    EXPECT_TRUE(entry->isEnabled());
    clickAt(entry);
    EXPECT_TRUE(spinUntil([&] {
      ui.settle(1);
      const auto shown = viewer->currentItem().entry;
      return shown && shown->favorite == favourite;
    }));
    // The viewer's own keys still act: H hides the bars and shows them again.
    const bool chrome = viewer->chromeVisible();
    QTest::keyClick(window, Qt::Key_H);
    ui.settle(1);
    EXPECT_NE(viewer->chromeVisible(), chrome);
    QTest::keyClick(window, Qt::Key_H);
    ui.settle(1);
    EXPECT_EQ(viewer->chromeVisible(), chrome);
  }
  QTest::keyClick(window, Qt::Key_Escape);
  ui.settle();
}

TEST(ViewerFromTheGrid, AStoredVideoStreamsAndPlays) {
  testing::TempDir cards;
  const auto folder = cards.path() / "Clips";
  std::filesystem::create_directories(folder);
  if (!viewer::fixtures::makeClip(folder, 8, "MOV_0001.mp4"))
    GTEST_SKIP() << "ffmpeg cannot make a clip here";
  testing::LiveApp app;
  ASSERT_NO_FATAL_FAILURE(app.start());
  auto& ui = app.ui();
  QQuickWindow* window = app.window();

  auto import = app.container().read(folder_import::importControllerProvider);
  ASSERT_TRUE(await(import->addFolder(folder.string(), folder_import::FolderContent::photos)));
  QQuickItem* grid = nullptr;
  ASSERT_TRUE(spinUntil(
      [&] {
        ui.settle(1);
        grid = testing::findItem(window, QStringLiteral("timelineGrid"));
        return grid && grid->property("liveCells").toInt() == 1;
      },
      120'000));
  grid->forceActiveFocus();
  QTest::keyClick(window, Qt::Key_Right);
  ui.settle(1);
  QTest::keyClick(window, Qt::Key_Return);
  viewer::ViewerController* viewer = nullptr;
  ASSERT_TRUE(spinUntil([&] {
    ui.settle(1);
    auto* item = testing::findItem(window, QStringLiteral("viewerScreen"));
    viewer = item ? item->findChild<viewer::ViewerController*>(QStringLiteral("viewerController")) : nullptr;
    return viewer != nullptr;
  }));
  // Once the file has landed in the store, its page is the video page.
  viewer::VideoPage* video = nullptr;
  ASSERT_TRUE(spinUntil(
      [&] {
        ui.settle(1);
        const auto entry = viewer->currentItem().entry;
        video = viewer->videoPageFor(viewer->currentId().toStdString());
        return entry && entry->isVideo && !entry->pending && video;
      },
      120'000));
  // The fetcher plays a file still listed as waiting from its local source; once it has landed, the store.
  auto previews = app.container().read(pendingPreviewsProvider);
  ASSERT_TRUE(spinUntil([&] { return !previews->isPending(viewer->currentId().toStdString()); }, 60'000));
  ASSERT_TRUE(testing::findItem(window, QStringLiteral("viewerVideoPage")));
  QTest::keyClick(window, Qt::Key_Space);
  ASSERT_TRUE(spinUntil(
      [&] {
        ui.settle(1);
        return video->playing() || video->cannotPlay();
      },
      60'000));
  if (video->cannotPlay()) GTEST_SKIP() << "no media back end works here";
  // Streamed, not downloaded: the player reads the range server.
  EXPECT_TRUE(video->streaming());
  EXPECT_NEAR(video->durationMs(), 8000, 500);
  const double first = video->positionMs();
  ASSERT_TRUE(spinUntil(
      [&] {
        ui.settle(1);
        return video->positionMs() > first + 500;
      },
      60'000))
      << video->positionMs();
  // The controls follow the player, and the viewer's keys reach it.
  QTest::keyClick(window, Qt::Key_K);
  ASSERT_TRUE(spinUntil([&] { return !video->playing(); }));
  // Escape closes the viewer (a first one may dismiss a toast of the import).
  bool closed = false;
  for (int i = 0; i < 3 && !closed; ++i) {
    QTest::keyClick(window, Qt::Key_Escape);
    closed = spinUntil([&] { return AppRoot::instance().router()->currentLocation() == "/"; }, 2000);
  }
  EXPECT_TRUE(closed);
  window = nullptr;
}

}  // namespace
}  // namespace ombrel
