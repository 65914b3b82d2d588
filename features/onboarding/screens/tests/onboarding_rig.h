#pragma once

// Onboarding's view objects over a real session: each device has its own folders, keychain and container;
// navigation, toasts and the concealed copy are recorded.

#include <QStringList>
#include <optional>
#include <string>
#include <vector>

#include "core/session/tests/session_fixture.h"
#include "features/onboarding/flow/onboarding_draft.h"
#include "features/onboarding/screens/onboarding_services.h"

namespace ombrel::testing {

struct ShownToast {
  std::string message;
  std::optional<ToastAction> action;
  ToastKind kind;
};

class FakeDeviceOwner : public DeviceOwnerCheck {
 public:
  QCoro::Task<bool> isSupported() override { co_return supported; }
  QCoro::Task<bool> authenticate(std::string reason) override {
    reasons.push_back(reason);
    co_return allow;
  }
  bool supported = true;
  bool allow = true;
  std::vector<std::string> reasons;
};

class OnboardingRig {
 public:
  OnboardingRig();

  Device device;
  std::vector<std::string> went;
  std::vector<ShownToast> toasts;
  std::vector<std::string> copied;
  ChannelReply copyReply = ChannelReply::success(true);
  std::shared_ptr<FakeDeviceOwner> owner = std::make_shared<FakeDeviceOwner>();
  bool lockedInFront = false;
  RandomBelow checkRandom = secureRandomBelow;
  // The clock of the stores the storage screens open; none: the system clock.
  Clock* storeClock = nullptr;

  OnboardingServices services();
  OnboardingDraftNotifier& draft() { return device.container().notifier(onboardingDraftProvider); }
  const OnboardingDraft& draftState() { return device.container().read(onboardingDraftProvider); }
  std::string lastWent() const { return went.empty() ? std::string() : went.back(); }
  // The device starts without a library and picks a store for the flow in the given mode.
  void startFlow(OnboardingMode mode, const HomeStore& home);
};

// Creates a library on the home through the session alone; gives its recovery phrase.
std::string createLibrary(Device& device, const HomeStore& home, const std::string& passphrase = kPassphrase);

}  // namespace ombrel::testing
