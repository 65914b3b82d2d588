#pragma once

#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>

#include "host/menu_bar_channel.h"

namespace ombrel {

// The presence's face on the desktop: a tray item (StatusNotifierItem where the desktop offers it)
// whose menu shows the status line and the upload toggle. Activating it brings the window back, as a
// click on a dock icon would; its last entry ends Ombrel, as a dock icon's own menu offers.
class TrayIcon : public QObject {
  Q_OBJECT

 public:
  explicit TrayIcon(MenuBarPresence& presence, QObject* parent = nullptr);
  ~TrayIcon() override;

  // A tray host takes the item and it is showing: the window may hide on close.
  bool shown() const;

 Q_SIGNALS:
  void quitRequested();

 private:
  void rebuild();

  MenuBarPresence& presence_;
  QMenu menu_;
  QSystemTrayIcon icon_;
};

}  // namespace ombrel
