/*
 * Registers the QML address of TrashScreen as a side effect of initialising a static constant.
 */
#include "core/ui/feature_screens.h"

namespace ombrel::trash {
namespace {

const bool kRegistered = [] {
  FeatureScreens::instance().add(QStringLiteral("TrashScreen"),
                                 QStringLiteral("qrc:/qt/qml/Ombrel/Trash/qml/TrashScreen.qml"));
  return true;
}();

}  // namespace
}  // namespace ombrel::trash
