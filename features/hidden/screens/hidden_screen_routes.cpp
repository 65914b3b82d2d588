/*
 * Registers the hidden page's QML under its screen name during static initialisation, before any
 * page is requested here.
 */
#include "core/ui/feature_screens.h"

namespace ombrel::hidden {
namespace {

const bool kRegistered = [] {
  FeatureScreens::instance().add(QStringLiteral("HiddenScreen"),
                                 QStringLiteral("qrc:/qt/qml/Ombrel/Hidden/qml/HiddenScreen.qml"));
  return true;
}();

}  // namespace
}  // namespace ombrel::hidden
