#include "core/app_lock/app_lock.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <string>
#include <vector>

#include "core/channel/method_channel.h"
#include "testing/src/fake_ui_timers.h"
#include "testing/src/spin_until.h"

namespace ombrel {
namespace {

using namespace std::chrono_literals;
using testing::FakeUiTimers;

class FakeSession final : public AppLockSession {
 public:
  std::optional<SessionStateKind> state() const override { return state_; }
  QCoro::Task<> lockKeepingStoredKey() override {
    if (state_ != SessionStateKind::Unlocked) co_return;
    ++locks;
    set(SessionStateKind::Locked);
  }
  void set(std::optional<SessionStateKind> next) {
    auto previous = std::exchange(state_, next);
    emit stateChanged(previous, next);
  }
  int locks = 0;

 private:
  std::optional<SessionStateKind> state_ = SessionStateKind::Unlocked;
};

class FakeLifecycle final : public AppLifecycle {
 public:
  std::optional<AppLifecycleState> state() const override { return state_; }
  void set(AppLifecycleState next) {
    state_ = next;
    emit changed(next);
  }

 private:
  std::optional<AppLifecycleState> state_;
};

class FixedSettings final : public AppSettingsNotifier {
 public:
  explicit FixedSettings(AppSettings settings) : settings_(settings) {}
  QCoro::Task<AppSettings> build(Ref&) override { co_return settings_; }

 private:
  AppSettings settings_;
};

AppSettings lockSettings(int64_t timeoutSeconds, bool on = true) {
  AppSettings settings;
  settings.appLockEnabled = on;
  settings.appLockTimeoutSeconds = timeoutSeconds;
  return settings;
}

// The controller with every outside part faked; the app starts in front and unlocked.
struct LockRig {
  explicit LockRig(AppSettings settings = lockSettings(60))
      : session(std::make_shared<FakeSession>()),
        container({appLockSessionProvider.overrideWithValue(session),
                   appLockEnvironmentProvider.overrideWithValue(environment()),
                   appSettingsProvider.overrideWith(
                       [settings] { return std::make_unique<FixedSettings>(settings); })}) {
    container.read(appLockProvider);
    lifecycle.set(AppLifecycleState::resumed);
    timers.advance(0ms);
  }
  AppLockEnvironment environment() {
    AppLockEnvironment env;
    env.timers = &timers;
    env.lifecycle = &lifecycle;
    env.hold = &hold;
    env.inputSource = &input;
    env.channels = &channels;
    env.caches.clearDecodedImages = [this] { events.push_back("clear images"); };
    env.caches.sweepWhileLocked = [this] { events.push_back("sweep locked"); };
    env.caches.unlocked = [this] { events.push_back("sweep unlocked"); };
    return env;
  }
  AppLockController& controller() { return container.notifier(appLockProvider); }
  bool cover() { return container.read(appLockProvider); }
  void set(AppSettings settings) {
    static_cast<AsyncNotifier<AppSettings>&>(container.notifier(appSettingsProvider)).setData(settings);
  }
  void away(AppLifecycleState state, std::chrono::milliseconds duration) {
    lifecycle.set(state);
    timers.advance(duration);
    lifecycle.set(AppLifecycleState::resumed);
  }
  void screenLocked(const char* reason) {
    bool answered = false;
    channels.send(ChannelSide::App, channelName("screen_lock"), MethodCall{"locked", reason},
                  [&](const ChannelReply&) { answered = true; });
    ASSERT_TRUE(testing::spinUntil([&] { return answered; }));
  }

