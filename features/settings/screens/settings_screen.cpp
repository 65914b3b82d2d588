#include "features/settings/screens/settings_screen.h"

#include "core/ui/feature_screens.h"

namespace ombrel::settings {

void registerSettingsScreen() {
  FeatureScreens::instance().add(QStringLiteral("SettingsScreen"),
                                 QStringLiteral("qrc:/qt/qml/Ombrel/Settings/qml/SettingsScreen.qml"));
}

}  // namespace ombrel::settings
