/*
 * Owns the hidden page's model, built without a passphrase dialog, and lends it to FeatureScreens
 * by raw pointer.
 */
#include "features/hidden/screens/hidden_screen_wiring.h"

#include "core/ui/feature_screens.h"

namespace ombrel::hidden {

HiddenScreenWiring::HiddenScreenWiring(ProviderContainer& container)
    : model_(std::make_unique<HiddenScreenModel>(container, nullptr)) {
  FeatureScreens::instance().setModel(QStringLiteral("HiddenScreen"), model_.get());
}

HiddenScreenWiring::~HiddenScreenWiring() {
  // Withdrawn before the model is destroyed, so no dangling pointer stays behind.
  FeatureScreens::instance().setModel(QStringLiteral("HiddenScreen"), nullptr);
  model_.reset();
}

}  // namespace ombrel::hidden
