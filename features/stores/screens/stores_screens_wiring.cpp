#include "features/stores/screens/stores_screens_wiring.h"

#include "core/ui/feature_screens.h"
#include "features/stores/screens/home_move_models.h"

namespace ombrel::stores {

StoresScreensWiring::StoresScreensWiring(ProviderContainer& container)
    : flow_(std::make_unique<MakeHomeFlow>(container)) {
  FeatureScreens::instance().setModel(QStringLiteral("MakeHome"), flow_.get());
}

StoresScreensWiring::~StoresScreensWiring() {
  FeatureScreens::instance().setModel(QStringLiteral("MakeHome"), nullptr);
  flow_.reset();
}

}  // namespace ombrel::stores
