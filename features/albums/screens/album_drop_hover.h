#pragma once

// Files dragged in from a file manager over the window: the pointer, and the album drop spot under it.
// Rows and tiles that take such files register their area as a spot; only the spot under the pointer
// lights, even when another spot shows the same album.

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QQuickItem>
#include <map>
#include <optional>

#include "features/albums/screens/album_drop_spot.h"

class QQmlEngine;
class QJSEngine;

namespace ombrel {

class AlbumDropHover : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(bool hasPointer READ hasPointer NOTIFY pointerChanged)
  Q_PROPERTY(QPointF pointer READ pointer NOTIFY pointerChanged)
  // The token of the spot under the pointer; 0 for none.
  Q_PROPERTY(int item READ item NOTIFY itemChanged)

 public:
  static AlbumDropHover& instance();
  static AlbumDropHover* create(QQmlEngine*, QJSEngine*);

  bool hasPointer() const { return pointer_.has_value(); }
  QPointF pointer() const { return pointer_.value_or(QPointF()); }
  int item() const { return int(item_); }

  // A token of its own for each spot, made once.
  Q_INVOKABLE int newToken() { return int(++lastToken_); }
  Q_INVOKABLE void addSpot(int token, const QString& collectionId, const QString& title, QQuickItem* area);
  Q_INVOKABLE void removeSpot(int token);

  // The pointer moved (none: the drag left or dropped); the spot under it, if any.
  std::optional<AlbumDropSpot> hover(std::optional<QPointF> windowPoint);

 Q_SIGNALS:
  void pointerChanged();
  void itemChanged();

 private:
  AlbumDropHover() = default;
  struct Spot {
    AlbumDropSpot spot;
    QPointer<QQuickItem> area;
  };
  std::map<uint64_t, Spot> spots_;
  std::optional<QPointF> pointer_;
  uint64_t item_ = 0;
  uint64_t lastToken_ = 0;
};

}  // namespace ombrel
