/*
 * Keeps one expiry time for the hidden items and compares it with the clock whenever it is asked,
 * so the gate runs out without a timer of its own. Both ways in, device owner and passphrase,
 * await their check and then end in unlock(). Lifecycle changes go through close(), which leaves a
 * mark for the page to read once, while a session change clears the time without that mark.
 */
#include "features/hidden/gate/hidden_gate.h"

#include "core/async/worker.h"
#include "core/device_key/device_key.h"
#include "core/session/session_notifier.h"
#include "core_crypto/src/library_setup.h"

namespace ombrel::hidden {

std::string toString(HiddenGateResult result) {
  switch (result) {
    case HiddenGateResult::opened:
      return "HiddenGateResult.opened";
    case HiddenGateResult::biometricsDeclined:
      return "HiddenGateResult.biometricsDeclined";
    case HiddenGateResult::biometricsUnavailable:
      return "HiddenGateResult.biometricsUnavailable";
  }
  return "HiddenGateResult.opened";
}

const Provider<HiddenGateParts> hiddenGatePartsProvider("hiddenGatePartsProvider", [](Ref& ref) {
  ProviderContainer* container = &ref.container();
  HiddenGateParts parts;
  parts.checkPassphrase = [container](std::string passphrase) -> QCoro::Task<> {
    auto value = container->read(sessionProvider);
    // Thrown inside a coroutine, so the caller meets it at its co_await and not at the call
    // itself.
    if (!value.value() || kindOf(*value.value()) != SessionStateKind::Unlocked) throw HiddenSessionLocked();
    auto bundle = std::get<Unlocked>(*value.value()).bundle;
    co_await onWorker([bundle, passphrase] {
      // Only the success matters: the keys go at once.
      auto keys = crypto::LibrarySetup().unlockWithPassphrase(*bundle, passphrase);
      (void)keys;
    });
  };
  return parts;
});

std::optional<int64_t> HiddenGateNotifier::build(Ref& ref) {
  container_ = &ref.container();
  parts_ = ref.read(hiddenGatePartsProvider);
  if (!parts_.timers) parts_.timers = &UiTimers::system();
  if (!parts_.lifecycle) parts_.lifecycle = &AppLifecycle::application();
  closeTimer_.reset();
  closedByLifecycle_ = false;
  listening_ = std::make_unique<QObject>();
  QObject::connect(parts_.lifecycle, &AppLifecycle::changed, listening_.get(),
                   [this](AppLifecycleState state) { onLifecycle(state); });
  // Both the connection and the timer hold lambdas that capture this, so neither may outlast the
  // notifier's use.
  ref.onDispose([this] {
    listening_.reset();
    closeTimer_.reset();
  });
  if (parts_.followSession) {
    // Empty means no session value seen yet: the first one is only recorded, and a later one that
    // differs from it closes the gate.
    unlocked_.reset();
    ref.listen(
        sessionProvider,
        [this](const AsyncValue<SessionState>& value) {
          const bool unlocked = value.value() && kindOf(*value.value()) == SessionStateKind::Unlocked;
          if (unlocked_ && *unlocked_ != unlocked && hasState()) setState(std::nullopt);
          unlocked_ = unlocked;
        },
        true);
  }
  return std::nullopt;
}

void HiddenGateNotifier::unlock() {
  closedByLifecycle_ = false;
  // Unlocked at 1,000 ms, the gate is open until 301,000 ms; at exactly that time isOpen() is
  // already false.
  setState(parts_.timers->nowMs() + kHiddenOpenMs);
}

bool HiddenGateNotifier::isOpen() const {
  return hasState() && state() && parts_.timers && parts_.timers->nowMs() < *state();
}

bool HiddenGateNotifier::consumeClosedByLifecycle() {
  const bool was = closedByLifecycle_;
  closedByLifecycle_ = false;
  return was;
}

void HiddenGateNotifier::close() {
  // A gate that holds no time gets no mark, so the page does not ask again for something that was
  // not open.
  if (!hasState() || !state()) return;
  setState(std::nullopt);
  closedByLifecycle_ = true;
}

void HiddenGateNotifier::onLifecycle(AppLifecycleState s) {
  switch (s) {
    case AppLifecycleState::resumed:
      closeTimer_.reset();
      break;
    case AppLifecycleState::inactive:
      // Started only when none is running: a second inactive event does not push the deadline
      // back.
      if (!closeTimer_ && hasState() && state()) {
        std::weak_ptr<bool> alive = alive_;
        closeTimer_ = parts_.timers->start(std::chrono::milliseconds(kHiddenInactiveCloseMs), [this, alive] {
          if (alive.expired()) return;
          closeTimer_.reset();
          close();
        });
      }
      break;
    case AppLifecycleState::hidden:
    case AppLifecycleState::paused:
    case AppLifecycleState::detached:
      closeTimer_.reset();
      close();
      break;
  }
}

QCoro::Task<HiddenGateResult> HiddenGateNotifier::unlockWithDeviceAuth() {
  // An open gate is left as it is: nobody is asked and the five minutes do not start anew.
  if (isOpen()) co_return HiddenGateResult::opened;
  // Taken before the first co_await, since the notifier may be gone by the time the prompt is
  // answered.
  std::weak_ptr<bool> alive = alive_;
  auto authenticator = container_->read(biometricAuthenticatorProvider);
  if (!co_await authenticator->isSupported()) co_return HiddenGateResult::biometricsUnavailable;
  if (!co_await authenticator->authenticate("Show hidden items"))
    co_return HiddenGateResult::biometricsDeclined;
  if (!alive.expired()) unlock();
  co_return HiddenGateResult::opened;
}

QCoro::Task<> HiddenGateNotifier::unlockWithPassphrase(std::string passphrase) {
  std::weak_ptr<bool> alive = alive_;
  // A lambda coroutine reads its captures from the closure, so this copy keeps them alive until
  // the check has finished.
  auto check = parts_.checkPassphrase;
  if (!check) throw HiddenSessionLocked();
  co_await check(std::move(passphrase));
  if (!alive.expired()) unlock();
}

const NotifierProvider<HiddenGateNotifier> hiddenGateProvider("hiddenGateProvider");

}  // namespace ombrel::hidden
