#include "core/ui/feature_screens.h"

namespace ombrel {
namespace {

// The routes' screens of the upload pipeline, known as soon as the library loads.
const bool kRegistered = [] {
  auto& screens = FeatureScreens::instance();
  screens.add(QStringLiteral("UploadDetailsScreen"),
              QStringLiteral("qrc:/qt/qml/Ombrel/Upload/qml/UploadDetailsScreen.qml"));
  screens.add(QStringLiteral("BackupScreen"),
              QStringLiteral("qrc:/qt/qml/Ombrel/Upload/qml/BackupScreen.qml"));
  // Not a route: the shell places it under the pages.
  screens.add(QStringLiteral("UploadStatusBar"),
              QStringLiteral("qrc:/qt/qml/Ombrel/Upload/qml/UploadStatusBar.qml"));
  // Not a route either: what a screen holds to open the activity view the way the status bar does.
  screens.add(QStringLiteral("UploadsOpener"),
              QStringLiteral("qrc:/qt/qml/Ombrel/Upload/qml/UploadsOpener.qml"));
  return true;
}();

}  // namespace
}  // namespace ombrel
