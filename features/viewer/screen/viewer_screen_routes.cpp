#include "core/ui/feature_screens.h"

namespace ombrel {
namespace {

// The viewer's route screen, known as soon as the library loads.
const bool kViewerRegistered = [] {
  FeatureScreens::instance().add(QStringLiteral("ViewerScreen"),
                                 QStringLiteral("qrc:/qt/qml/Ombrel/Viewer/qml/ViewerScreen.qml"));
  return true;
}();

}  // namespace
}  // namespace ombrel
