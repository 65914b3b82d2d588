/*
 * Builds the real lock controller in a container whose session, settings, timers and lifecycle are
 * faked, so a test drives time and app state by hand. A test changes the lifecycle or advances the
 * timers, and reads the effects from the session's lock count, the cover flag and the recorded
 * cache events. The constructor brings the app to the front and runs the timers that are due, so
 * tests start from one settled state.
 */
#pragma once

#include <QCoreApplication>
#include <string>
#include <vector>

#include "core/app_lock/app_lock.h"
#include "core/channel/method_channel.h"
#include "core/startup/tests/fake_lifecycle.h"
#include "testing/src/fake_ui_timers.h"
#include "testing/src/spin_until.h"

namespace ombrel::testing {

using namespace std::chrono_literals;

// The session's part: unlocked at first; its lock keeps the key and counts.
struct FakeSession {
  FakeSession() { followed->follow(SessionStateKind::Unlocked); }
  void set(std::optional<SessionStateKind> next) { followed->follow(next); }
  int locks = 0;
  // Only an unlocked session is locked and counted, so asking twice counts once. The callback
  // captures this, so the struct must not be copied or moved; LockRig keeps it behind a
  // shared_ptr.
  std::shared_ptr<FollowedSession> followed = std::make_shared<FollowedSession>([this]() -> QCoro::Task<> {
    if (followed->state() != SessionStateKind::Unlocked) co_return;
    ++locks;
    set(SessionStateKind::Locked);
  });
};

class FixedSettings final : public AppSettingsNotifier {
 public:
  explicit FixedSettings(AppSettings settings) : settings_(settings) {}
  QCoro::Task<AppSettings> build(Ref&) override { co_return settings_; }

 private:
  AppSettings settings_;
};

inline AppSettings lockSettings(int64_t timeoutSeconds, bool on = true) {
  AppSettings settings;
  settings.appLockEnabled = on;
  settings.appLockTimeoutSeconds = timeoutSeconds;
  return settings;
}

// The controller with every outside part faked; the app starts in front and unlocked.
struct LockRig {
  explicit LockRig(AppSettings settings = lockSettings(60))
      : session(std::make_shared<FakeSession>()),
        container({appLockSessionProvider.overrideWithValue(session->followed),
                   appLockEnvironmentProvider.overrideWithValue(environment()),
                   appSettingsProvider.overrideWith(
                       [settings] { return std::make_unique<FixedSettings>(settings); })}) {
    // Read before the lifecycle changes, so that the controller is there to see the app come to
    // the front.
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
  // No timer runs after the return here, so a test that then reads the cover advances by 0 ms
  // first.
  void away(AppLifecycleState state, std::chrono::milliseconds duration) {
    lifecycle.set(state);
    timers.advance(duration);
    lifecycle.set(AppLifecycleState::resumed);
  }
  void screenLocked(const char* reason) {
    bool answered = false;
    channels.send(ChannelSide::App, channelName("screen_lock"), MethodCall{"locked", reason},
                  [&](const ChannelReply&) { answered = true; });
    // The answer may come later through the event loop. ScreenLockEvents answers after its
    // callback, so the reason has been handled once this is true.
    ASSERT_TRUE(spinUntil([&] { return answered; }));
  }

  // The order matters: the environment holds the addresses of these members, so they are built
  // before the container and destroyed after it.
  FakeUiTimers timers;
  FakeLifecycle lifecycle;
  ForegroundHold hold;
  QObject input;
  ChannelRegistry channels;
  std::vector<std::string> events;
  std::shared_ptr<FakeSession> session;
  ProviderContainer container;
};

}  // namespace ombrel::testing
