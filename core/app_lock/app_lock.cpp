/*
 * Turns what happens around the window into two outcomes: a cover flag that hides the contents and
 * a call to the session's lock. The build step connects the lifecycle, panel holds, screen-lock
 * calls, input, settings and session to handlers that share a few time stamps and one-shot timers.
 * Leaving the front goes through onLifecycle and away to a timed lock, and coming back goes
 * through onResume, which measures the absence again. Idleness in front is measured separately,
 * from the last input on the steady clock. Timed and host-requested locks run detached through
 * launch, so they may outlive the timer that began them.
 */
#include "core/app_lock/app_lock.h"

#include <QCoreApplication>
#include <QEvent>
#include <algorithm>

#include "core/app_lock/screen_lock_events.h"
#include "core/settings/app_settings.h"

namespace ombrel {

using std::chrono::milliseconds;
using std::chrono::seconds;

namespace {

// An inactive spell shorter than this does not count as being away. The away stamp is taken when
// the grace ends, so with a 60 s time-out a window that just stays inactive locks after 63 s.
constexpr milliseconds kInactiveGrace{3000};
// Added to the idle limit while a system panel is open: a 60 s limit becomes 360 s without input.
constexpr milliseconds kHoldGrace{300'000};
constexpr milliseconds kUncoverWhileLocked{200};

// Inactive is left out on purpose of the callers: it gets the grace period and no cover, while
// these states cover the window at once.
bool isAway(AppLifecycleState state) {
  return state == AppLifecycleState::hidden || state == AppLifecycleState::paused ||
         state == AppLifecycleState::detached;
}

// Hooks may be left empty, and calling an empty std::function throws.
void call(const std::function<void()>& hook) {
  if (hook) hook();
}

}  // namespace

// Input only moves the stopwatch: no timer is touched per event, and nothing is swallowed.
class AppLockController::InputWatch : public QObject {
 public:
  explicit InputWatch(std::function<void()> onInput) : onInput_(std::move(onInput)) {}

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseMove:
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::Wheel:
      case QEvent::TouchBegin:
      case QEvent::TouchUpdate:
      case QEvent::TabletPress:
      case QEvent::TabletMove:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
        onInput_();
        break;
      default:
        break;
    }
    return false;
  }

 private:
  std::function<void()> onInput_;
};

AppLockController::AppLockController() = default;

AppLockController::~AppLockController() {
  dispose();
}

bool AppLockController::build(Ref& ref) {
  env_ = ref.watch(appLockEnvironmentProvider);
  if (!env_.timers) env_.timers = &UiTimers::system();
  session_ = ref.watch(appLockSessionProvider);
  // The context object of the signal connections below: destroying it cuts them all, so no handler
  // runs on a disposed controller.
  connections_ = std::make_unique<QObject>();
  resetInput();

  // 1-2: the lifecycle and the holds of system panels.
  if (env_.lifecycle) {
    QObject::connect(env_.lifecycle, &AppLifecycle::changed, connections_.get(),
                     [this](AppLifecycleState state) { onLifecycle(state); });
  }
  if (env_.hold) {
    QObject::connect(env_.hold, &ForegroundHold::countChanged, connections_.get(),
                     [this](int count) { onHoldChanged(count); });
  }
  // 3: the host's screen-lock calls.
  if (env_.channels) {
    screenLock_ = std::make_unique<ScreenLockEvents>(*env_.channels);
    screenLock_->listen([this](const std::string& reason) { launch(lockNow(reason)); });
  }
  // 4: every pointer and key event of the window.
  if (env_.inputSource) {
    input_ = std::make_unique<InputWatch>([this] { resetInput(); });
    env_.inputSource->installEventFilter(input_.get());
  }
  // 5.
  ref.onDispose([this] { dispose(); });
  // 6: the settings, as soon as they are there.
  ref.listen(
      appSettingsProvider,
      [this](const AsyncValue<AppSettings>& value) {
        // A loading or failed value keeps the last known settings. New ones can move the idle
        // deadline or switch the lock off, so the timer is set anew.
        if (value.hasData()) {
          settings_ = value.value();
          armIdle();
        }
      },
      true);
  // 7 and 9: the session.
  QObject::connect(session_.get(), &AppLockSession::stateChanged, connections_.get(),
                   [this](std::optional<SessionStateKind> previous, std::optional<SessionStateKind> next) {
                     onSession(previous, next);
                   });
  // 8.
  call(env_.caches.scheduleSweeps);
  // The session may have reached its state before the signal was connected, so the present state
  // is passed on once by hand.
  followSweeps(sessionState());
  return false;
}

