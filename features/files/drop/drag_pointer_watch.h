#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>

namespace ombrel::files {

// Follows the pointer over the window of `item` while `watching`: a row drag outlives the row it began on
// (a hover that opens a folder replaces the rows), so the drag's card listens to the window itself.
class DragPointerWatch : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QQuickItem* item READ item WRITE setItem NOTIFY itemChanged)
  Q_PROPERTY(bool watching READ watching WRITE setWatching NOTIFY watchingChanged)

 public:
  using QObject::QObject;
  ~DragPointerWatch() override;

  QQuickItem* item() const { return item_; }
  void setItem(QQuickItem* item);
  bool watching() const { return watching_; }
  void setWatching(bool watching);

 Q_SIGNALS:
  void itemChanged();
  void watchingChanged();
  // The pointer moved to `at` (window coordinates), or its button was let go there.
  void moved(QPointF at);
  void released(QPointF at);
  // Escape was pressed.
  void cancelled();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void follow();

  QPointer<QQuickItem> item_;
  QPointer<QQuickWindow> window_;
  bool watching_ = false;
};

}  // namespace ombrel::files
