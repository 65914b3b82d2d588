#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>

#include "core/shell/sidebar_controller.h"

class QQuickItem;
class QQuickWindow;

namespace ombrel {

// The sidebar's hold on the keyboard focus, in its window. Every press is seen before any item takes it:
// one outside the sidebar ends the hold, and a touch hides the cursor mark. While the hold lasts, focus
// that something else in the shell's frame took comes back to the sidebar after the current event; a
// dialog, a menu or a page over the frame keeps what it took.
class SidebarFocusKeeper : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QQuickItem* sidebar READ sidebar WRITE setSidebar NOTIFY changed)
  Q_PROPERTY(QQuickItem* frame READ frame WRITE setFrame NOTIFY changed)
  Q_PROPERTY(SidebarController* model READ model WRITE setModel NOTIFY changed)

 public:
  explicit SidebarFocusKeeper(QObject* parent = nullptr);
  ~SidebarFocusKeeper() override;

  QQuickItem* sidebar() const { return sidebar_; }
  void setSidebar(QQuickItem* sidebar);
  // Focus taken inside this item is the sidebar's to take back.
  QQuickItem* frame() const { return frame_; }
  void setFrame(QQuickItem* frame);
  SidebarController* model() const { return model_; }
  void setModel(SidebarController* model);

 Q_SIGNALS:
  void changed();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void watchWindow();
  void focusMoved();
  void takeBack();
  bool shouldTakeBack() const;

  QPointer<QQuickItem> sidebar_;
  QPointer<QQuickItem> frame_;
  QPointer<SidebarController> model_;
  QPointer<QQuickWindow> window_;
  QMetaObject::Connection windowConnection_;
  QMetaObject::Connection focusConnection_;
  bool takeBackQueued_ = false;
};

}  // namespace ombrel
