/*
 * Registers the moments screen's QML address during static initialisation, then attaches a model
 * to that name for as long as the wiring object lives.
 */
#include "features/moments/screens/moments_screens_wiring.h"

#include "core/ui/feature_screens.h"
#include "features/moments/screens/moments_screen_model.h"

namespace ombrel {

namespace {

const QString kMomentsScreen = QStringLiteral("MomentsScreen");

// Must stay below kMomentsScreen: statics in one file initialise top to bottom.
const bool kMomentsScreenRegistered = [] {
  FeatureScreens::instance().add(kMomentsScreen,
                                 QStringLiteral("qrc:/qt/qml/Ombrel/Moments/qml/MomentsScreen.qml"));
  return true;
}();

}  // namespace

MomentsScreensWiring::MomentsScreensWiring(ProviderContainer& container)
    : moments_(std::make_unique<MomentsScreenModel>(container)) {
  FeatureScreens::instance().setModel(kMomentsScreen, moments_.get());
}

// The raw pointer is withdrawn before moments_ is destroyed.
MomentsScreensWiring::~MomentsScreensWiring() {
  FeatureScreens::instance().setModel(kMomentsScreen, nullptr);
}

}  // namespace ombrel
