// The photo grid in the running app: a real session and library, the root's wiring and the window with its
// shell, at the Photos destination.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "app/tests/live_app.h"
#include "core/session/tests/session_fixture.h"
#include "core/ui/tests/ui_harness.h"
#include "core_sync/src/db/library_db.h"
#include "features/timeline/bars/photo_menu_model.h"
#include "features/timeline/bars/selection_bar_model.h"
#include "features/timeline/bars/timeline_bars.h"
#include "features/timeline/screens/timeline_screen.h"
#include "testing/src/spin_until.h"

namespace ombrel {
namespace {

using testing::spinUntil;

class TimelineLive : public ::testing::Test {
 protected:
  testing::LiveApp app_;
  testing::UiHarness& ui_ = app_.ui();
  QQuickWindow* window_ = nullptr;
};

// Every page that shows the photo grid gives it the keys as it opens: the arrows work without a click.
TEST_F(TimelineLive, EveryGridPageHasTheKeysWhenItShows) {
  ASSERT_NO_FATAL_FAILURE(app_.start());
  window_ = app_.window();
  // Trashed just now: a file trashed longer ago than the trash keeps would be purged as the app starts.
  app_.exec(
      "INSERT INTO files (id, created_hlc, meta_json, kind, capture_ms, width, height, favorite, archived, "
      "trashed_ms) VALUES "
      "('f1', 'h1', '{}', 'image', 1711620000000, 4000, 3000, 1, 0, NULL), "
      "('f2', 'h2', '{}', 'image', 1711620000000, 4000, 3000, 0, 1, NULL), "
      "('f3', 'h3', '{}', 'image', 1711620000000, 4000, 3000, 0, 0, CAST(strftime('%s', 'now') AS INTEGER) * "
      "1000)");
  for (const char* place : {"/favorites", "/trash", "/archive", "/day/2024-03-28"}) {
    SCOPED_TRACE(place);
    app_.go(place);
    QQuickItem* grid = nullptr;
    ASSERT_TRUE(spinUntil([&] {
      ui_.settle(1);
      grid = testing::findShownItem(window_, QStringLiteral("timelineGrid"));
      return grid != nullptr;
    }));
    EXPECT_TRUE(spinUntil([&] {
      ui_.settle(1);
      return grid->hasActiveFocus();
    })) << "the grid has the keys";
  }
}

TEST_F(TimelineLive, ThePhotosDestinationShowsTheLibrarysGrid) {
  ASSERT_NO_FATAL_FAILURE(app_.start());
  window_ = app_.window();

  QQuickItem* grid = nullptr;
  ASSERT_TRUE(spinUntil([&] {
    ui_.settle(1);
    grid = testing::findItem(window_, QStringLiteral("timelineGrid"));
    return grid != nullptr;
  })) << "the grid, not the placeholder, at \"/\"";
  EXPECT_EQ(testing::findItem(window_, QStringLiteral("placeholder")), nullptr);

  auto* controller = grid->property("controller").value<TimelineScreenController*>();
  ASSERT_NE(controller, nullptr);
  ASSERT_TRUE(spinUntil([&] {
    ui_.settle(1);
    return !controller->loading();
  }));
  EXPECT_EQ(controller->errorText(), "");
  EXPECT_TRUE(controller->isEmpty()) << "a new library has no photos yet";
  EXPECT_EQ(controller->scopeKind(), "timeline");
  EXPECT_EQ(controller->title(), "Photos");

  // A file that lands in the index shows up in the grid.
  app_.exec(
      "INSERT INTO files (id, created_hlc, meta_json, kind, capture_ms, width, height) "
      "VALUES ('f1', 'h1', '{}', 'image', 1711620000000, 4000, 3000)");
  ASSERT_TRUE(spinUntil([&] {
    ui_.settle(1);
    return controller->photoCount() == 1;
  }));
  EXPECT_FALSE(controller->isEmpty());
  ASSERT_TRUE(spinUntil([&] {
    ui_.settle(1);
    return grid->isVisible() && grid->property("liveCells").toInt() == 1;
  }));

  // An edit saved on another device reaches the index: the cell wears the edited badge.
  app_.exec(
      "UPDATE files SET meta_json = '{\"edit\":{\"v\":1,\"crop\":[0.1,0,0.9,1]}}', "
      "edit_json = '{\"v\":1,\"crop\":[0.1,0,0.9,1]}' WHERE id = 'f1'");
  ASSERT_TRUE(spinUntil([&] {
    ui_.settle(1);
    QQuickItem* cell = testing::findItem(grid->window(), QStringLiteral("cellEditedBadge"));
    return cell && cell->isVisible();
  })) << "the edited badge";

  // The grid has the keys from the start, without a click, and gets them back when its menu closes.
  ASSERT_TRUE(spinUntil([&] {
    ui_.settle(1);
    return grid->hasActiveFocus();
  })) << "the grid takes the keys when it shows";
  QQuickItem* menuButton = testing::findItem(window_, QStringLiteral("timelineGridMenu"));
  ASSERT_NE(menuButton, nullptr);
  QTest::mouseClick(
      window_, Qt::LeftButton, Qt::NoModifier,
      menuButton->mapToScene(QPointF(menuButton->width() / 2, menuButton->height() / 2)).toPoint());
  ASSERT_TRUE(spinUntil([&] {
    ui_.settle(1);
    return !grid->hasActiveFocus();
  })) << "the open menu has the keys";
  QTest::keyClick(window_, Qt::Key_Escape);
  ASSERT_TRUE(spinUntil([&] {
    ui_.settle(1);
    return grid->hasActiveFocus();
  })) << "the closed menu gives them back";

  // Return on the cursor's photo opens it in the viewer (a click would retry the missing thumbnail).
  QTest::keyClick(window_, Qt::Key_Right);
  ui_.settle(1);
  ASSERT_EQ(controller->selection().cursor(), 0);
  QTest::keyClick(window_, Qt::Key_Return);
  ASSERT_TRUE(spinUntil([&] {
    ui_.settle(1);
    return app_.location() == "/viewer";
  }));
}

// A photo is shared as a link from its menu in the grid, and chosen photos from the selection bar: both
// run the app's link sharing, which here (a home that cannot serve pages) says why links need a bucket.
TEST_F(TimelineLive, APhotosMenuAndTheSelectionBarShareItAsALink) {
  ASSERT_NO_FATAL_FAILURE(app_.start());
  window_ = app_.window();
  app_.exec(
      "INSERT INTO files (id, created_hlc, meta_json, kind, capture_ms, width, height) "
      "VALUES ('f1', 'h1', '{}', 'image', 1711620000000, 4000, 3000)");
  TimelineScreenController* controller = nullptr;
  ASSERT_TRUE(spinUntil([&] {
    ui_.settle(1);
    QQuickItem* grid = testing::findItem(window_, QStringLiteral("timelineGrid"));
    controller = grid ? grid->property("controller").value<TimelineScreenController*>() : nullptr;
    return controller && controller->photoCount() == 1;
  }));

  auto* menu = controller->bars()->photoMenu();
  menu->openAtCell(0, QPointF(10, 10));
  const PhotoMenuEntry* share = nullptr;
  ASSERT_TRUE(spinUntil([&] {
    ui_.settle(1);
    for (const auto& entry : menu->menuEntries())
      if (entry.label == "Share link...") share = &entry;
    return share != nullptr;
  })) << "the photo menu offers \"Share link...\"";
  menu->choose(static_cast<int>(share->action));
  menu->closed();
  ASSERT_TRUE(spinUntil([&] {
    ui_.settle(1);
    QQuickItem* confirm = testing::findShownItem(window_, QStringLiteral("confirmButton"));
    return confirm && confirm->property("text").toString() == "Open Storage";
  })) << "the explanation of what links need";
  ASSERT_TRUE(testing::clickItem(ui_, window_, QStringLiteral("cancelButton")));
  ui_.settle(2);

  controller->selection().setSelected({"f1"}, true);
  controller->bars()->selectionBar()->refresh();
  const auto& more = controller->bars()->selectionBar()->actions().more;
  EXPECT_TRUE(std::any_of(more.begin(), more.end(), [](const BarAction& a) {
    return a.label == "Share link...";
  })) << "the selection bar offers \"Share link...\"";
}

}  // namespace
}  // namespace ombrel
