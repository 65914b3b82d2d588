#include "core/ui/feature_screens.h"

namespace ombrel {
namespace {

// Not a route: the shell lays the drop zone over its whole content.
const bool kDropsRegistered = [] {
  FeatureScreens::instance().add(QStringLiteral("DropImportTarget"),
                                 QStringLiteral("qrc:/qt/qml/Ombrel/Drops/qml/DropImportTarget.qml"));
  return true;
}();

}  // namespace
}  // namespace ombrel
