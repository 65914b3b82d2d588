#pragma once

// The gate in front of hidden items: open for five minutes after the device owner confirmed it is them or
// the library passphrase was checked; closed at once when the window is minimised or hidden, after 3 s of
// the app being inactive, and whenever the library is locked or opened again.

#include <qcoro/qcorotask.h>

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/async/ui_timers.h"
#include "core/container/provider_container.h"
#include "core/startup/app_lifecycle.h"
#include "core_storage/src/common/store_errors.h"

namespace ombrel::hidden {

// The session was locked or signed out before the passphrase could be checked.
class HiddenSessionLocked : public std::runtime_error, public storage::ClassifiedError {
 public:
  HiddenSessionLocked() : std::runtime_error("locked") {}
  storage::KnownError knownError() const override { return {storage::KnownErrorKind::sessionChanged, {}}; }
};

inline constexpr int64_t kHiddenOpenMs = 300'000;
inline constexpr int64_t kHiddenInactiveCloseMs = 3'000;
inline constexpr int kHiddenOpenMinutes = 5;

// How the device-owner path ended. The one declared last turns the locked page to the passphrase alone: a
// desktop that cannot check its owner at all must not keep offering an "Unlock" that does nothing.
enum class HiddenGateResult { opened, biometricsDeclined, biometricsUnavailable };
std::string toString(HiddenGateResult result);
inline bool leavesOnlyThePassphrase(HiddenGateResult result) {
  return result == HiddenGateResult::biometricsUnavailable;
}

struct HiddenGateParts {
  UiTimers* timers = nullptr;         // the system's when none
  AppLifecycle* lifecycle = nullptr;  // the application's when none
  // Checks the library passphrase against the key bundle; throws when it is wrong or the session locked.
  std::function<QCoro::Task<>(std::string passphrase)> checkPassphrase;
  // Whether the gate follows the session (closing when the library is locked or opened again).
  bool followSession = true;
};
extern const Provider<HiddenGateParts> hiddenGatePartsProvider;

// The value: until when hidden items are open (epoch ms), or none.
class HiddenGateNotifier : public Notifier<std::optional<int64_t>> {
 public:
  std::optional<int64_t> build(Ref& ref) override;

  void unlock();
  bool isOpen() const;
  bool consumeClosedByLifecycle();
  QCoro::Task<HiddenGateResult> unlockWithDeviceAuth();
  QCoro::Task<> unlockWithPassphrase(std::string passphrase);

 private:
  void onLifecycle(AppLifecycleState state);
  void close();

  ProviderContainer* container_ = nullptr;
  HiddenGateParts parts_;
  std::unique_ptr<QObject> listening_;
  std::unique_ptr<OneShotTimer> closeTimer_;
  bool closedByLifecycle_ = false;
  std::optional<bool> unlocked_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

extern const NotifierProvider<HiddenGateNotifier> hiddenGateProvider;

}  // namespace ombrel::hidden
