#include "features/stores/screens/stores_screens_wiring.h"

#include "core/ui/feature_screens.h"
#include "features/stores/screens/home_move_models.h"
#include "features/stores/screens/store_flows.h"

namespace ombrel::stores {

StoresScreensWiring::StoresScreensWiring(ProviderContainer& container)
    : flow_(std::make_unique<MakeHomeFlow>(container)),
      storeFlows_(std::make_unique<StoreFlows>(&container)) {
  FeatureScreens::instance().setModel(QStringLiteral("MakeHome"), flow_.get());
  FeatureScreens::instance().setModel(QStringLiteral("StoreFlows"), storeFlows_.get());
}

StoresScreensWiring::~StoresScreensWiring() {
  FeatureScreens::instance().setModel(QStringLiteral("MakeHome"), nullptr);
  FeatureScreens::instance().setModel(QStringLiteral("StoreFlows"), nullptr);
  storeFlows_.reset();
  flow_.reset();
}

}  // namespace ombrel::stores
