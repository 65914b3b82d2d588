/*
 * Registers the screen's QML at static initialisation and gives it a model for as long as the
 * wiring object lives.
 */
#include "features/tags/screens/tags_screens_wiring.h"

#include "features/tags/screens/tags_screen_model.h"

#include "core/router/router.h"
#include "core/shell/app_root.h"
#include "core/ui/feature_screens.h"

namespace ombrel {

namespace {

const QString kTagsScreen = QStringLiteral("TagsScreen");

// Uses `kTagsScreen`, so it must stay below it: constants in one file are initialised from top to
// bottom.
const bool kTagsScreenRegistered = [] {
  FeatureScreens::instance().add(kTagsScreen, QStringLiteral("qrc:/qt/qml/Ombrel/Tags/qml/TagsScreen.qml"));
  return true;
}();

}  // namespace

TagsScreensWiring::TagsScreensWiring(ProviderContainer& container)
    : tags_(std::make_unique<TagsScreenModel>(container, [](const TagCount& tag) {
        // The router is fetched at each tap, as there may be none when the model is built.
        if (auto* router = AppRoot::instance().router()) router->push("/tags/photos", tag);
      })) {
  FeatureScreens::instance().setModel(kTagsScreen, tags_.get());
}

TagsScreensWiring::~TagsScreensWiring() {
  // Runs before `tags_` is destroyed, so the registry is not left with a dangling pointer.
  FeatureScreens::instance().setModel(kTagsScreen, nullptr);
}

}  // namespace ombrel
