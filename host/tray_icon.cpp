/*
 * Puts a tray item on the desktop for a MenuBarPresence: a menu change there rebuilds the menu
 * here, and clicks here go back to it as calls. The presence also holds a callback that asks
 * whether the item is showing. It must outlive the icon, whose destructor takes that callback
 * back.
 */
#include "host/tray_icon.h"

#include "host/app_icon.h"

namespace ombrel {

TrayIcon::TrayIcon(MenuBarPresence& presence, QObject* parent) : QObject(parent), presence_(presence) {
  icon_.setIcon(QIcon::fromTheme(QStringLiteral("ombrel"), applicationIcon()));
  icon_.setToolTip(QStringLiteral("Ombrel"));
  icon_.setContextMenu(&menu_);
  connect(&presence_, &MenuBarPresence::menuChanged, this, &TrayIcon::rebuild);
  connect(&icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    // Other reasons, such as a request for the context menu, must not bring up the window.
    if (reason != QSystemTrayIcon::Trigger && reason != QSystemTrayIcon::DoubleClick) return;
    presence_.showWindow();
  });
  rebuild();
  icon_.show();
  presence_.setTrayShown([this] { return shown(); });
}

TrayIcon::~TrayIcon() {
  presence_.setTrayShown({});
}

bool TrayIcon::shown() const {
  // Asked at every close: a tray host may come or go while Ombrel runs.
  return QSystemTrayIcon::isSystemTrayAvailable() && icon_.isVisible();
}

void TrayIcon::rebuild() {
  menu_.clear();
  for (const auto& entry : presence_.dockMenu()) {
    auto* action = menu_.addAction(entry.title);
    action->setEnabled(entry.enabled);
    // An entry without a command stays a plain label. Any non-empty command leads to the same
    // slot, whatever its text.
    if (!entry.command.empty())
      connect(action, &QAction::triggered, &presence_, &MenuBarPresence::toggleUploads);
  }
  menu_.addSeparator();
  auto* show = menu_.addAction(QStringLiteral("Show Ombrel"));
  connect(show, &QAction::triggered, &presence_, &MenuBarPresence::showWindow);
  auto* quit = menu_.addAction(QStringLiteral("Quit Ombrel"));
  connect(quit, &QAction::triggered, this, &TrayIcon::quitRequested);
}

}  // namespace ombrel
