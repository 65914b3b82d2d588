/*
 * Turns the host's settings and the app lock into the texts and switch positions of the rows, and
 * passes switch presses on to the actions. menuBarRows() computes the rows afresh; setState()
 * stores them and signals only a difference. A press does not alter the rows itself: the new
 * position shows once setState() brings changed settings.
 */
#include "features/background/screens/window_settings_view.h"

namespace ombrel::background {

MenuBarRowsShown menuBarRows(const std::optional<MacWindowSettings>& loaded, bool appLock) {
  MenuBarRowsShown rows;
  // Nothing loaded (no host, or still asking): keep-running reads on, and neither switch moves.
  rows.keepRunningOn = !loaded || loaded->keepRunning;
  rows.keepRunningEnabled = loaded.has_value();
  // Set before the early return, so it also shows while nothing is loaded; the no-tray text below
  // replaces it.
  if (rows.keepRunningOn && appLock) rows.keepRunningSubtitle = "Until the app lock locks";
  if (!loaded) return rows;
  // Nothing could bring a hidden window back: the window cannot stay away, only the uploads can.
  if (loaded->keepRunning && !loaded->trayShown) {
    rows.keepRunningSubtitle = loaded->hourlyRun
                                   ? "This desktop shows no tray: closing the window quits, uploads under "
                                     "way finish in the background"
                                   : "This desktop shows no tray: closing the window quits";
  }
  // Presence and value are separate: none hides the row, false shows it off, true shows it on with
  // its subtitle.
  if (loaded->hourlyRun) {
    rows.hourlyShown = true;
    rows.hourlyOn = *loaded->hourlyRun;
    if (rows.hourlyOn) rows.hourlySubtitle = "Every hour, without a window";
  }
  const LoginItem item = loaded->openAtLogin;
  // An item awaiting approval reads as on, and its subtitle names the step still to take.
  rows.loginOn = item == LoginItem::on || item == LoginItem::needsApproval;
  rows.loginEnabled = true;
  if (item == LoginItem::needsApproval) {
    rows.loginSubtitle = "Allow it in System Settings, Login Items";
  } else if (item == LoginItem::unavailable) {
    rows.loginSubtitle = "This desktop does not offer it for this copy";
  } else if (item == LoginItem::on && loaded->keepRunning) {
    rows.loginSubtitle = "Starts with its window closed";
  }
  return rows;
}

std::string loginItemRefusedText(bool on) {
  return on ? "The desktop did not add Ombrel to the login items."
            : "The desktop did not remove Ombrel from the login items.";
}

// Starts with the rows of nothing loaded, so a first setState(std::nullopt, false) emits nothing.
MenuBarSettingsView::MenuBarSettingsView(Actions actions, QObject* parent)
    : QObject(parent), actions_(std::move(actions)), rows_(menuBarRows(std::nullopt, false)) {}

void MenuBarSettingsView::setState(std::optional<MacWindowSettings> loaded, bool appLock) {
  MenuBarRowsShown rows = menuBarRows(loaded, appLock);
  if (rows == rows_) return;
  rows_ = std::move(rows);
  Q_EMIT changed();
}

void MenuBarSettingsView::switchKeepRunning(bool on) {
  if (!rows_.keepRunningEnabled || !actions_.setKeepRunning) return;
  actions_.setKeepRunning(on);
}

void MenuBarSettingsView::switchOpenAtLogin(bool on) {
  if (!rows_.loginEnabled || !actions_.setOpenAtLogin) return;
  // The answer may come after the view is gone; alive_ dies with the view, so the callback tests
  // the weak pointer before it touches this.
  std::weak_ptr<bool> alive = alive_;
  actions_.setOpenAtLogin(on, [this, alive, on](std::optional<LoginItem> item) {
    if (alive.expired()) return;
    if (!item) {
      if (actions_.showError) actions_.showError(loginItemRefusedText(on));
      return;
    }
    if (on && *item == LoginItem::needsApproval && actions_.openLoginItems) actions_.openLoginItems();
  });
}

void MenuBarSettingsView::switchHourlyRun(bool on) {
  if (!rows_.hourlyShown || !rows_.keepRunningEnabled || !actions_.setHourlyRun) return;
  std::weak_ptr<bool> alive = alive_;
  actions_.setHourlyRun(on, [this, alive](std::optional<bool> state) {
    // Only an empty state is a failure: std::optional(false) is a valid answer and shows no toast.
    if (alive.expired() || state) return;
    if (actions_.showError) actions_.showError("The hourly run could not be switched.");
  });
}

}  // namespace ombrel::background