// Runs both from the container's dispose hook and from the destructor, so every step must bear a
// second call. The timers go too, as their callbacks hold this controller's address.
void AppLockController::dispose() {
  connections_.reset();
  if (screenLock_) screenLock_->stop();
  screenLock_.reset();
  input_.reset();  // its destruction removes the event filter
  inactiveTimer_.reset();
  awayTimer_.reset();
  uncoverTimer_.reset();
  idleTimer_.reset();
}

// Until settings have arrived the lock counts as off.
bool AppLockController::lockOn() const {
  return settings_ && settings_->appLockEnabled;
}

std::optional<SessionStateKind> AppLockController::sessionState() const {
  return session_ ? session_->state() : std::nullopt;
}

std::optional<AppLifecycleState> AppLockController::lifecycleState() const {
  return env_.lifecycle ? env_.lifecycle->state() : std::nullopt;
}

milliseconds AppLockController::timeout() const {
  return seconds(settings_ ? std::max<int64_t>(0, settings_->appLockTimeoutSeconds) : 60);
}

// Never under a minute: with the time-out at 0 the app would otherwise lock under the person's
// hands.
milliseconds AppLockController::idleLimit() const {
  return std::max(timeout(), milliseconds(seconds(60)));
}

// At least five minutes for an absence behind a system panel: a time-out of 60 s gives 300 s, one
// of 900 s stays 900 s.
milliseconds AppLockController::panelLimit() const {
  return timeout() <= seconds(300) ? milliseconds(seconds(300)) : timeout();
}

QCoro::Task<> AppLockController::lock() {
  if (!unlocked()) co_return;
  auto session = session_;
  co_await session->lockKeepingStoredKey();
}

// The lambda captures nothing: the task is a parameter, which the coroutine's frame owns, while
// captures would die with the lambda at the end of the statement. Nobody awaits the result, so a
// failure is logged here, through a static log that does not need the controller.
void AppLockController::launch(QCoro::Task<> task) {
  // The lock runs on after the timer or call that started it is gone.
  [](QCoro::Task<> running) -> QCoro::Task<> {
    try {
      co_await std::move(running);
    } catch (...) {
      static const ScopedLog log("lock");
      log.w("locking failed", std::current_exception());
    }
  }(std::move(task));
}

QCoro::Task<> AppLockController::lockNow(std::string reason) {
  if (!lockOn()) co_return;
  inactiveTimer_.reset();
  awayTimer_.reset();
  if (!unlocked()) co_return;
  log_.i("locking at once: " + reason);
  // Set before locking, because the session is already Locked before its first wait and the unlock
  // screen may ask for the flag then.
  if (lifecycleState() == AppLifecycleState::resumed) lockedInFront_ = true;
  co_await lock();
}

QCoro::Task<> AppLockController::lockByUser() {
  if (!lockOn()) co_return;
  lockedInFront_ = true;
  co_await lock();
}

QCoro::Task<> AppLockController::lockAfterIdle() {
  if (!lockOn() || !unlocked()) co_return;
  log_.i("locking after " + std::to_string(idleLimit().count() / 1000) + " s without input");
  lockedInFront_ = true;
  co_await lock();
}

