#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QQmlComponent>

namespace ombrel {

class ShellBottomSlot;

// Puts the selection's bottom bar into the shell's bottom slot while a selection is active on the visible
// page of a touch layout, and takes it back out when any of that stops; a bar someone else put there is
// never taken out.
class SelectionBottomPublisher : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QObject* slot READ slot WRITE setSlot NOTIFY changed)
  Q_PROPERTY(bool touchLayout READ touchLayout WRITE setTouchLayout NOTIFY changed)
  Q_PROPERTY(bool pageVisible READ pageVisible WRITE setPageVisible NOTIFY changed)
  Q_PROPERTY(bool selectionActive READ selectionActive WRITE setSelectionActive NOTIFY changed)
  Q_PROPERTY(QQmlComponent* bar READ bar WRITE setBar NOTIFY changed)
  Q_PROPERTY(bool published READ published NOTIFY changed)

 public:
  using QObject::QObject;
  ~SelectionBottomPublisher() override;

  QObject* slot() const;
  void setSlot(QObject* slot);
  bool touchLayout() const { return touchLayout_; }
  void setTouchLayout(bool touch);
  bool pageVisible() const { return pageVisible_; }
  void setPageVisible(bool visible);
  bool selectionActive() const { return selectionActive_; }
  void setSelectionActive(bool active);
  QQmlComponent* bar() const { return bar_; }
  void setBar(QQmlComponent* bar);
  bool published() const { return !published_.isNull(); }

 Q_SIGNALS:
  void changed();

 private:
  void sync();
  void withdraw();

  QPointer<ShellBottomSlot> slot_;
  QPointer<QQmlComponent> bar_;
  QPointer<QQmlComponent> published_;
  bool touchLayout_ = false;
  bool pageVisible_ = false;
  bool selectionActive_ = false;
};

}  // namespace ombrel