  FakeUiTimers timers;
  FakeLifecycle lifecycle;
  ForegroundHold hold;
  QObject input;
  ChannelRegistry channels;
  std::vector<std::string> events;
  std::shared_ptr<FakeSession> session;
  ProviderContainer container;
};

TEST(AppLock, ATimeoutOfZeroLocksAtOnceOnHidingAfterTheGraceWhenInactiveAndAfterAMinuteInFront) {
  {
    LockRig rig(lockSettings(0));
    rig.lifecycle.set(AppLifecycleState::hidden);
    EXPECT_EQ(rig.session->locks, 1);
    EXPECT_TRUE(rig.cover());
  }
  {
    LockRig rig(lockSettings(0));
    rig.lifecycle.set(AppLifecycleState::inactive);
    rig.timers.advance(2999ms);
    EXPECT_EQ(rig.session->locks, 0);
    EXPECT_FALSE(rig.cover());  // inactive is still in view
    rig.timers.advance(1ms);
    EXPECT_EQ(rig.session->locks, 1);
    EXPECT_FALSE(rig.controller().takeLockedInFront());
  }
  {
    LockRig rig(lockSettings(0));
    rig.timers.advance(59s);
    EXPECT_EQ(rig.session->locks, 0);
    rig.timers.advance(1s);
    EXPECT_EQ(rig.session->locks, 1);
    EXPECT_TRUE(rig.controller().takeLockedInFront());
    EXPECT_FALSE(rig.controller().takeLockedInFront());  // taking clears it
  }
}

TEST(AppLock, AwayTimeAgainstTheTimeout) {
  struct Case {
    std::chrono::milliseconds away;
    bool clockSetBack;
    bool locked;
  };
  for (const auto& c : {Case{299s, false, false}, Case{300s, false, true}, Case{10s, true, true}}) {
    LockRig rig(lockSettings(300));
    rig.lifecycle.set(AppLifecycleState::hidden);
    EXPECT_TRUE(rig.cover());
    rig.timers.advance(c.away);
    if (c.clockSetBack) rig.timers.setNowMs(rig.timers.nowMs() - 3'600'000);
    rig.lifecycle.set(AppLifecycleState::resumed);
    EXPECT_EQ(rig.session->locks, c.locked ? 1 : 0) << c.away.count();
    rig.timers.advance(0ms);
    EXPECT_EQ(rig.cover(), c.locked) << "a lock keeps the cover 200 ms longer";
    rig.timers.advance(200ms);
    EXPECT_FALSE(rig.cover());
  }
}

TEST(AppLock, TheInactiveGraceAndTheAwayPathThatFollowsIt) {
  {
    LockRig rig(lockSettings(60));
    rig.away(AppLifecycleState::inactive, 2s);
    rig.timers.advance(10min);  // the grace was cancelled: the idle path alone locks, after a minute
    EXPECT_EQ(rig.session->locks, 1);
    EXPECT_TRUE(rig.controller().takeLockedInFront());
  }
  {
    // The away path starts at hidden when inactive did not last 3 s.
    LockRig rig(lockSettings(60));
    rig.lifecycle.set(AppLifecycleState::inactive);
    rig.timers.advance(2s);
    rig.lifecycle.set(AppLifecycleState::hidden);
    rig.timers.advance(59999ms);
    EXPECT_EQ(rig.session->locks, 0);
    rig.timers.advance(1ms);
    EXPECT_EQ(rig.session->locks, 1);
  }
  {
    // Started after 3 s of inactive; hidden keeps that start and its timer.
    LockRig rig(lockSettings(60));
    rig.lifecycle.set(AppLifecycleState::inactive);
    rig.timers.advance(5s);
    rig.lifecycle.set(AppLifecycleState::hidden);
    rig.timers.advance(57999ms);
    EXPECT_EQ(rig.session->locks, 0);
    rig.timers.advance(1ms);
    EXPECT_EQ(rig.session->locks, 1);
  }
}

TEST(AppLock, ASystemPanelHoldsTheLockBackUntilItStaysOpenTooLong) {
  for (auto open : {299s, 300s}) {
    LockRig rig(lockSettings(60));
    rig.hold.raise();
    rig.lifecycle.set(AppLifecycleState::hidden);
    EXPECT_FALSE(rig.cover());
    rig.timers.advance(open);
    EXPECT_EQ(rig.session->locks, 0);
    rig.lifecycle.set(AppLifecycleState::resumed);
    rig.hold.lower();
    EXPECT_EQ(rig.session->locks, open >= 300s ? 1 : 0) << open.count();
  }
  {
    // In front with a panel open, the idle lock waits five minutes more.
    LockRig rig(lockSettings(60));
    rig.hold.raise();
    rig.timers.advance(359s);
    EXPECT_EQ(rig.session->locks, 0);
    rig.timers.advance(1s);
    EXPECT_EQ(rig.session->locks, 1);
  }
}

TEST(AppLock, InputPutsTheIdleLockOff) {
  LockRig rig(lockSettings(300));
  rig.timers.advance(299s);
  QEvent press(QEvent::KeyPress);
  QCoreApplication::sendEvent(&rig.input, &press);
  rig.timers.advance(299s);
  EXPECT_EQ(rig.session->locks, 0);
  rig.timers.advance(1s);
  EXPECT_EQ(rig.session->locks, 1);
}

TEST(AppLock, AScreenLockLocksAndTellsWhetherThePersonWasAtTheApp) {
  {
    LockRig rig;
    rig.screenLocked("screen_locked");
    EXPECT_EQ(rig.session->locks, 1);
    EXPECT_TRUE(rig.controller().takeLockedInFront());
  }
  {
    LockRig rig;
    rig.lifecycle.set(AppLifecycleState::hidden);
    rig.screenLocked("will_sleep");
    EXPECT_EQ(rig.session->locks, 1);
    EXPECT_FALSE(rig.controller().takeLockedInFront());
  }
  {
    LockRig rig(lockSettings(60, false));
    rig.screenLocked("screen_locked");
    EXPECT_EQ(rig.session->locks, 0);
  }
}

TEST(AppLock, SwitchedOffWhileAwayTheNextChangeClearsTheTimersAndTheCover) {
  LockRig rig(lockSettings(60));
  rig.lifecycle.set(AppLifecycleState::hidden);
  EXPECT_TRUE(rig.cover());
  rig.set(lockSettings(60, false));
  rig.lifecycle.set(AppLifecycleState::resumed);
  EXPECT_FALSE(rig.cover());
  rig.timers.advance(1h);
  EXPECT_EQ(rig.session->locks, 0);
  EXPECT_EQ(rig.timers.pending(), 0u);

  // The command does nothing while the lock is off, and locks while it is on.
  QCoro::Task<> off = rig.controller().lockByUser();
  EXPECT_EQ(rig.session->locks, 0);
  rig.set(lockSettings(60));
  QCoro::Task<> on = rig.controller().lockByUser();
  EXPECT_EQ(rig.session->locks, 1);
}

TEST(AppLock, LeavingTheUnlockedStateEmptiesTheDecodedPicturesAndAnUnlockRestartsTheIdleTime) {
  LockRig rig(lockSettings(60));
  rig.timers.advance(30s);
  rig.session->set(SessionStateKind::Locked);
  rig.timers.advance(10min);
  rig.session->set(SessionStateKind::Unlocked);
  rig.timers.advance(59s);
  EXPECT_EQ(rig.session->locks, 0);
  rig.timers.advance(1s);
  EXPECT_EQ(rig.session->locks, 1);
  EXPECT_EQ(rig.events, (std::vector<std::string>{"sweep unlocked", "clear images", "sweep locked",
                                                  "sweep unlocked", "clear images", "sweep locked"}));
}

TEST(AppLock, HoldOpenReleasesOnceAndRecentsProtectedHoldsWhileItLives) {
  LockRig rig;
  auto release = rig.controller().holdOpen();
  {
    RecentsProtected view(rig.controller());
    EXPECT_EQ(rig.controller().protectedViews(), 2);
  }
  release();
  release();
  EXPECT_EQ(rig.controller().protectedViews(), 0);
}

TEST(AppLock, TimeoutLabels) {
  std::vector<std::string> labels;
  for (int64_t seconds : kAppLockTimeoutChoices)
    labels.push_back(appLockTimeoutLabel(seconds));
  EXPECT_EQ(labels, (std::vector<std::string>{"Immediately", "1 minute", "5 minutes", "15 minutes"}));
}

}  // namespace
}  // namespace ombrel
