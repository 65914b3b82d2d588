/*
 * Registers the geotag page under its name with the launcher as its model, and asks the general
 * file chooser for GPX files.
 */
#include "features/geotag/screens/geotag_launcher.h"

#include "core/startup/pick_plain_files.h"
#include "core/ui/feature_screens.h"

namespace ombrel::geotag {

void registerGeotagScreen(GeotagLauncher* launcher) {
  auto& screens = FeatureScreens::instance();
  screens.add(QStringLiteral("GeotagScreen"),
              QStringLiteral("qrc:/qt/qml/Ombrel/Geotag/qml/GeotagScreen.qml"));
  screens.setModel(QStringLiteral("GeotagScreen"), launcher);
}

QCoro::Task<std::vector<std::string>> pickGpxFiles(std::shared_ptr<MethodChannel> files) {
  // Both letter cases are listed for choosers that match patterns case-sensitively.
  return pickPlainFiles(std::move(files),
                        PlainFilesChoice{"Open GPX files", "GPX files", {"*.gpx", "*.GPX"}});
}

}  // namespace ombrel::geotag
