/*
 * Registers the map page's QML file under "MapScreen", the name its model also uses.
 */
#include "features/map/screens/map_screen.h"

#include "core/ui/feature_screens.h"

namespace ombrel {

void registerMapScreen() {
  FeatureScreens::instance().add(QStringLiteral("MapScreen"),
                                 QStringLiteral("qrc:/qt/qml/Ombrel/Map/qml/MapScreen.qml"));
}

}  // namespace ombrel
