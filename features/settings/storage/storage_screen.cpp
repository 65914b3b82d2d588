/*
 * Registers the storage pages' QML files under the names by which the app's screens look them up.
 */
#include "features/settings/storage/storage_screen.h"

#include "core/ui/feature_screens.h"

namespace ombrel::settings::storage {

void registerStorageScreen() {
  // Each name is also its QML file's name, so renaming one means renaming the other.
  for (const char* page : {"StorageDetailsScreen", "LargestFilesScreen", "KeptInRow"})
    FeatureScreens::instance().add(
        QString::fromLatin1(page),
        QStringLiteral("qrc:/qt/qml/Ombrel/Settings/Storage/qml/%1.qml").arg(QLatin1String(page)));
  // The rows' thumbnails are the library's cached ones.
  FeatureScreens::instance().add(QStringLiteral("StorageThumb"),
                                 QStringLiteral("qrc:/qt/qml/Ombrel/Library/qml/CachedThumb.qml"));
}

}  // namespace ombrel::settings::storage
