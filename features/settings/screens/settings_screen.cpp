#include "features/settings/screens/settings_screen.h"

#include "core/ui/feature_screens.h"

namespace ombrel::settings {

void registerSettingsScreen() {
  FeatureScreens::instance().add(QStringLiteral("SettingsScreen"),
                                 QStringLiteral("qrc:/qt/qml/Ombrel/Settings/qml/SettingsScreen.qml"));
  FeatureScreens::instance().add(
      QStringLiteral("ChangePassphraseScreen"),
      QStringLiteral("qrc:/qt/qml/Ombrel/Settings/qml/ChangePassphraseScreen.qml"));
}

}  // namespace ombrel::settings
