#pragma once

#include <QtQml/qqmlregistration.h>
#include <QList>
#include <QObject>
#include <QQuickItem>

namespace ombrel {

// A screen with its own undo history (the photo editor) takes Ctrl+Z and Ctrl+Shift+Z through this.
class ScreenUndo : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("attached only")
  QML_ATTACHED(ScreenUndo)
  Q_PROPERTY(bool active READ active WRITE setActive NOTIFY stateChanged)
  Q_PROPERTY(bool canUndo READ canUndo WRITE setCanUndo NOTIFY stateChanged)
  Q_PROPERTY(bool canRedo READ canRedo WRITE setCanRedo NOTIFY stateChanged)

 public:
  explicit ScreenUndo(QObject* parent = nullptr) : QObject(parent) {}
  static ScreenUndo* qmlAttachedProperties(QObject* object) { return new ScreenUndo(object); }
  // The nearest active one from `item` up.
  static ScreenUndo* reachable(QQuickItem* item);

  bool active() const { return active_; }
  void setActive(bool value);
  bool canUndo() const { return canUndo_; }
  void setCanUndo(bool value);
  bool canRedo() const { return canRedo_; }
  void setCanRedo(bool value);
  // Runs only when enabled.
  void invoke(bool redo);

 Q_SIGNALS:
  void stateChanged();
  void undoRequested();
  void redoRequested();

 private:
  bool active_ = false;
  bool canUndo_ = false;
  bool canRedo_ = false;
};

// The photo grids and the viewer run photo commands asked by the menu bar through this.
class PhotoCommandTarget : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("attached only")
  QML_ATTACHED(PhotoCommandTarget)
  Q_PROPERTY(bool active READ active WRITE setActive NOTIFY stateChanged)
  Q_PROPERTY(QList<int> enabledCommands READ enabledCommands WRITE setEnabledCommands NOTIFY stateChanged)

 public:
  explicit PhotoCommandTarget(QObject* parent = nullptr) : QObject(parent) {}
  static PhotoCommandTarget* qmlAttachedProperties(QObject* object) { return new PhotoCommandTarget(object); }
  static PhotoCommandTarget* reachable(QQuickItem* item);

  bool active() const { return active_; }
  void setActive(bool value);
  QList<int> enabledCommands() const { return enabled_; }
  void setEnabledCommands(const QList<int>& commands);
  bool isEnabled(int command) const { return enabled_.contains(command); }

 Q_SIGNALS:
  void stateChanged();
  void commandRequested(int command);

 private:
  bool active_ = false;
  QList<int> enabled_;
};

}  // namespace ombrel
