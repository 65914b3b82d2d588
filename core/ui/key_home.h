#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>

#include "core/ui/shell_shortcuts.h"

namespace ombrel {

// Keeps the application's keys working whatever holds the focus. Menus and dialogs leave the focus with
// the window itself (or the menu bar) when they close; the focus then goes back to the item of `page`
// that last held it, or to `page`. Until then, and whenever the focus sits outside `page` with no dialog
// or menu open, key presses go straight to `keys`.
class KeyHome : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QQuickItem* page READ page WRITE setPage NOTIFY pageChanged)
  Q_PROPERTY(ombrel::AppShortcuts* keys READ keys WRITE setKeys NOTIFY keysChanged)

 public:
  using QObject::QObject;
  ~KeyHome() override;

  QQuickItem* page() const { return page_; }
  void setPage(QQuickItem* page);
  AppShortcuts* keys() const { return keys_; }
  void setKeys(AppShortcuts* keys);

  // Gives the focus back to the page's last focused item (or the page) now.
  Q_INVOKABLE void restore();

  // A dialog, sheet or menu of `window` is open.
  static bool popupOpen(const QQuickWindow* window);

 Q_SIGNALS:
  void pageChanged();
  void keysChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void watch(QQuickWindow* window);
  void focusMoved();
  // The focus rests where no key of the page can reach it: nowhere, on the window itself, on the menu bar.
  bool outside(const QQuickItem* focus) const;
  // ... and no pop-up that could hand it back is shown.
  bool strayed(const QQuickItem* focus) const;
  void recheckWhenPopupsHide();
  bool inPage(const QQuickItem* item) const;

  QPointer<QQuickItem> page_;
  QPointer<AppShortcuts> keys_;
  QPointer<QQuickWindow> window_;
  QPointer<QQuickItem> last_;
  QMetaObject::Connection focusConnection_;
  bool restoreQueued_ = false;
};

}  // namespace ombrel
