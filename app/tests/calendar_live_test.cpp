// The calendar and the Suggestions in the running app: a real session and library, the root's wiring and
// the window with its shell, at /calendar and /moments.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>

#include "app/root/ombrel_root.h"
#include "app/wiring/feature_wiring.h"
#include "core/channel/channel_registry.h"
#include "core/router/router.h"
#include "core/session/tests/session_fixture.h"
#include "core/shell/app_root.h"
#include "core/ui/tests/ui_harness.h"
#include "testing/src/spin_until.h"

namespace ombrel {
namespace {

using testing::await;
using testing::kPassphrase;
using testing::spinUntil;

TEST(CalendarLive, AnEmptyLibrarysCalendarAndSuggestionsSaySo) {
  ChannelRegistry channels;
  testing::Device device;
  testing::UiHarness ui;
  await(device.session().create(testing::memoryHome(), kPassphrase));
  device.extraOverrides = rootOverrides(&channels);
  device.restart();
  OmbrelRoot::instance().install(device.container());
  auto features = std::make_unique<FeatureWiring>(device.container(), &channels);
  QQuickWindow* window = ui.load(QStringLiteral("AppRootView { anchors.fill: parent }"), 1000, 700);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(spinUntil([&] { return AppRoot::instance().router()->currentLocation() == "/"; }));
  AppRoot::instance().router()->go("/calendar");
  EXPECT_TRUE(spinUntil([&] {
    ui.settle(1);
    auto* screen = testing::findShownItem(window, QStringLiteral("calendarScreen"));
    return screen && screen->property("model").value<QObject*>() &&
           screen->property("model").value<QObject*>()->property("phase").toString() == "empty";
  })) << "the calendar's empty state at /calendar";

  AppRoot::instance().router()->go("/moments");
  EXPECT_TRUE(spinUntil([&] {
    ui.settle(1);
    auto* screen = testing::findShownItem(window, QStringLiteral("momentsScreen"));
    return screen && screen->property("model").value<QObject*>() &&
           screen->property("model").value<QObject*>()->property("phase").toString() == "empty";
  })) << "no suggestions at /moments";
  features.reset();
}

}  // namespace
}  // namespace ombrel
