/*
 * Keeps a navigator's page stack in step with the router's pages while allowing pages pushed
 * directly, which the router does not know. It computes what to keep, and forwards direct pushes
 * and pops to the navigator's own QML functions.
 */
#include "core/shell/page_routes.h"

#include <QJSEngine>
#include <QQmlEngine>

#include "core/shell/page_motion.h"

namespace ombrel {

// Walks the stack from the bottom, matching router pages to keys in order and passing over direct
// ones. With a, a direct page, b, c on the stack and the keys a, b, x, kept is 3 and common is 2:
// c goes, and x is the first key still without a page.
StackSync syncStack(const std::vector<StackEntry>& entries, const std::vector<std::string>& routerKeys) {
  StackSync sync;
  size_t routerIndex = 0;
  sync.kept = entries.size();
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].direct) continue;
    if (routerIndex < routerKeys.size() && routerKeys[routerIndex] == entries[i].key) {
      ++routerIndex;
      continue;
    }
    // The first router page that goes takes everything above it along.
    sync.kept = i;
    break;
  }
  sync.common = routerIndex;
  return sync;
}

PageRoutes& PageRoutes::instance() {
  static auto* routes = new PageRoutes();
  return *routes;
}

PageRoutes* PageRoutes::create(QQmlEngine*, QJSEngine*) {
  QJSEngine::setObjectOwnership(&instance(), QJSEngine::CppOwnership);
  return &instance();
}

QQuickItem* PageRoutes::pushRouteWithContainer(QQuickItem* context, QQmlComponent* builder,
                                               const QString& tag, const QVariantMap& properties) {
  QQuickItem* navigator = PageMotion::navigatorOf(context);
  if (!navigator || !builder) return nullptr;
  // Arming must come before pushDirect, so the tile is ready for the page being pushed.
  if (!tag.isEmpty()) PageMotion::instance().arm(tag);
  QVariant page;
  QMetaObject::invokeMethod(navigator, "pushDirect", Q_RETURN_ARG(QVariant, page),
                            Q_ARG(QVariant, QVariant::fromValue(builder)), Q_ARG(QVariant, tag),
                            Q_ARG(QVariant, properties));
  // If the navigator could not be called, the variant is still empty and this gives null.
  return page.value<QQuickItem*>();
}

bool PageRoutes::pop(QQuickItem* context, const QVariant& result) {
  QQuickItem* navigator = PageMotion::navigatorOf(context);
  if (!navigator) return false;
  QVariant popped;
  QMetaObject::invokeMethod(navigator, "popDirectHolding", Q_RETURN_ARG(QVariant, popped),
                            Q_ARG(QVariant, QVariant::fromValue(context)), Q_ARG(QVariant, result));
  return popped.toBool();
}

QVariantMap PageRoutes::sync(const QVariantList& entries, const QStringList& routerKeys) const {
  std::vector<StackEntry> stack;
  for (const QVariant& entry : entries) {
    const QVariantMap map = entry.toMap();
    // A map without "direct" counts as a router page, so its key has to match.
    stack.push_back({map.value(QStringLiteral("key")).toString().toStdString(),
                     map.value(QStringLiteral("direct")).toBool()});
  }
  std::vector<std::string> keys;
  for (const QString& key : routerKeys)
    keys.push_back(key.toStdString());
  const StackSync result = syncStack(stack, keys);
  return {{QStringLiteral("kept"), static_cast<int>(result.kept)},
          {QStringLiteral("common"), static_cast<int>(result.common)}};
}

QString PageRoutes::nextKey() {
  return QStringLiteral("pushed:%1").arg(++nextKey_);
}

}  // namespace ombrel
