#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <vector>

class QQmlEngine;
class QJSEngine;

namespace ombrel {

class BackStep;

// The living back steps: whether the application handles a back request itself, and running the one
// that takes it.
class BackSteps : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(bool anyActive READ anyActive NOTIFY changed)
  Q_PROPERTY(bool navigationCanPop READ navigationCanPop WRITE setNavigationCanPop NOTIFY changed)

 public:
  static BackSteps& instance();
  static BackSteps* create(QQmlEngine*, QJSEngine*);

  bool anyActive() const;
  // The application handles back itself: a route can close or a step is active.
  bool handlesBack() const { return navigationCanPop_ || anyActive(); }
  bool navigationCanPop() const { return navigationCanPop_; }
  void setNavigationCanPop(bool value);

  // Runs the newest active step's back action; false when no step took it.
  Q_INVOKABLE bool runActive();

  void add(BackStep* step);
  void remove(BackStep* step);
  void tell() { Q_EMIT changed(); }

 Q_SIGNALS:
  void changed();

 private:
  BackSteps() = default;
  std::vector<QPointer<BackStep>> steps_;
  bool navigationCanPop_ = false;
};

// A screen's inner step to undo before its route may close (a selection to clear, a panel to shut):
// while active and shown, a back request calls `back()` instead of closing the route.
class BackStep : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)

 public:
  explicit BackStep(QQuickItem* parent = nullptr);
  ~BackStep() override;

  bool active() const { return active_; }
  void setActive(bool active);
  // Counts when active, shown and not covered by a dialog, sheet or menu that holds the focus.
  bool counts() const;

 Q_SIGNALS:
  void activeChanged();
  void back();

 protected:
  void itemChange(ItemChange change, const ItemChangeData& value) override;

 private:
  bool active_ = false;
};

}  // namespace ombrel
