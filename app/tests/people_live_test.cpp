// The person screen in the running app: a real session and library, the root's wiring and the window
// with its shell; the people index is given, the photos are the library's own.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include "app/tests/live_app.h"
#include "core/container/stream_notifier.h"
#include "core/providers/core_providers.h"
#include "core/router/router.h"
#include "core/session/tests/session_fixture.h"
#include "core/ui/tests/ui_harness.h"
#include "core_sync/src/db/library_db.h"
#include "features/people/providers/people_providers.h"
#include "features/timeline/screens/timeline_screen.h"
#include "testing/src/spin_until.h"

namespace ombrel::people_live_test {

using testing::spinUntil;

// Runs the person and people screens in the started app with a fixed people index, and drives them
// by route, mouse and keys. Two notifiers stand in for the real index, one with a named person and
// one with two unnamed groups; a test passes one of them as a provider override when it starts the
// app. After that the UI changes over several turns, so the tests repeat a short settle and a
// fresh lookup through spinUntil until the expected state shows, and only then send the next
// input.
class GivenPeople : public PeopleIndexNotifier {
 protected:
  StreamHandle open(Ref&, StreamSink<PeopleIndexPtr> sink) override {
    people::PersonEntry ada;
    ada.key = "p:ada";
    ada.personId = "ada";
    ada.name = "Ada";
    ada.cover.id = "face1";
    // These ids match rows the test adds to the library. It also adds f3, which is left out here,
    // so a grid that ignored the person would count 3 photos, not 2.
    ada.fileIds = {"f1", "f2"};
    return justValue(std::make_shared<const people::PeopleIndex>(std::vector<people::PersonEntry>{ada}),
                     sink);
  }
};

// Two groups of faces nobody has named yet.
class TwoUnnamed : public PeopleIndexNotifier {
 protected:
  StreamHandle open(Ref&, StreamSink<PeopleIndexPtr> sink) override {
    std::vector<people::PersonEntry> entries;
    // Cluster 1 gives key c:1, cover face1 and file f1. The key is also the end of the cell's
    // object name, personCell:c:1, by which the test finds it.
    for (int64_t cluster : {1, 2}) {
      people::PersonEntry entry;
      entry.key = "c:" + std::to_string(cluster);
      entry.clusterId = cluster;
      entry.cover.id = "face" + std::to_string(cluster);
      entry.fileIds = {"f" + std::to_string(cluster)};
      entries.push_back(entry);
    }
    return justValue(std::make_shared<const people::PeopleIndex>(std::move(entries)), sink);
  }
};

class PeopleLive : public ::testing::Test {
 protected:
  // Must stay above ui_, which is bound from app_ during construction; members are initialised in
  // the order they are declared.
  testing::LiveApp app_;
  testing::UiHarness& ui_ = app_.ui();
  // Null until a test has started the app and taken its window.
  QQuickWindow* window_ = nullptr;
};

TEST_F(PeopleLive, APersonOpensOverThePhotoGridWithItsOwnControlsAndItsFaces) {
  ASSERT_NO_FATAL_FAILURE(app_.start(
      {.overrides = {peopleIndexProvider.overrideWith([] { return std::make_unique<GivenPeople>(); })}}));
  window_ = app_.window();
  Router* router = app_.router();
  app_.db()->call([](sync::db::DbContext& context) {
    for (const char* id : {"f1", "f2", "f3"})
      context.execute(
          "INSERT INTO files (id, created_hlc, meta_json, kind, capture_ms, width, height) "
          "VALUES (?, 'h1', '{}', 'image', 1711620000000, 4000, 3000)",
          {sync::db::DbValue(std::string(id))});
  });

  // The person's key p:ada goes into the path with its colon encoded as %3A.
  router->push("/people/p%3Aada");
  QQuickItem* screen = nullptr;
  QQuickItem* grid = nullptr;
  // The grid is looked up inside the person screen, not in the whole window, because the library's
  // own timeline also names its grid timelineGrid.
  ASSERT_TRUE(spinUntil([&] {
    ui_.settle(1);
    screen = testing::findItem(window_, QStringLiteral("personScreen"));
    grid = screen ? screen->findChild<QQuickItem*>(QStringLiteral("timelineGrid")) : nullptr;
    return grid && grid->isVisible() && screen->isVisible();
  })) << router->currentLocation()
      << " screen " << (screen != nullptr) << " grid " << (grid != nullptr);
  auto* controller = grid->property("controller").value<TimelineScreenController*>();
  ASSERT_NE(controller, nullptr);
  // The count below is read only once loading has ended and the title is the person's, so it can't
  // come from a half-filled grid.
  ASSERT_TRUE(spinUntil([&] {
    ui_.settle(1);
    return !controller->loading() && controller->title() == QStringLiteral("Ada");
  }));
  EXPECT_EQ(controller->scopeKind(), "files");
  EXPECT_EQ(controller->photoCount(), 2) << "the person's photos, not the library's";
  ASSERT_TRUE(spinUntil([&] {
    ui_.settle(1);
    return testing::findItem(window_, QStringLiteral("personEdit")) != nullptr;
  }));
  auto* menu = controller->bars()->gridMenu();
  menu->opening();
  std::vector<std::string> labels;
  for (const auto& row : menu->menuRows())
    labels.push_back(row.label);
  // Looks for each label wherever it stands, so other rows or a new order don't fail the test.
  for (const char* entry : {"Merge with someone", "Manage faces", "Hide"})
    EXPECT_NE(std::find(labels.begin(), labels.end(), entry), labels.end()) << entry;

  // G opens the faces from the grid's keys.
  QTest::keyClick(window_, Qt::Key_G);
  // Waits for both the route and the screen, as the location can change before the screen's item
  // exists.
  ASSERT_TRUE(spinUntil([&] {
    ui_.settle(1);
    return router->currentLocation() == "/people/p%3Aada/faces" &&
           testing::findItem(window_, QStringLiteral("facesScreen")) != nullptr;
  }));
}

// The selection bar names M and H for its buttons: after opening People from the sidebar and picking
// people with the mouse, those keys act on the selection.
TEST_F(PeopleLive, TheSelectionBarsKeysWorkAfterPickingPeopleWithTheMouse) {
  ASSERT_NO_FATAL_FAILURE(app_.start(
      {.overrides = {peopleIndexProvider.overrideWith([] { return std::make_unique<TwoUnnamed>(); })}}));
  window_ = app_.window();
  QQuickItem* entry = nullptr;
  ASSERT_TRUE(spinUntil([&] {
    ui_.settle(1);
    entry = testing::findItem(window_, QStringLiteral("sidebarRow /people"));
    return entry != nullptr && entry->isVisible();
  }));
  // Mouse events take window coordinates, so the item's middle is mapped to the scene at the
  // moment of the click.
  auto centre = [](QQuickItem* item) {
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
  };
  QTest::mouseClick(window_, Qt::LeftButton, {}, centre(entry));
  QQuickItem* screen = nullptr;
  QQuickItem* first = nullptr;
  QQuickItem* second = nullptr;
  ASSERT_TRUE(spinUntil([&] {
    ui_.settle(1);
    screen = testing::findItem(window_, QStringLiteral("peopleScreen"));
    first = testing::findItem(window_, QStringLiteral("personCell:c:1"));
    second = testing::findItem(window_, QStringLiteral("personCell:c:2"));
    return screen && screen->isVisible() && first && first->isVisible() && second && second->isVisible();
  })) << app_.router()->currentLocation()
      << " screen " << (screen != nullptr) << " cell " << (first != nullptr) << " body "
      << (screen ? screen->property("body").toString().toStdString() : "");
  auto* model = screen->property("model").value<QObject*>();
  ASSERT_NE(model, nullptr);
  // The signature is matched as text at run time, so it has to agree with the signal's argument
  // types exactly.
  QSignalSpy asked(model->property("dialogs").value<QObject*>(),
                   SIGNAL(confirmAsked(QString, QString, QString, bool)));
  QTest::mouseClick(window_, Qt::RightButton, {}, centre(first));
  ui_.settle(1);
  // A toggle makes the cells again.
  second = testing::findItem(window_, QStringLiteral("personCell:c:2"));
  ASSERT_NE(second, nullptr);
  QTest::mouseClick(window_, Qt::RightButton, {}, centre(second));
  // The keys act on the selection, so both picks must have been counted before the first key is
  // sent.
  ASSERT_TRUE(spinUntil([&] {
    ui_.settle(1);
    return model->property("selectionTitle").toString() == QStringLiteral("2 selected");
  }));
  // Each key asks its question; Escape closes the question and keeps the selection for the next key.
  const std::pair<Qt::Key, const char*> keys[] = {{Qt::Key_M, "Merge 2 groups of faces?"},
                                                  {Qt::Key_H, "Hide 2 people?"}};
  for (const auto& [key, title] : keys) {
    // The spy keeps its signals across rounds, so the count is compared with the one before the
    // key: M takes it from 0 to 1, H from 1 to 2.
    const auto before = asked.count();
    QTest::keyClick(window_, key);
    ASSERT_TRUE(spinUntil([&] {
      ui_.settle(1);
      return asked.count() == before + 1;
    })) << title
        << ", focus on "
        << (window_->activeFocusItem() ? window_->activeFocusItem()->metaObject()->className() : "nothing");
    EXPECT_EQ(asked.last().at(0).toString(), QString::fromUtf8(title));
    QQuickItem* dialog = nullptr;
    // A visible cancel button is the sign that the question is up; Escape sent earlier could reach
    // the screen below instead.
    ASSERT_TRUE(spinUntil([&] {
      ui_.settle(1);
      dialog = testing::findShownItem(window_, QStringLiteral("cancelButton"));
      return dialog != nullptr;
    }));
    QTest::keyClick(window_, Qt::Key_Escape);
    // The question must be gone before the next round, or H could go to the dialog instead of the
    // selection bar.
    ASSERT_TRUE(spinUntil([&] {
      ui_.settle(1);
      return testing::findShownItem(window_, QStringLiteral("cancelButton")) == nullptr;
    }));
    // If Escape also cleared the selection, the next round would have no two people to hide.
    EXPECT_EQ(model->property("selectionTitle").toString(), QStringLiteral("2 selected"));
  }
}

}  // namespace ombrel::people_live_test
