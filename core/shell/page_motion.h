#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QVariantMap>
#include <map>
#include <vector>

#include "core/shell/route_motion.h"
#include "core_base/src/clock.h"

class QQmlEngine;
class QJSEngine;

namespace ombrel {

// The motion of one page of a navigator: the way it opens and closes and the direction it settled in.
class PageRouteState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString way READ way NOTIFY changed)
  Q_PROPERTY(bool entering READ entering NOTIFY changed)

 public:
  using QObject::QObject;
  QString way() const;
  bool entering() const { return motion_.entering(); }
  Q_INVOKABLE void linkContainer();
  Q_INVOKABLE void firstBuild(bool firstOnNavigator);
  // "forward", "reverse", "completed", "dismissed".
  Q_INVOKABLE void status(const QString& status);
  Q_INVOKABLE void didPop(bool sourceVisibleEnough);

 Q_SIGNALS:
  void changed();

 private:
  PageRouteMotion motion_;
};

// The page motions' frames for the views, and the tiles pages grow out of. QML reaches it as the
// `PageMotion` singleton.
class PageMotion : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  static PageMotion& instance();
  static PageMotion* create(QQmlEngine*, QJSEngine*);
  void setClock(const Clock* clock) { clock_ = clock; }

  Q_INVOKABLE QVariantMap through(double t) const;
  Q_INVOKABLE QVariantMap container(double t, bool entering, bool hasSnapshot) const;
  Q_INVOKABLE QVariantMap axisTop(double t, bool entering) const;
  Q_INVOKABLE QVariantMap axisBelow(double s, bool aboveEntering) const;
  Q_INVOKABLE QVariantMap branch(double t) const;
  Q_INVOKABLE double fade(double t) const;
  Q_INVOKABLE QRectF lerp(const QRectF& from, const QRectF& to, double t) const;

  // Tiles register under the tag of the page they open (its decoded path).
  Q_INVOKABLE void registerSource(const QString& tag, QQuickItem* source);
  Q_INVOKABLE void unregisterSource(QQuickItem* source);
  // Arms the motion for the next push of a page with this tag: the first registered tile that shows on
  // the top page of its navigator. Nothing under reduced motion or when none shows.
  Q_INVOKABLE bool arm(const QString& tag);
  // The armed tile for a page pushed onto `navigator`, when it was armed for this tag less than a second
  // ago from the same navigator and still exists.
  Q_INVOKABLE QQuickItem* take(const QString& tag, QQuickItem* navigator);
  // The tile can take the closing page back: 60 % of it shows in the navigator and its scrolled view.
  Q_INVOKABLE bool visibleEnough(QQuickItem* source, QQuickItem* navigator) const;
  // The tile's rectangle in the item's coordinates.
  Q_INVOKABLE QRectF rectIn(QQuickItem* source, QQuickItem* item) const;
  // The nearest navigator above the item.
  static QQuickItem* navigatorOf(QQuickItem* item);

 private:
  PageMotion() = default;
  bool showsOnTop(QQuickItem* source) const;
  int64_t now() const;

  const Clock* clock_ = nullptr;
  std::map<QString, std::vector<QPointer<QQuickItem>>> sources_;
  std::map<int, QPointer<QQuickItem>> byId_;
  std::map<QQuickItem*, int> navigatorIds_;
  int nextId_ = 0;
  ArmedSlot armed_;
};

}  // namespace ombrel
