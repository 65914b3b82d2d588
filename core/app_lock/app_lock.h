#pragma once

// The app lock: turns an unlocked library back into a locked one when the person stops using the app,
// walks away from it or locks the screen, and covers the window while the app is out of view. Locking is
// always the session's own lock with the stored master key kept, so the device prompt can open it again.

#include <qcoro/qcorotask.h>
#include <QObject>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/async/ui_timers.h"
#include "core/container/provider_container.h"
#include "core/log/log.h"
#include "core/session/session_state.h"
#include "core/settings/app_settings.h"
#include "core/startup/app_lifecycle.h"
#include "core/startup/foreground_hold.h"

namespace ombrel {

class ChannelRegistry;
class ScreenLockEvents;

// What the app lock needs of the session: its state and its lock that keeps the stored key.
class AppLockSession : public QObject {
  Q_OBJECT

 public:
  // None while the session has no state yet.
  virtual std::optional<SessionStateKind> state() const = 0;
  // The session's lock with the stored master key kept; does nothing unless the session is unlocked.
  // The state is Locked before the first wait.
  virtual QCoro::Task<> lockKeepingStoredKey() = 0;

 Q_SIGNALS:
  void stateChanged(std::optional<SessionStateKind> previous, std::optional<SessionStateKind> next);
};

// An AppLockSession over a session it is told about: `follow` with each new state, and the session's
// lock as a function. The app's set-up makes one over the session notifier.
class FollowedSession final : public AppLockSession {
 public:
  explicit FollowedSession(std::function<QCoro::Task<>()> lock) : lock_(std::move(lock)) {}
  std::optional<SessionStateKind> state() const override { return state_; }
  QCoro::Task<> lockKeepingStoredKey() override { return lock_(); }
  void follow(std::optional<SessionStateKind> next) {
    if (next == state_) return;
    auto previous = std::exchange(state_, next);
    Q_EMIT stateChanged(previous, next);
  }

 private:
  std::function<QCoro::Task<>()> lock_;
  std::optional<SessionStateKind> state_;
};

// The caches that must not keep decoded pictures behind the lock, and the cache sweeper's timed work;
// the library side fills these in (empty ones do nothing).
struct LockCacheHooks {
  std::function<void()> clearDecodedImages;  // the image cache and the thumbnail memory
  std::function<void()> scheduleSweeps;
  std::function<void()> sweepWhileLocked;
  std::function<void()> unlocked;
  std::function<void()> runDueSweeps;
};

// Where the app lock gets the app's time, lifecycle, holds, input, host channel and caches.
struct AppLockEnvironment {
  UiTimers* timers = nullptr;
  AppLifecycle* lifecycle = nullptr;
  ForegroundHold* hold = nullptr;
  // Sees every pointer and key event of the window (the application); none: input is not watched.
  QObject* inputSource = nullptr;
  // The host's channels; none: no screen-lock events.
  ChannelRegistry* channels = nullptr;
  LockCacheHooks caches;
};

// The app lock's state is the cover flag: true while the window's contents must be hidden.
class AppLockController : public Notifier<bool> {
 public:
  AppLockController();
  ~AppLockController() override;

  bool build(Ref& ref) override;

  // The screen locked or the machine sleeps.
  QCoro::Task<> lockNow(std::string reason);
  // The "Lock now" command and its shortcut.
  QCoro::Task<> lockByUser();
  QCoro::Task<> lockAfterIdle();
  QCoro::Task<> lockAfterTimeout();
  // True when the lock engaged while the person was at the app (the unlock screen then waits instead of
  // starting the device prompt); reading clears it.
  bool takeLockedInFront();
  // Counts one open view that must stay out of app-switcher snapshots; the release counts down once.
  std::function<void()> holdOpen();
  int protectedViews() const { return *protectedViews_; }

  // The times in force now, from the settings.
  std::chrono::milliseconds timeout() const;
  std::chrono::milliseconds idleLimit() const;

 private:
  class InputWatch;

  bool lockOn() const;
  std::optional<SessionStateKind> sessionState() const;
  bool unlocked() const { return sessionState() == SessionStateKind::Unlocked; }
  bool holdActive() const { return env_.hold && env_.hold->count() > 0; }
  std::optional<AppLifecycleState> lifecycleState() const;
  std::chrono::milliseconds panelLimit() const;
  int64_t sinceInputMs() const { return env_.timers->steadyMs() - inputAtMs_; }
  void resetInput() { inputAtMs_ = env_.timers->steadyMs(); }

  QCoro::Task<> lock();
  void launch(QCoro::Task<> task);
  void setCover(bool covered);
  void onLifecycle(AppLifecycleState state);
  void onHoldChanged(int count);
  void onSession(std::optional<SessionStateKind> previous, std::optional<SessionStateKind> next);
  void followSweeps(std::optional<SessionStateKind> state);
  void armIdle();
  void onIdle();
  void away();
  void onResume();
  void dispose();

  ScopedLog log_{"lock"};
  AppLockEnvironment env_;
  std::shared_ptr<AppLockSession> session_;
  std::optional<AppSettings> settings_;
  std::unique_ptr<OneShotTimer> inactiveTimer_;
  std::unique_ptr<OneShotTimer> awayTimer_;
  std::unique_ptr<OneShotTimer> uncoverTimer_;
  std::unique_ptr<OneShotTimer> idleTimer_;
  std::optional<int64_t> awayAtMs_;
  std::optional<int64_t> heldAwayAtMs_;
  std::shared_ptr<int> protectedViews_ = std::make_shared<int>(0);
  bool lockedInFront_ = false;
  int64_t inputAtMs_ = 0;  // steady time of the last key or pointer input
  std::unique_ptr<QObject> connections_;
  std::unique_ptr<InputWatch> input_;
  std::unique_ptr<ScreenLockEvents> screenLock_;
};

// The session as the app lock sees it. It is wired to the session notifier by the app's set-up; without
// that, reading it fails.
extern const Provider<std::shared_ptr<AppLockSession>> appLockSessionProvider;
// The application's timers, lifecycle, hold and input; the entry point adds the host's channels and the
// library's cache hooks.
extern const Provider<AppLockEnvironment> appLockEnvironmentProvider;
extern const NotifierProvider<AppLockController> appLockProvider;

// Holds one holdOpen claim while it exists (the recovery-phrase and hidden-items views).
class RecentsProtected {
 public:
  explicit RecentsProtected(AppLockController& controller) : release_(controller.holdOpen()) {}
  ~RecentsProtected() { release_(); }
  RecentsProtected(const RecentsProtected&) = delete;
  RecentsProtected& operator=(const RecentsProtected&) = delete;

 private:
  std::function<void()> release_;
};

// The settings screen's choices of the time-out, in seconds, and their labels.
inline constexpr int64_t kAppLockTimeoutChoices[] = {0, 60, 300, 900};
std::string appLockTimeoutLabel(int64_t seconds);

}  // namespace ombrel
