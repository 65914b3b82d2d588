/*
 * Starts onboarding afresh: either choice empties the draft, records whether a library is created
 * or joined, and goes on to the storage screen.
 */
#include "features/onboarding/screens/welcome_model.h"

#include "features/onboarding/flow/onboarding_draft.h"

namespace ombrel {
namespace {

void start(const OnboardingServices& services, OnboardingMode mode) {
  auto& draft = services.container->notifier(onboardingDraftProvider);
  // Clearing comes first, so that it cannot undo the mode set next.
  draft.clear();
  draft.setMode(mode);
  services.go("/onboarding/storage");
}

}  // namespace

WelcomeModel::WelcomeModel(OnboardingServices services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {}

void WelcomeModel::createNew() {
  start(services_, OnboardingMode::create);
}

void WelcomeModel::joinExisting() {
  start(services_, OnboardingMode::join);
}

}  // namespace ombrel
