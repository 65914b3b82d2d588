#include "features/settings/storage/storage_screen.h"

#include "core/ui/feature_screens.h"

namespace ombrel::settings::storage {

void registerStorageScreen() {
  FeatureScreens::instance().add(
      QStringLiteral("StorageDetailsScreen"),
      QStringLiteral("qrc:/qt/qml/Ombrel/Settings/Storage/qml/StorageDetailsScreen.qml"));
}

}  // namespace ombrel::settings::storage
