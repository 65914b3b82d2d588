/*
 * Drives the provided counter through a fake lifecycle and a fake clock, to show that returns to
 * the front reach it while its container lives and stop reaching it afterwards.
 */
#include "features/library/cleanup/cleanup_providers.h"

#include <gtest/gtest.h>

#include "core/startup/tests/fake_lifecycle.h"
#include "testing/src/fake_clock.h"

namespace ombrel {
namespace {

using namespace std::chrono_literals;

using testing::FakeLifecycle;

// Only a change to resumed can raise the count. The returns come at 0, 10 and 30 s: the first
// raises it to 1, the second is too early, and the third is exactly 30 s after the first and makes
// it 2.
TEST(OriginalsHereChangedProvider, ReturnsToTheFrontRaiseTheCountUntilItIsDisposed) {
  FakeLifecycle lifecycle;
  testing::FakeClock clock;
  // Each step: the time since the previous one, the state the app goes to, the count after.
  struct Step {
    std::chrono::milliseconds after;
    AppLifecycleState state;
    int64_t count;
  };
  std::shared_ptr<library::OriginalsHereChanged> kept;
  {
    // The container gets plain pointers, so the lifecycle and the clock are declared outside its
    // block and outlive it.
    ProviderContainer container({originalsHereLifecycleProvider.overrideWithValue(&lifecycle),
                                 originalsHereClockProvider.overrideWithValue(&clock)});
    auto changed = container.read(originalsHereChangedProvider);
    EXPECT_EQ(changed->count(), 0);
    for (const auto& step : std::vector<Step>{{0s, AppLifecycleState::inactive, 0},
                                              {0s, AppLifecycleState::resumed, 1},
                                              {10s, AppLifecycleState::hidden, 1},
                                              {0s, AppLifecycleState::resumed, 1},
                                              {20s, AppLifecycleState::inactive, 1},
                                              {0s, AppLifecycleState::resumed, 2}}) {
      clock.advance(step.after);
      lifecycle.set(step.state);
      EXPECT_EQ(changed->count(), step.count);
    }
    // Keeps the counter alive past its container so its count can still be read.
    kept = changed;
  }
  // Disposed with its container: the lifecycle no longer reaches it.
  clock.advance(1min);
  // A minute has passed, so a return that still arrived would raise the count to 3.
  lifecycle.set(AppLifecycleState::hidden);
  lifecycle.set(AppLifecycleState::resumed);
  EXPECT_EQ(kept->count(), 2);
  // A new start begins again at 0.
  ProviderContainer fresh({originalsHereLifecycleProvider.overrideWithValue(&lifecycle),
                           originalsHereClockProvider.overrideWithValue(&clock)});
  EXPECT_EQ(fresh.read(originalsHereChangedProvider)->count(), 0);
}

}  // namespace
}  // namespace ombrel