QCoro::Task<> AppLockController::lockAfterTimeout() {
  if (!unlocked()) co_return;
  log_.i("locking after the timeout");
  co_await lock();
}

bool AppLockController::takeLockedInFront() {
  return std::exchange(lockedInFront_, false);
}

// The count is shared, so a release may run after the controller is gone. The released flag is
// shared as well: copies of the returned function count down once between them.
std::function<void()> AppLockController::holdOpen() {
  ++*protectedViews_;
  auto released = std::make_shared<bool>(false);
  return [count = protectedViews_, released] {
    if (std::exchange(*released, true)) return;
    --*count;
  };
}

void AppLockController::setCover(bool covered) {
  if (!hasState() || state() != covered) setState(covered);
}

// Input does not restart this timer, so it may fire early and onIdle checks again. With a 60 s
// limit and input 20 s after arming, it fires at 60 s, finds 40 s elapsed and arms for the
// remaining 20 s.
void AppLockController::armIdle() {
  idleTimer_.reset();
  if (!lockOn() || lifecycleState() != AppLifecycleState::resumed || !unlocked()) return;
  const int64_t left = std::max<int64_t>(0, idleLimit().count() - sinceInputMs());
  idleTimer_ = env_.timers->start(milliseconds(left), [this] { onIdle(); });
}

void AppLockController::onIdle() {
  idleTimer_.reset();
  const int64_t elapsed = sinceInputMs();
  if (holdActive()) {
    const int64_t limit = (idleLimit() + kHoldGrace).count();
    if (elapsed < limit) {
      idleTimer_ = env_.timers->start(milliseconds(limit - elapsed), [this] { onIdle(); });
      return;
    }
  } else if (elapsed < idleLimit().count()) {
    armIdle();
    return;
  }
  launch(lockAfterIdle());
}

// The order matters: a lock that is off clears all stamps, so none is measured later, and an open
// hold returns before any cover or away timer is set.
void AppLockController::onLifecycle(AppLifecycleState state) {
  if (state != AppLifecycleState::resumed) idleTimer_.reset();
  if (!lockOn()) {
    inactiveTimer_.reset();
    awayTimer_.reset();
    awayAtMs_.reset();
    heldAwayAtMs_.reset();
    if (hasState() && this->state()) setCover(false);
    return;
  }
  if (holdActive()) {
    // A system panel took the focus: no cover and no timers while it is open.
    if (isAway(state) && !heldAwayAtMs_) heldAwayAtMs_ = env_.timers->nowMs();
    return;
  }
  // The first event after a hold judges the absence behind the panel, once. With a 60 s time-out,
  // 200 s away passes and 300 s locks; a negative span, from a clock set back, locks too.
  if (auto heldAt = std::exchange(heldAwayAtMs_, std::nullopt)) {
    const int64_t held = env_.timers->nowMs() - *heldAt;
    if (held < 0 || held >= panelLimit().count()) {
      log_.i("a panel stayed open past the lock, locking");
      launch(lockAfterTimeout());
    }
  }
  if (isAway(state)) {
    // An uncover still pending from a brief return would otherwise lift the cover while the app is
    // out of view.
    uncoverTimer_.reset();
    setCover(true);
  }
  switch (state) {
    case AppLifecycleState::resumed:
      onResume();
      break;
    case AppLifecycleState::inactive:
      // A repeated inactive event must not restart the grace.
      if (!inactiveTimer_) {
        inactiveTimer_ = env_.timers->start(kInactiveGrace, [this] {
          inactiveTimer_.reset();
          away();
        });
      }
      break;
    default:
      inactiveTimer_.reset();
      away();
      break;
  }
}

