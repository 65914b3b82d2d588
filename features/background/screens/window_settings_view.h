#pragma once

// The settings rows of how the app lives beside its window: keep running with the window closed, the
// hourly run after the app quit, and open at login. Built from the host's settings and the app lock.

#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <string>

#include "features/background/settings/window_settings.h"

namespace ombrel::background {

struct MenuBarRowsShown {
  bool keepRunningOn = true;
  bool keepRunningEnabled = false;
  std::string keepRunningSubtitle;
  bool hourlyShown = false;
  bool hourlyOn = false;
  std::string hourlySubtitle;
  bool loginOn = false;
  bool loginEnabled = false;
  std::string loginSubtitle;

  bool operator==(const MenuBarRowsShown&) const = default;
};

// `loaded`: the host's settings, none while they load or when they failed; `appLock`: the app lock is on.
MenuBarRowsShown menuBarRows(const std::optional<MacWindowSettings>& loaded, bool appLock);

// The toast of a login-item change the desktop did not make.
std::string loginItemRefusedText(bool on);

class MenuBarSettingsView : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool keepRunningOn READ keepRunningOn NOTIFY changed)
  Q_PROPERTY(bool keepRunningEnabled READ keepRunningEnabled NOTIFY changed)
  Q_PROPERTY(QString keepRunningSubtitle READ keepRunningSubtitle NOTIFY changed)
  Q_PROPERTY(bool hourlyShown READ hourlyShown NOTIFY changed)
  Q_PROPERTY(bool hourlyOn READ hourlyOn NOTIFY changed)
  Q_PROPERTY(bool hourlyEnabled READ hourlyEnabled NOTIFY changed)
  Q_PROPERTY(QString hourlySubtitle READ hourlySubtitle NOTIFY changed)
  Q_PROPERTY(bool loginOn READ loginOn NOTIFY changed)
  Q_PROPERTY(bool loginEnabled READ loginEnabled NOTIFY changed)
  Q_PROPERTY(QString loginSubtitle READ loginSubtitle NOTIFY changed)

 public:
  struct Actions {
    std::function<void(bool on)> setKeepRunning;
    std::function<void(bool on, std::function<void(std::optional<LoginItem>)> done)> setOpenAtLogin;
    std::function<void()> openLoginItems;
    std::function<void(bool on, std::function<void(std::optional<bool>)> done)> setHourlyRun;
    std::function<void(const std::string& text)> showError;
  };

  explicit MenuBarSettingsView(Actions actions, QObject* parent = nullptr);

  void setState(std::optional<MacWindowSettings> loaded, bool appLock);
  const MenuBarRowsShown& rows() const { return rows_; }

  bool keepRunningOn() const { return rows_.keepRunningOn; }
  bool keepRunningEnabled() const { return rows_.keepRunningEnabled; }
  QString keepRunningSubtitle() const { return QString::fromStdString(rows_.keepRunningSubtitle); }
  bool hourlyShown() const { return rows_.hourlyShown; }
  bool hourlyOn() const { return rows_.hourlyOn; }
  // Switched only while settings are loaded, as keep-running.
  bool hourlyEnabled() const { return rows_.keepRunningEnabled; }
  QString hourlySubtitle() const { return QString::fromStdString(rows_.hourlySubtitle); }
  bool loginOn() const { return rows_.loginOn; }
  bool loginEnabled() const { return rows_.loginEnabled; }
  QString loginSubtitle() const { return QString::fromStdString(rows_.loginSubtitle); }

  Q_INVOKABLE void switchKeepRunning(bool on);
  Q_INVOKABLE void switchOpenAtLogin(bool on);
  Q_INVOKABLE void switchHourlyRun(bool on);

 Q_SIGNALS:
  void changed();

 private:
  Actions actions_;
  MenuBarRowsShown rows_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ombrel::background
