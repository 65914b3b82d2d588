/*
 * Connects the screens' services to a real device and records what they ask for in plain vectors a
 * test can read. The callbacks hold the rig's address, so the rig has to stay in place and outlive
 * the screens using them.
 */
#include "features/onboarding/screens/tests/onboarding_rig.h"

namespace ombrel::testing {

OnboardingRig::OnboardingRig() = default;

OnboardingServices OnboardingRig::services() {
  OnboardingServices services;
  services.container = &device.container();
  services.go = [this](const std::string& location) { went.push_back(location); };
  // The prefix tells a push from a go to the same location.
  services.push = [this](const std::string& location) { went.push_back("push " + location); };
  services.toast = [this](const std::string& message, std::optional<ToastAction> action, ToastKind kind) {
    toasts.push_back({message, std::move(action), kind});
  };
  services.copySecret = [this](std::string text) -> QCoro::Task<ChannelReply> {
    copied.push_back(text);
    co_return copyReply;
  };
  services.deviceOwner = owner;
  services.checkRandom = [this](uint32_t bound) { return checkRandom(bound); };
  // One-shot: a set flag gives true once, then false until a test sets it again.
  services.takeLockedInFront = [this] { return std::exchange(lockedInFront, false); };
  services.storeClock = storeClock;
  return services;
}

void OnboardingRig::startFlow(OnboardingMode mode, const HomeStore& home) {
  device.start();
  draft().clear();
  draft().setMode(mode);
  draft().setStore(home, std::nullopt);
}

std::string createLibrary(Device& device, const HomeStore& home, const std::string& passphrase) {
  device.start();
  return await(device.session().create(home, passphrase));
}

}  // namespace ombrel::testing
