/*
 * Registers the QML file of each settings page under the page's name, so a name listed here must
 * equal its file name, as AboutScreen does for AboutScreen.qml.
 */
#include "features/settings/screens/settings_screen.h"

#include "core/ui/feature_screens.h"

namespace ombrel::settings {

void registerSettingsScreen() {
  for (const char* page :
       {"SettingsScreen", "ChangePassphraseScreen", "RecoveryKeyScreen", "LostDeviceScreen",
        "StorageKeysScreen", "AboutScreen", "BucketBundleCard", "DevicesScreen"})
    FeatureScreens::instance().add(
        QString::fromLatin1(page),
        QStringLiteral("qrc:/qt/qml/Ombrel/Settings/qml/%1.qml").arg(QLatin1String(page)));
}

}  // namespace ombrel::settings
