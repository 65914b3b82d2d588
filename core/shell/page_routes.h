#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QQmlComponent>
#include <QQuickItem>
#include <QVariantList>
#include <QVariantMap>
#include <string>
#include <vector>

class QQmlEngine;
class QJSEngine;

namespace ombrel {

// One entry of a navigator's stack: a page the router lists, or a page a screen pushed itself.
struct StackEntry {
  std::string key;
  bool direct = false;
};

// What stays of a navigator's stack when the router's pages change. A page a screen pushed belongs to the
// router page below it: it stays while that page stays, and goes when that page goes. Router pages added
// go on top of what stays.
struct StackSync {
  size_t kept = 0;    // the first `kept` entries stay, in their order
  size_t common = 0;  // of the new router pages, the first `common` are among them
};
StackSync syncStack(const std::vector<StackEntry>& entries, const std::vector<std::string>& routerKeys);

// Pages that screens push themselves (calendar cards, month covers, a place on the map): the content
// built from a component, on the navigator of the screen that pushes it, growing out of the tile
// registered under its tag when one shows. QML reaches it as the `PageRoutes` singleton.
class PageRoutes : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  static PageRoutes& instance();
  static PageRoutes* create(QQmlEngine*, QJSEngine*);

  // Arms the tile of `tag` (when given), then pushes the page built from `builder` with `properties` on
  // the navigator of `context`. Returns the page, whose `closedWith(result)` tells when it closes; none
  // when `context` is in no navigator.
  Q_INVOKABLE QQuickItem* pushRouteWithContainer(QQuickItem* context, QQmlComponent* builder,
                                                 const QString& tag = {}, const QVariantMap& properties = {});
  // Closes the pushed page that holds `context`, when it is the top page of its navigator.
  Q_INVOKABLE bool pop(QQuickItem* context, const QVariant& result = {});
  // For the views: the stack sync above, and a key for each pushed page.
  Q_INVOKABLE QVariantMap sync(const QVariantList& entries, const QStringList& routerKeys) const;
  Q_INVOKABLE QString nextKey();

 private:
  PageRoutes() = default;
  int nextKey_ = 0;
};

}  // namespace ombrel
