#include "app/wiring/feature_wiring.h"

#include "features/upload/screens/upload_screen_wiring.h"

namespace ombrel {

FeatureWiring::FeatureWiring(ProviderContainer& container)
    : uploads_(std::make_unique<UploadScreenWiring>(container)) {}

FeatureWiring::~FeatureWiring() = default;

}  // namespace ombrel
