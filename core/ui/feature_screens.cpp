#include "core/ui/feature_screens.h"

#include <QJSEngine>

namespace ombrel {

FeatureScreens& FeatureScreens::instance() {
  static FeatureScreens* screens = new FeatureScreens();
  return *screens;
}

FeatureScreens* FeatureScreens::create(QQmlEngine*, QJSEngine*) {
  QJSEngine::setObjectOwnership(&instance(), QJSEngine::CppOwnership);
  return &instance();
}

void FeatureScreens::add(const QString& screen, const QString& url) {
  urls_.insert(screen, url);
  ++revision_;
  emit changed();
}

void FeatureScreens::setModel(const QString& screen, QObject* model) {
  // The page asks for it through a call: without this the engine would take it over and delete it.
  if (model) QJSEngine::setObjectOwnership(model, QJSEngine::CppOwnership);
  models_.insert(screen, model);
  ++revision_;
  emit changed();
}

}  // namespace ombrel
