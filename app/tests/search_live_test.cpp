// The search screen in the running app: a real session and library, the root's wiring and the window with its
// shell; what is typed is matched against the library's own index.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>

#include "app/tests/live_app.h"
#include "core/shell/app_root.h"
#include "testing/src/spin_until.h"

namespace ombrel::search_live_test {

using testing::spinUntil;

// Wired while the library opens (its index comes before its keys), the search still reaches the index.
TEST(SearchLive, TypedWordsFindTheLibrarysPhotos) {
  testing::LiveApp app;
  ASSERT_NO_FATAL_FAILURE(app.start());
  auto& ui = app.ui();
  app.exec(
      "INSERT INTO files (id, created_hlc, meta_json, kind, capture_ms, width, height, file_name) VALUES "
      "('f1', 'h1', '{\"cameraMake\":\"Canon\"}', 'image', 1711620000000, 800, 600, 'p1.jpg'), "
      "('f2', 'h2', '{\"cameraMake\":\"Canon\"}', 'image', 1711610000000, 800, 600, 'p2.jpg'), "
      "('f3', 'h3', '{}', 'video', 1711600000000, 800, 600, 'clip.mov')");
  AppRoot::instance().shell()->go(QStringLiteral("/search"));
  QObject* model = nullptr;
  ASSERT_TRUE(spinUntil([&] {
    ui.settle(1);
    model = app.screenModel(QStringLiteral("SearchScreen"));
    return model && testing::findShownItem(app.window(), QStringLiteral("searchScreen")) != nullptr;
  }));
  // Waits for the screen to show exactly these results; the last ones seen when it does not.
  QStringList seen;
  auto shows = [&](const char* text, const QStringList& expected) {
    model->setProperty("text", QString::fromUtf8(text));
    return spinUntil([&] {
      ui.settle(1);
      seen = model->property("resultIds").toStringList();
      seen.sort();
      return seen == expected &&
             (!expected.isEmpty() || model->property("emptyView").toString() == QStringLiteral("noResults"));
    });
  };
  EXPECT_TRUE(shows("p1", {"f1"})) << seen.join(',').toStdString();
  EXPECT_TRUE(shows("canon", {"f1", "f2"})) << seen.join(',').toStdString();
  EXPECT_TRUE(shows("nothing like it", {})) << seen.join(',').toStdString();
}

}  // namespace ombrel::search_live_test
