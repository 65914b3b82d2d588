#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWindow>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/channel/method_channel.h"
#include "host/host_defaults.h"
#include "host/login_item.h"

namespace ombrel {

// One entry of the tray menu: the status line (disabled) or the upload toggle.
struct MenuEntry {
  QString title;
  bool enabled = false;
  std::string command;  // the app method the entry sends; empty for the status line

  bool operator==(const MenuEntry&) const = default;
};

// Ombrel's presence outside its window (the tray item on Linux): it hides the window on close while
// keep-running is on and the tray item is shown, brings it back, keeps the status line and upload toggle the
// app pushes, and serves com.qorv_apps.ombrel/menu_bar. One per process, made by the main window.
class MenuBarPresence : public QObject {
  Q_OBJECT

 public:
  MenuBarPresence(QWindow* window, ChannelRegistry& registry, HostDefaults& defaults, LoginItem loginItem,
                  QObject* parent = nullptr);
  ~MenuBarPresence() override;

  // The presence while it exists; never keeps it alive.
  static MenuBarPresence* shared();

  // A fresh menu: the status line, then the upload toggle while the app offers one.
  std::vector<MenuEntry> dockMenu() const;
  const QString& line() const { return line_; }
  const std::optional<std::string>& uploads() const { return uploads_; }
  bool hidden() const { return hidden_; }
  QWindow* window() const { return window_; }

  bool keepRunning() const { return defaults_.keepRunning(); }
  // Whether a tray item is really on screen right now (a way back to a hidden window); none by default.
  void setTrayShown(std::function<bool()> shown) { trayShown_ = std::move(shown); }
  // Closing the window hides it only while keep-running is on and the tray item is there to bring it
  // back; otherwise the process would run on out of reach.
  bool hidesOnClose() const { return keepRunning() && trayShown_ && trayShown_(); }

  // Where the hourly background run's systemd units go and the program they start; without a program the
  // switch is "unavailable".
  void setDrainTimer(std::filesystem::path unitFolder, std::string program) {
    unitFolder_ = std::move(unitFolder);
    drainProgram_ = std::move(program);
  }
  // "on", "off" or "unavailable".
  std::string backgroundUploads() const;

  // Where no tray is shown, a closed window hands uploads under way to the headless run; this starts it
  // (by default `<program> --drain`, detached) and says whether it started.
  void setHeadlessStarter(std::function<bool()> start) { startHeadless_ = std::move(start); }
  // What the person is told, once, when closing the window quits for want of a tray.
  QString noTrayNotice() const;
  // The answer to that notice: true goes on closing, false keeps the window.
  Q_INVOKABLE void answerNoTrayNotice(bool close);

  // Launching finished: a start at login with keep-running on goes straight to the tray, if one is shown.
  void finishLaunching(bool loginLaunch);
  void showWindow();
  void hideWindow();
  // The toggle was picked: the app gets "pause" or "resume".
  void toggleUploads();

 Q_SIGNALS:
  // The status line or the toggle changed.
  void menuChanged();
  // The window was closed with keep-running off, or with no tray to come back from: the process ends.
  void closedForGood();
  // The first close with keep-running on and no tray: the window stays until the notice is answered.
  void noTrayNoticeWanted();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void handle(const MethodCall& call, const ChannelResult& result);
  void visibilityChanged(QWindow::Visibility visibility);
  void closeForGood();
  bool uploadsUnderWay() const { return uploads_ == "pause"; }

  QPointer<QWindow> window_;
  MethodChannel channel_;
  HostDefaults& defaults_;
  LoginItem loginItem_;
  QString line_;
  std::optional<std::string> uploads_;
  bool hidden_ = false;
  bool hideAfterFullScreen_ = false;
  std::function<bool()> trayShown_;
  std::filesystem::path unitFolder_;
  std::string drainProgram_;
  std::function<bool()> startHeadless_;
};

}  // namespace ombrel
