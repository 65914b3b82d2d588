/*
 * Mirrors the gate's expiry time into the properties the page binds to, and runs the two ways to
 * unlock. follow() turns each new time into open_ and a timer for its end; onLifecycle() covers
 * the page and asks the owner again after a lifecycle close. Device check and passphrase check
 * share busy_, so one does not start while the other runs. Each coroutine holds a weak reference
 * to alive_ and looks at it after waiting, before it touches members again.
 */
#include "features/hidden/screens/hidden_screen_model.h"

#include "core/log/log.h"
#include "core/ui/toast_state.h"

namespace ombrel::hidden {

namespace {

const ScopedLog kHiddenLog("hidden");

}  // namespace

HiddenScreenModel::HiddenScreenModel(ProviderContainer& container, AskPassphrase askPassphrase,
                                     QObject* parent)
    : QObject(parent), container_(container), askPassphrase_(std::move(askPassphrase)) {
  // The same parts the gate reads, so both measure the window on one clock.
  parts_ = container_.read(hiddenGatePartsProvider);
  if (!parts_.timers) parts_.timers = &UiTimers::system();
  if (!parts_.lifecycle) parts_.lifecycle = &AppLifecycle::application();
  gate_ = container_.listen(
      hiddenGateProvider, [this](const std::optional<int64_t>& until) { follow(until); }, true);
}

HiddenScreenModel::~HiddenScreenModel() {
  // First of all, so that a coroutine or timer callback still pending finds the model expired.
  alive_.reset();
  tick_.reset();
  listening_.reset();
  gate_.close();
}

QString HiddenScreenModel::lockedText() const {
  return offerDeviceAuth_
             ? QStringLiteral("Confirm it is you to open Hidden for %1 minutes.").arg(kHiddenOpenMinutes)
             : QStringLiteral("Enter the passphrase to open Hidden for %1 minutes.").arg(kHiddenOpenMinutes);
}

void HiddenScreenModel::follow(const std::optional<int64_t>& until) {
  // The old timer belongs to the previous expiry time and must not outlive it.
  tick_.reset();
  const int64_t now = parts_.timers->nowMs();
  open_ = until && now < *until;
  if (open_) {
    // The page turns to its locked view by itself when the window ends.
    std::weak_ptr<bool> alive = alive_;
    // With now at 1,000 and the end at 301,000 the timer runs 300,000 ms. It then reads the gate
    // afresh, so a time that has moved on starts another timer instead of locking.
    tick_ = parts_.timers->start(std::chrono::milliseconds(*until - now), [this, alive] {
      if (alive.expired()) return;
      follow(container_.read(hiddenGateProvider));
    });
  }
  Q_EMIT changed();
}

void HiddenScreenModel::shown() {
  if (!listening_) {
    listening_ = std::make_unique<QObject>();
    QObject::connect(parts_.lifecycle, &AppLifecycle::changed, listening_.get(),
                     [this](AppLifecycleState state) { onLifecycle(state); });
  }
  auto now = parts_.lifecycle->state();
  // An unknown state counts as in front, so the page is not covered then.
  covered_ = now && *now != AppLifecycleState::resumed;
  Q_EMIT changed();
  (void)tryDeviceAuth();
}

void HiddenScreenModel::onLifecycle(AppLifecycleState state) {
  const bool cover = state != AppLifecycleState::resumed;
  if (cover != covered_) {
    covered_ = cover;
    Q_EMIT changed();
  }
  if (covered_) return;
  auto& gate = container_.notifier(hiddenGateProvider);
  // Only a close by the lifecycle leads to a new prompt; a window that simply ran out waits for
  // the person to press.
  if (!gate.consumeClosedByLifecycle()) return;
  if (!gate.isOpen()) (void)tryDeviceAuth();
}

QCoro::Task<> HiddenScreenModel::tryDeviceAuth() {
  if (busy_) co_return;
  std::weak_ptr<bool> alive = alive_;
  // Set before the first co_await, so a second press during the prompt returns at once.
  busy_ = true;
  Q_EMIT changed();
  try {
    auto result = co_await container_.notifier(hiddenGateProvider).unlockWithDeviceAuth();
    if (alive.expired()) co_return;
    // Nothing sets this back to true: the passphrase stays the only offer for as long as this
    // model lives. A declined prompt leaves it alone.
    if (leavesOnlyThePassphrase(result)) offerDeviceAuth_ = false;
  } catch (...) {
    kHiddenLog.w("device owner check failed", std::current_exception());
  }
  if (alive.expired()) co_return;
  busy_ = false;
  Q_EMIT changed();
}

QCoro::Task<> HiddenScreenModel::askForPassphrase() {
  if (busy_) co_return;
  if (!askPassphrase_) {
    Q_EMIT passphraseRequested(QStringLiteral("Show hidden items"),
                               QStringLiteral("Confirm the library passphrase."), QStringLiteral("Show"));
    co_return;
  }
  std::weak_ptr<bool> alive = alive_;
  auto ask = askPassphrase_;
  auto passphrase = co_await ask("Show hidden items", "Confirm the library passphrase.", "Show");
  if (!passphrase || alive.expired()) co_return;
  co_await checkPassphrase(*passphrase);
}

QCoro::Task<> HiddenScreenModel::checkPassphrase(std::string passphrase) {
  if (busy_) co_return;
  std::weak_ptr<bool> alive = alive_;
  busy_ = true;
  Q_EMIT changed();
  try {
    co_await container_.notifier(hiddenGateProvider).unlockWithPassphrase(std::move(passphrase));
  } catch (...) {
    // Log and toast use no member, so the failure is still reported when the model has gone
    // meanwhile.
    auto error = std::current_exception();
    kHiddenLog.w("passphrase check failed", error);
    showToast(storage::errorMessage(error, "check the passphrase"), std::nullopt, ToastKind::error);
  }
  if (alive.expired()) co_return;
  busy_ = false;
  Q_EMIT changed();
}

}  // namespace ombrel::hidden
