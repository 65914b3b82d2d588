// "Library" in the running app: a real session and library, the root's wiring and the window with its
// shell, at /albums.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "app/tests/live_app.h"
#include "core/providers/core_providers.h"
#include "core/router/router.h"
#include "core/session/tests/session_fixture.h"
#include "core/shell/app_root.h"
#include "core/ui/focus_queries.h"
#include "core/ui/tests/ui_harness.h"
#include "core_sync/src/db/queries.h"
#include "features/albums/data/collection_title.h"
#include "features/albums/writer/album_writer_providers.h"
#include "features/library/actions/action_notices.h"
#include "features/timeline/model/timeline_scope.h"
#include "features/timeline/screens/timeline_screen.h"
#include "testing/src/spin_until.h"

namespace ombrel {
namespace {

using testing::spinUntil;

TEST(AlbumsLive, TheLibraryDestinationShowsTheAlbumsGrid) {
  testing::LiveApp app;
  ASSERT_NO_FATAL_FAILURE(app.start());
  auto& ui = app.ui();
  QQuickWindow* window = app.window();
  app.go("/albums");
  EXPECT_TRUE(spinUntil([&] {
    ui.settle(1);
    return testing::findShownItem(window, QStringLiteral("albumsGrid")) != nullptr;
  })) << "the albums grid, not the placeholder, at /albums";
  EXPECT_EQ(testing::findShownItem(window, QStringLiteral("placeholder")), nullptr);
  EXPECT_TRUE(testing::findShownItem(window, QStringLiteral("libraryHeader")));

  // The header's Tags tile leads to the tags screen.
  AppRoot::instance().router()->push("/tags");
  EXPECT_TRUE(spinUntil([&] {
    ui.settle(1);
    return testing::findShownItem(window, QStringLiteral("tagsScreen")) != nullptr;
  })) << "the tags screen at /tags";

  // An album's page shows the album's photo grid.
  auto hold = app.container().listen(albumWriterProvider, [](const auto&) {});
  auto writer = QCoro::waitFor(app.container().future(albumWriterProvider));
  const std::string trip = writer->create("Trip");
  AppRoot::instance().router()->push("/album/" + trip);
  EXPECT_TRUE(spinUntil([&] {
    ui.settle(1);
    return testing::findShownItem(window, QStringLiteral("timelineGrid")) != nullptr;
  })) << "the album's photo grid at /album/<id>";
  // Its grid has the keys at once, as the library's own grid does (this album is empty, so the grid may
  // have made way for the empty note): the arrows move in it without a click first.
  EXPECT_TRUE(spinUntil([&] {
    ui.settle(1);
    QQuickItem* page = testing::findShownItem(window, QStringLiteral("albumScreen"));
    QQuickItem* focus = window->activeFocusItem();
    return page && focus && focus->objectName() == QStringLiteral("timelineGrid") &&
           isAncestorOf(page, focus);
  })) << "the album's grid has the keys";
  AppRoot::instance().router()->pop();
  ui.settle(20);

  // The file actions' "Add to album" asks through the album picker.
  auto picking = pickShellAlbum(window->contentItem(), "Add to album", std::nullopt);
  EXPECT_TRUE(spinUntil([&] {
    ui.settle(1);
    return testing::findShownItem(window, QStringLiteral("albumPickerList")) != nullptr;
  }));
  ui.settle(20);
  QTest::keyClick(window, Qt::Key_Escape);
  EXPECT_TRUE(spinUntil([&] { return picking.isReady(); }));
  EXPECT_EQ(QCoro::waitFor(picking), std::nullopt);
}

// The "+" by Albums in the sidebar asks for a name over the window, makes the album and opens it.
TEST(AlbumsLive, TheSidebarsNewAlbumButtonAsksForANameAndOpensTheNewAlbum) {
  testing::LiveApp app;
  ASSERT_NO_FATAL_FAILURE(app.start());
  auto& ui = app.ui();
  QQuickWindow* window = app.window();
  ASSERT_TRUE(spinUntil([&] {
    ui.settle(1);
    return testing::findShownItem(window, QStringLiteral("sidebarNewAlbum")) != nullptr;
  }));

  // Clicked without hovering it: a hovered button's tooltip outlives the shell torn down below.
  QMetaObject::invokeMethod(testing::findShownItem(window, QStringLiteral("sidebarNewAlbum")), "clicked");
  ASSERT_TRUE(spinUntil([&] {
    ui.settle(1);
    return testing::findShownItem(window, QStringLiteral("albumNameField")) != nullptr;
  })) << "the name dialog over the window";
  testing::findShownItem(window, QStringLiteral("albumNameField"))->setProperty("text", QString("Harbour"));
  ui.settle(2);
  ASSERT_TRUE(testing::clickItem(ui, window, QStringLiteral("albumNameConfirm")));

  std::string albumId;
  EXPECT_TRUE(spinUntil([&] {
    ui.settle(1);
    const std::string at = AppRoot::instance().router()->currentLocation();
    if (at.rfind("/album/", 0) != 0) return false;
    albumId = at.substr(7);
    return true;
  })) << "the new album is opened; at "
      << AppRoot::instance().router()->currentLocation();
  auto db = app.db();
  ASSERT_TRUE(db);
  const auto row = sync::db::collectionById(*db, albumId);
  ASSERT_TRUE(row.has_value()) << "the album exists";
  EXPECT_EQ(collectionTitle(*row), "Harbour");
}

// An album's page offers the album's own entries in its grid's menu; "Rename" there renames the album.
TEST(AlbumsLive, AnAlbumsPageMenuHasTheAlbumsOwnEntriesAndRenamesIt) {
  testing::LiveApp app;
  ASSERT_NO_FATAL_FAILURE(app.start());
  auto& ui = app.ui();
  QQuickWindow* window = app.window();
  auto hold = app.container().listen(albumWriterProvider, [](const auto&) {});
  auto writer = QCoro::waitFor(app.container().future(albumWriterProvider));
  const std::string trip = writer->create("Trip");
  AppRoot::instance().router()->push("/album/" + trip);
  TimelineScreenController* grid = nullptr;
  ASSERT_TRUE(spinUntil([&] {
    ui.settle(1);
    QQuickItem* item = testing::findShownItem(window, QStringLiteral("timelineGrid"));
    while (item && !item->property("controller").value<TimelineScreenController*>())
      item = item->parentItem();
    grid = item ? item->property("controller").value<TimelineScreenController*>() : nullptr;
    return grid != nullptr;
  }));
  GridMenuModel* menu = grid->bars()->gridMenu();
  menu->opening();
  std::vector<std::string> labels;
  for (const auto& row : menu->menuRows())
    labels.push_back(row.label);
  for (const char* entry : {"Rename", "Move to album", "New album inside", "Share link...", "Delete album"})
    EXPECT_EQ(std::count(labels.begin(), labels.end(), entry), 1) << entry;
  const auto rename = std::find(labels.begin(), labels.end(), "Rename");
  ASSERT_NE(rename, labels.end());
  menu->choose(static_cast<int>(rename - labels.begin()));
  ASSERT_TRUE(spinUntil([&] {
    ui.settle(1);
    return testing::findShownItem(window, QStringLiteral("albumNameField")) != nullptr;
  })) << "the name dialog over the window";
  testing::findShownItem(window, QStringLiteral("albumNameField"))->setProperty("text", QString("Harbour"));
  ui.settle(2);
  ASSERT_TRUE(testing::clickItem(ui, window, QStringLiteral("albumNameConfirm")));
  auto db = app.db();
  EXPECT_TRUE(spinUntil([&] {
    ui.settle(1);
    const auto row = sync::db::collectionById(*db, trip);
    return row && collectionTitle(*row) == "Harbour";
  }));
  // The page's own header follows the new name.
  EXPECT_TRUE(spinUntil([&] {
    ui.settle(1);
    return grid->title() == "Harbour";
  })) << grid->title().toStdString();
}

// A secondary click on an album's row in the sidebar opens that album's menu, and does not open the album.
TEST(AlbumsLive, ASecondaryClickOnASidebarAlbumOpensTheAlbumsMenu) {
  testing::LiveApp app;
  ASSERT_NO_FATAL_FAILURE(app.start());
  auto& ui = app.ui();
  QQuickWindow* window = app.window();
  auto hold = app.container().listen(albumWriterProvider, [](const auto&) {});
  auto writer = QCoro::waitFor(app.container().future(albumWriterProvider));
  const std::string trip = writer->create("Trip");
  const QString rowName = QStringLiteral("sidebarAlbum ") + QString::fromStdString(trip);
  ASSERT_TRUE(spinUntil([&] {
    ui.settle(1);
    return testing::findShownItem(window, rowName) != nullptr;
  }));
  ui.settle(5);
  QQuickItem* row = testing::findShownItem(window, rowName);
  const QPoint at = row->mapToScene(QPointF(row->width() / 2, row->height() / 2)).toPoint();
  QTest::mouseClick(window, Qt::RightButton, Qt::NoModifier, at);
  EXPECT_TRUE(spinUntil([&] {
    ui.settle(1);
    return testing::findShownItem(window, QStringLiteral("albumMenu-rename")) != nullptr;
  })) << "the album's menu";
  EXPECT_NE(AppRoot::instance().router()->currentLocation(), "/album/" + trip);
  QTest::keyClick(window, Qt::Key_Escape);
  ui.settle(20);
}

// A tag's row leads to the grid of the tag's photos, titled with the tag, not to a placeholder.
TEST(AlbumsLive, ATagsPageShowsTheGridOfItsPhotos) {
  testing::LiveApp app;
  ASSERT_NO_FATAL_FAILURE(app.start());
  auto& ui = app.ui();
  QQuickWindow* window = app.window();

  AppRoot::instance().router()->push("/tags/photos", TagCount{"beach", 2, {"beach", "Beach"}});
  QQuickItem* title = nullptr;
  EXPECT_TRUE(spinUntil([&] {
    ui.settle(1);
    title = testing::findShownItem(window, QStringLiteral("timelineTitle"));
    return title && title->property("text").toString() == "beach";
  })) << "the tag's grid, titled with the tag";
  EXPECT_EQ(testing::findShownItem(window, QStringLiteral("placeholder")), nullptr);
}

}  // namespace
}  // namespace ombrel
