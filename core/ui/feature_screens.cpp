#include "core/ui/feature_screens.h"

#include <QJSEngine>
#include <QQmlComponent>
#include <QQmlEngine>

namespace ombrel {

FeatureScreens& FeatureScreens::instance() {
  static FeatureScreens* screens = new FeatureScreens();
  return *screens;
}

FeatureScreens* FeatureScreens::create(QQmlEngine* engine, QJSEngine*) {
  FeatureScreens& screens = instance();
  QJSEngine::setObjectOwnership(&screens, QJSEngine::CppOwnership);
  if (engine) {
    screens.engines_.append(engine);
    for (const auto& screen : std::as_const(screens.ahead_))
      screens.compileOn(engine, screen);
  }
  return &screens;
}

void FeatureScreens::compileAhead(const QString& screen) {
  if (ahead_.contains(screen)) return;
  ahead_.append(screen);
  engines_.removeAll(nullptr);
  for (const auto& engine : std::as_const(engines_))
    compileOn(engine, screen);
}

void FeatureScreens::compileOn(QQmlEngine* engine, const QString& screen) {
  const QString url = urls_.value(screen);
  if (url.isEmpty()) return;
  // Held by the engine, so the compiled type stays in its cache for the page's own load of the same file.
  new QQmlComponent(engine, QUrl(url), QQmlComponent::Asynchronous, engine);
}

void FeatureScreens::add(const QString& screen, const QString& url) {
  urls_.insert(screen, url);
  ++revision_;
  Q_EMIT changed();
}

void FeatureScreens::setModel(const QString& screen, QObject* model) {
  // The page asks for it through a call: without this the engine would take it over and delete it.
  if (model) QJSEngine::setObjectOwnership(model, QJSEngine::CppOwnership);
  models_.insert(screen, model);
  ++revision_;
  Q_EMIT changed();
}

}  // namespace ombrel
