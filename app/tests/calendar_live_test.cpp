// The calendar and the Suggestions in the running app: a real session and library, the root's wiring and
// the window with its shell, at /calendar and /moments.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>

#include "app/tests/live_app.h"
#include "core/router/router.h"
#include "testing/src/spin_until.h"

namespace ombrel {
namespace {

using testing::spinUntil;

TEST(CalendarLive, AnEmptyLibrarysCalendarAndSuggestionsSaySo) {
  testing::LiveApp app;
  ASSERT_NO_FATAL_FAILURE(app.start());
  auto& ui = app.ui();
  QQuickWindow* window = app.window();
  app.go("/calendar");
  EXPECT_TRUE(spinUntil([&] {
    ui.settle(1);
    auto* screen = testing::findShownItem(window, QStringLiteral("calendarScreen"));
    return screen && screen->property("model").value<QObject*>() &&
           screen->property("model").value<QObject*>()->property("phase").toString() == "empty";
  })) << "the calendar's empty state at /calendar";

  app.go("/moments");
  EXPECT_TRUE(spinUntil([&] {
    ui.settle(1);
    auto* screen = testing::findShownItem(window, QStringLiteral("momentsScreen"));
    return screen && screen->property("model").value<QObject*>() &&
           screen->property("model").value<QObject*>()->property("phase").toString() == "empty";
  })) << "no suggestions at /moments";
}

}  // namespace
}  // namespace ombrel
