#pragma once

// What the onboarding screens' view objects work with: the container (session and draft), the router's
// two ways of navigating, toasts, the concealed copy and the device-owner check. The app fills it from
// the live router and host; tests give their own.

#include <qcoro/qcorotask.h>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/channel/channel_reply.h"
#include "core/container/provider_container.h"
#include "core/home_store/home_store.h"
#include "core/ui/toast_state.h"
#include "core_base/src/clock.h"
#include "features/onboarding/flow/recovery_check.h"
#include "features/stores/signin/store_sign_in.h"

namespace ombrel {

// The device owner's own check before the stored key is used ("Unlock with this Mac" on a Mac). No
// desktop service here can be relied on, so the app's check is never supported.
class DeviceOwnerCheck {
 public:
  virtual ~DeviceOwnerCheck() = default;
  virtual QCoro::Task<bool> isSupported() = 0;
  // False for a refusal, a cancel or a failing prompt.
  virtual QCoro::Task<bool> authenticate(std::string reason) = 0;
};

class NoDeviceOwnerCheck final : public DeviceOwnerCheck {
 public:
  QCoro::Task<bool> isSupported() override { co_return false; }
  QCoro::Task<bool> authenticate(std::string) override { co_return false; }
};

struct OnboardingServices {
  ProviderContainer* container = nullptr;
  // Replaces the page stack with the location's pages.
  std::function<void(const std::string&)> go;
  // Puts the location's page on top.
  std::function<void(const std::string&)> push;
  std::function<void(const std::string& message, std::optional<ToastAction> action, ToastKind kind)> toast;
  // The host's concealed copy ("copySecret" of the hand-off channel), answered as the channel answers.
  std::function<QCoro::Task<ChannelReply>(std::string text)> copySecret;
  std::shared_ptr<DeviceOwnerCheck> deviceOwner = std::make_shared<NoDeviceOwnerCheck>();
  // Whether the last lock happened while the person was at the app; reading clears it.
  std::function<bool()> takeLockedInFront = [] { return false; };
  // Draws the words the recovery check asks for.
  RandomBelow checkRandom = secureRandomBelow;
  // Whether the app is in front now.
  std::function<bool()> inForeground = [] { return true; };
  // Opens a page in the desktop's browser; true when one took it.
  std::function<QCoro::Task<bool>(std::string address)> openUrl;
  // The browser sign-in to a cloud provider; none: every sign-in reports that no browser opened.
  std::function<QCoro::Task<SignedIn>(CloudProvider, storage::AbortSignal)> signIn;
  // The clock of the stores the storage screens open for their checks; none: the system clock.
  Clock* storeClock = nullptr;
  // Opens a store of a kind and configuration (blocking; called on a worker).
  std::function<std::shared_ptr<storage::ObjectStore>(StoreKind, const Json&, RefreshTokenCallback)>
      openStore = [](StoreKind kind, const Json& config, RefreshTokenCallback onRefreshToken) {
        return ombrel::openStore(kind, config, std::move(onRefreshToken));
      };
};

}  // namespace ombrel