// Hidden is often followed by paused, so the first stamp and the running timer are kept: hidden at
// 0 s and paused at 40 s still lock at 60 s.
void AppLockController::away() {
  if (!awayAtMs_) awayAtMs_ = env_.timers->nowMs();
  if (awayTimer_) return;
  const milliseconds limit = timeout();
  if (limit.count() != 0) {
    log_.i("away, the lock engages in " + std::to_string(limit.count() / 1000) + " s");
    awayTimer_ = env_.timers->start(limit, [this] {
      awayTimer_.reset();
      launch(lockAfterTimeout());
    });
  } else {
    launch(lockAfterTimeout());
  }
}

void AppLockController::onResume() {
  call(env_.caches.runDueSweeps);
  auto awayAt = std::exchange(awayAtMs_, std::nullopt);
  inactiveTimer_.reset();
  awayTimer_.reset();
  // Must come before the uncover delay is chosen: launch runs the lock up to its first wait, when
  // the session is already Locked, so unlocked() below is false and the cover stays 200 ms longer.
  if (awayAt) {
    const int64_t gone = env_.timers->nowMs() - *awayAt;
    // A clock set back counts as too long; this also catches away timers that did not fire in sleep.
    if (gone < 0 || gone >= timeout().count()) launch(lockAfterTimeout());
  }
  uncoverTimer_.reset();
  // Under a lock the router changes to the unlock screen beneath the cover first.
  const milliseconds delay = unlocked() ? milliseconds(0) : kUncoverWhileLocked;
  uncoverTimer_ = env_.timers->start(delay, [this] {
    uncoverTimer_.reset();
    setCover(false);
  });
  // Coming back counts as input; otherwise 50 s away would leave only 10 s of a 60 s idle limit.
  resetInput();
  armIdle();
}

// Lifecycle changes were held back while a panel was open, so the current state is replayed when
// the last hold ends. In front, this also restarts the idle time.
void AppLockController::onHoldChanged(int count) {
  if (count >= 1) return;
  if (auto state = lifecycleState()) onLifecycle(*state);
}

// Only crossings into or out of Unlocked matter here, and no state counts as not unlocked: the
// first unlock starts the idle time.
void AppLockController::onSession(std::optional<SessionStateKind> previous,
                                  std::optional<SessionStateKind> next) {
  if (previous == SessionStateKind::Unlocked && next != SessionStateKind::Unlocked) {
    call(env_.caches.clearDecodedImages);
  } else if (previous != SessionStateKind::Unlocked && next == SessionStateKind::Unlocked) {
    resetInput();
    armIdle();
  }
  followSweeps(next);
}

void AppLockController::followSweeps(std::optional<SessionStateKind> state) {
  if (state == SessionStateKind::Locked) {
    call(env_.caches.sweepWhileLocked);
  } else if (state == SessionStateKind::Unlocked) {
    call(env_.caches.unlocked);
  }
}

// Seconds are cut to whole minutes: 300 gives "5 minutes".
std::string appLockTimeoutLabel(int64_t seconds) {
  if (seconds == 0) return "Immediately";
  if (seconds == 60) return "1 minute";
  return std::to_string(seconds / 60) + " minutes";
}

const Provider<std::shared_ptr<AppLockSession>> appLockSessionProvider(
    "appLockSessionProvider",
    [](Ref&) -> std::shared_ptr<AppLockSession> {
      throw StateError("appLockSessionProvider is wired to the session by the app's set-up");
    },
    Lifetime::keep);

const Provider<AppLockEnvironment> appLockEnvironmentProvider(
    "appLockEnvironmentProvider",
    [](Ref&) {
      AppLockEnvironment env;
      env.timers = &UiTimers::system();
      env.lifecycle = &AppLifecycle::application();
      env.hold = &ForegroundHold::instance();
      // Null until the application object exists, and build then installs no input watch, so the
      // first read must come after its construction.
      env.inputSource = QCoreApplication::instance();
      return env;
    },
    Lifetime::keep);

const NotifierProvider<AppLockController> appLockProvider("appLockProvider", Lifetime::keep);

}  // namespace ombrel
