/*
 * Drives a real window through showing, minimising, restoring and hiding, and checks the state
 * that the process-wide lifecycle reports after each step.
 */
#include "core/startup/app_lifecycle.h"

#include <gtest/gtest.h>

#include <QWindow>
#include <vector>

#include "testing/src/spin_until.h"

namespace ombrel {
namespace {

using testing::spinUntil;

TEST(AppLifecycle, FollowsTheWindowIntoViewAndOutOfIt) {
  auto& lifecycle = AppLifecycle::application();
  std::vector<AppLifecycleState> seen;
  QObject::connect(&lifecycle, &AppLifecycle::changed,
                   [&](AppLifecycleState state) { seen.push_back(state); });

  QWindow window;
  window.resize(200, 100);
  window.show();
  window.requestActivate();
  // The window system answers through events, so each step waits for its state before the next one
  // begins.
  ASSERT_TRUE(spinUntil([&] { return lifecycle.state() == AppLifecycleState::resumed; }));

  window.showMinimized();
  ASSERT_TRUE(spinUntil([&] { return lifecycle.state() == AppLifecycleState::hidden; }));
  window.showNormal();
  window.requestActivate();
  ASSERT_TRUE(spinUntil([&] { return lifecycle.state() == AppLifecycleState::resumed; }));
  window.hide();
  ASSERT_TRUE(spinUntil([&] { return lifecycle.state() == AppLifecycleState::hidden; }));
  // Passing states such as inactive may also be recorded, so just the last entry is compared.
  EXPECT_EQ(seen.back(), AppLifecycleState::hidden);
}

}  // namespace
}  // namespace ombrel
