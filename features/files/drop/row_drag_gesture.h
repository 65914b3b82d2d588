#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointF>

#include "features/files/drop/row_drag.h"

namespace ombrel::files {

// A Files row's drag gesture for QML: the pointer's positions from the press on; `claimed` once it has
// moved past the slop, and from then on until the next press.
class RowDragGesture : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(bool claimed READ claimed NOTIFY claimedChanged)

 public:
  using QObject::QObject;
  bool claimed() const { return tracker_.claimed(); }

  Q_INVOKABLE void press(double x, double y) {
    const bool was = tracker_.claimed();
    tracker_ = RowDragTracker();
    last_ = QPointF(x, y);
    if (was) Q_EMIT claimedChanged();
  }
  // True when this move claimed the drag.
  Q_INVOKABLE bool move(double x, double y) {
    const bool was = tracker_.claimed();
    tracker_.moved(x - last_.x(), y - last_.y());
    last_ = QPointF(x, y);
    if (was || !tracker_.claimed()) return false;
    Q_EMIT claimedChanged();
    return true;
  }

 Q_SIGNALS:
  void claimedChanged();

 private:
  RowDragTracker tracker_;
  QPointF last_;
};

}  // namespace ombrel::files
