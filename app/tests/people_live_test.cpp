// The person screen in the running app: a real session and library, the root's wiring and the window
// with its shell; the people index is given, the photos are the library's own.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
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

class GivenPeople : public PeopleIndexNotifier {
 protected:
  StreamHandle open(Ref&, StreamSink<PeopleIndexPtr> sink) override {
    people::PersonEntry ada;
    ada.key = "p:ada";
    ada.personId = "ada";
    ada.name = "Ada";
    ada.cover.id = "face1";
    ada.fileIds = {"f1", "f2"};
    return justValue(
        std::make_shared<const people::PeopleIndex>(std::vector<people::PersonEntry>{ada},
                                                    std::unordered_map<std::string, std::string>{}),
        sink);
  }
};

class PeopleLive : public ::testing::Test {
 protected:
  testing::LiveApp app_;
  testing::UiHarness& ui_ = app_.ui();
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

  router->push("/people/p%3Aada");
  QQuickItem* screen = nullptr;
  QQuickItem* grid = nullptr;
  ASSERT_TRUE(spinUntil([&] {
    ui_.settle(1);
    screen = testing::findItem(window_, QStringLiteral("personScreen"));
    grid = screen ? screen->findChild<QQuickItem*>(QStringLiteral("timelineGrid")) : nullptr;
    return grid && grid->isVisible() && screen->isVisible();
  })) << router->currentLocation()
      << " screen " << (screen != nullptr) << " grid " << (grid != nullptr);
  auto* controller = grid->property("controller").value<TimelineScreenController*>();
  ASSERT_NE(controller, nullptr);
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
  for (const char* entry : {"Merge with someone", "Manage faces", "Hide"})
    EXPECT_NE(std::find(labels.begin(), labels.end(), entry), labels.end()) << entry;

  // G opens the faces from the grid's keys.
  QTest::keyClick(window_, Qt::Key_G);
  ASSERT_TRUE(spinUntil([&] {
    ui_.settle(1);
    return router->currentLocation() == "/people/p%3Aada/faces" &&
           testing::findItem(window_, QStringLiteral("facesScreen")) != nullptr;
  }));
}

}  // namespace ombrel::people_live_test
