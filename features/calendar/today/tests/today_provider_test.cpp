/*
 * Drives the provider of the current date with a fake clock and a switchable app state. Each
 * TodayRig starts 30 seconds before midnight UTC and collects the dates its listener is given, so
 * a test can check both the current value and how often it changed.
 */
#include "features/calendar/today/today_provider.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>

#include "testing/src/fake_ui_timers.h"
#include "testing/src/scoped_time_zone.h"

namespace ombrel::today_provider_test {

using namespace std::chrono_literals;

class FrontAndBack final : public AppLifecycle {
 public:
  std::optional<AppLifecycleState> state() const override { return state_; }
  void go(AppLifecycleState state) {
    // Stored before the signal goes out, so a listener that asks for the state sees the new one.
    state_ = state;
    Q_EMIT changed(state);
  }

 private:
  std::optional<AppLifecycleState> state_ = AppLifecycleState::resumed;
};

// 2024-06-03T23:59:30Z.
constexpr int64_t kJustBeforeMidnight = 1'717'459'170'000;

// Member order matters: the container points at timers and lifecycle, and listening fills seen at
// once, so each is declared before its user.
struct TodayRig {
  testing::ScopedTimeZone zone{"UTC"};
  testing::FakeUiTimers timers{kJustBeforeMidnight};
  FrontAndBack lifecycle;
  ProviderContainer container{
      {todayTimersProvider.overrideWithValue(&timers), todayLifecycleProvider.overrideWithValue(&lifecycle)}};
  std::vector<CivilDate> seen;
  Subscription watching = container.listen(
      todayProvider, [this](const CivilDate& date) { seen.push_back(date); }, true);
};

TEST(TodayProvider, TurnsAtMidnightAndFollowsAChangedClock) {
  TodayRig rig;
  EXPECT_EQ(rig.container.read(todayProvider), (CivilDate{2024, 6, 3}));
  // The first timer is due after 30 seconds, the time left until midnight, so 29 seconds change
  // nothing.
  rig.timers.advance(29s);
  EXPECT_EQ(rig.seen.size(), 1u);
  rig.timers.advance(1s);
  EXPECT_EQ(rig.container.read(todayProvider), (CivilDate{2024, 6, 4}));
  EXPECT_EQ(rig.seen.size(), 2u);
  // The clock set back a week is seen within a minute.
  rig.timers.setNowMs(rig.timers.nowMs() - 7 * 86'400'000LL);
  rig.timers.advance(60s);
  EXPECT_EQ(rig.container.read(todayProvider), (CivilDate{2024, 5, 28}));
  // No change, no new state.
  rig.timers.advance(120s);
  // Three dates in all: 3 June, 4 June and 28 May. The later checks found the same date and gave
  // nothing.
  EXPECT_EQ(rig.seen.size(), 3u);
}

TEST(TodayProvider, ComparesAtOnceOnResume) {
  TodayRig rig;
  rig.lifecycle.go(AppLifecycleState::paused);
  rig.timers.setNowMs(kJustBeforeMidnight + 2 * 86'400'000LL);
  // Moving the clock fires no timer, so the old date stands until the resume triggers a check.
  EXPECT_EQ(rig.container.read(todayProvider), (CivilDate{2024, 6, 3}));
  rig.lifecycle.go(AppLifecycleState::resumed);
  EXPECT_EQ(rig.container.read(todayProvider), (CivilDate{2024, 6, 5}));
}

TEST(TodayProvider, StopsItsTimerWhenNothingWatches) {
  auto rig = std::make_unique<TodayRig>();
  EXPECT_EQ(rig->timers.pending(), 1u);
  rig->watching.close();
  // Gives the event loop a turn before the timers are counted again.
  QCoreApplication::processEvents();
  EXPECT_EQ(rig->timers.pending(), 0u);
}

}  // namespace ombrel::today_provider_test
