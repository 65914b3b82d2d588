/*
 * Mirrors the session provider into plain fields that the shell and the splash read, and passes
 * their requests back to the providers. Session updates go through follow(), which copies state,
 * loading and error together before it emits changed(). The settings and onboarding listeners emit
 * only when their flag differs. Unlocking, signing out and locking run as coroutines that own
 * their log and callbacks.
 */
#include "core/shell/session_shell.h"

#include <QPointer>

#include "core/app_lock/app_lock.h"
#include "core/providers/core_providers.h"
#include "core/secrets/secrets_store.h"
#include "core/session/session_notifier.h"
#include "core/settings/app_settings.h"
#include "core_storage/src/common/store_errors.h"

namespace ombrel {

const Provider<bool> onboardingUnderwayProvider("onboardingUnderwayProvider", [](Ref&) { return false; });

SessionShell::SessionShell(ProviderContainer& container) : container_(container) {
  session_ = container_.listen(sessionProvider, [this](const AsyncValue<SessionState>&) { follow(); });
  settings_ = container_.listen(
      appSettingsProvider,
      [this](const AsyncValue<AppSettings>& settings) {
        const bool on = settings.value() && settings.value()->appLockEnabled;
        if (on == appLockEnabled_) return;
        appLockEnabled_ = on;
        Q_EMIT changed();
      },
      true);
  onboarding_ = container_.listen(
      onboardingUnderwayProvider,
      [this](bool underway) {
        if (underway == onboardingModeSet_) return;
        onboardingModeSet_ = underway;
        Q_EMIT changed();
      },
      true);
  // The session listener is registered without the extra flag the other two pass, so this call
  // fills the fields from the current value.
  follow();
}

void SessionShell::follow() {
  const AsyncValue<SessionState>& value = container_.read(sessionProvider);
  state_ = value.value() ? std::optional(kindOf(*value.value())) : std::nullopt;
  loading_ = value.isLoading();
  error_ = value.error();
  // The retry mark lasts only as long as the loading it belongs to.
  if (!loading_) retrying_ = false;
  Q_EMIT changed();
}

std::optional<std::string> SessionShell::errorText() const {
  if (!error_) return std::nullopt;
  return storage::knownErrorMessage(error_);
}

StartFailure SessionShell::startFailure() const {
  if (!error_) return StartFailure::other;
  try {
    // Rethrowing is how the type of a stored exception is found; any other type falls through to
    // `other`.
    std::rethrow_exception(error_);
  } catch (const KeychainUnavailable& keyring) {
    return keyring.locked() ? StartFailure::keyringLocked : StartFailure::keyringMissing;
  } catch (...) {
  }
  return StartFailure::other;
}

void SessionShell::unlockKeyring() {
  if (unlocking_) return;
  unlocking_ = true;
  Q_EMIT changed();
  // The lambda captures nothing: parameters are kept in the coroutine's frame, while captures
  // would be gone with the temporary lambda at the first suspension.
  [](QPointer<SessionShell> self, QCoro::Task<> unlocking, ScopedLog log) -> QCoro::Task<> {
    try {
      co_await std::move(unlocking);
    } catch (...) {
      // The start-up that follows says how the keyring is now.
      log.w("the keyring was not unlocked", std::current_exception());
    }
    // The shell may have been destroyed while the prompt was open.
    if (!self) co_return;
    self->unlocking_ = false;
    self->retry();
  }(this, container_.read(secretsProvider)->unlockKeyring(), log_);
}

void SessionShell::retry() {
  // Read before follow() replaces error_, and set before the invalidation, so that listeners
  // already see the loading as a retry.
  retrying_ = static_cast<bool>(error_);
  container_.invalidate(sessionProvider);
  follow();
}

void SessionShell::signOut(bool discardUnsent, std::function<void(SignOutOutcome)> done) {
  [](QCoro::Task<> running, ScopedLog log, std::function<void(SignOutOutcome)> done) -> QCoro::Task<> {
    SignOutOutcome outcome;
    try {
      co_await std::move(running);
    } catch (const UnsentWork& unsent) {
      outcome.unsent = std::make_pair(unsent.operations(), unsent.uploads());
    } catch (...) {
      log.w("signing out failed", std::current_exception());
      outcome.failure = storage::errorMessage(std::current_exception(), "forget this device");
    }
    // Called after success, refusal and failure alike, even when the shell is gone by then, so
    // `done` must guard what it captures.
    if (done) done(std::move(outcome));
  }(container_.notifier(sessionProvider).signOut(discardUnsent), log_, std::move(done));
}

// The mark from markLockedByHand is spent here: a second lock without a new mark goes straight to
// the session notifier.
void SessionShell::lockKeepingStoredKey() {
  // A lock by hand goes through the app lock, which notes that it happened in front of the user.
  if (std::exchange(byHand_, false)) {
    run(container_.notifier(appLockProvider).lockByUser(), "locking failed");
  } else {
    run(container_.notifier(sessionProvider).lock(true), "locking failed");
  }
}

void SessionShell::run(QCoro::Task<> task, std::string failure) {
  [](QCoro::Task<> running, ScopedLog log, std::string failure) -> QCoro::Task<> {
    try {
      co_await std::move(running);
    } catch (...) {
      log.w(failure, std::current_exception());
    }
  }(std::move(task), log_, std::move(failure));
}

}  // namespace ombrel
