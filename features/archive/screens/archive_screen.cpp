/*
 * Adds the archive page's QML address to the shared screen registry under the name
 * "ArchiveScreen".
 */
#include "features/archive/screens/archive_screen.h"

#include "core/ui/feature_screens.h"

namespace ombrel::archive {

void registerArchiveScreen() {
  FeatureScreens::instance().add(QStringLiteral("ArchiveScreen"),
                                 QStringLiteral("qrc:/qt/qml/Ombrel/Archive/qml/ArchiveScreen.qml"));
}

}  // namespace ombrel::archive
