#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/container/provider_container.h"
#include "core/log/log.h"
#include "core/shell/shell_session.h"

namespace ombrel {

// Whether an onboarding flow is under way (its draft has a mode): while it is, an unlocked session stays
// on the onboarding pages. Nothing runs one until a feature supplies it.
extern const Provider<bool> onboardingUnderwayProvider;

// The shell's and the splash's view of the session notifier: its state, how its start-up goes, and
// the retry, sign-out and locks they ask for.
class SessionShell final : public ShellSession {
 public:
  explicit SessionShell(ProviderContainer& container);

  std::optional<SessionStateKind> session() const override { return state_; }
  bool onboardingModeSet() const override { return onboardingModeSet_; }
  bool loading() const override { return loading_; }
  bool retrying() const override { return retrying_; }
  bool hasError() const override { return static_cast<bool>(error_); }
  // The start-up error's sentence, when it has one of its own.
  std::optional<std::string> errorText() const override;
  StartFailure startFailure() const override;
  void unlockKeyring() override;
  bool unlockingKeyring() const override { return unlocking_; }
  void retry() override;
  void signOut(bool discardUnsent, std::function<void(SignOutOutcome)> done) override;
  bool appLockEnabled() const override { return appLockEnabled_; }
  void markLockedByHand() override { byHand_ = true; }
  void lockKeepingStoredKey() override;

 private:
  void follow();
  void run(QCoro::Task<> task, std::string failure);

  ProviderContainer& container_;
  ScopedLog log_{"session"};
  Subscription session_;
  Subscription settings_;
  Subscription onboarding_;
  std::optional<SessionStateKind> state_;
  bool loading_ = true;
  bool retrying_ = false;
  bool byHand_ = false;
  bool appLockEnabled_ = false;
  bool onboardingModeSet_ = false;
  bool unlocking_ = false;
  std::exception_ptr error_;
};

}  // namespace ombrel
