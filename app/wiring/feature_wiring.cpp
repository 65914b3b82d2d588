#include "app/wiring/feature_wiring.h"

#include "features/onboarding/screens/onboarding_wiring.h"
#include "features/upload/screens/upload_screen_wiring.h"

namespace ombrel {

FeatureWiring::FeatureWiring(ProviderContainer& container, ChannelRegistry* channels)
    : uploads_(std::make_unique<UploadScreenWiring>(container)) {
  wireOnboardingScreens(container, channels);
}

FeatureWiring::~FeatureWiring() = default;

}  // namespace ombrel
