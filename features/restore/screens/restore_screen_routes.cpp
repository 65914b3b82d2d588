#include "core/ui/feature_screens.h"

namespace ombrel::restore {
namespace {

const bool kRegistered = [] {
  FeatureScreens::instance().add(QStringLiteral("RestoreScreen"),
                                 QStringLiteral("qrc:/qt/qml/Ombrel/Restore/qml/RestoreScreen.qml"));
  // Not a route: the shell places it under the pages, below the upload bar.
  FeatureScreens::instance().add(QStringLiteral("RestoreStatusBar"),
                                 QStringLiteral("qrc:/qt/qml/Ombrel/Restore/qml/RestoreStatusBar.qml"));
  // Not a route either: the first row of the upload details' activity list.
  FeatureScreens::instance().add(QStringLiteral("RestoreActivityRow"),
                                 QStringLiteral("qrc:/qt/qml/Ombrel/Restore/qml/RestoreActivityRow.qml"));
  return true;
}();

}  // namespace
}  // namespace ombrel::restore
