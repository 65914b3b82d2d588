#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "core/channel/method_channel.h"

namespace ombrel {

// The routes a clicked notification may open; anything else falls back to the uploads page.
bool isNotificationRoute(const std::string& route);

// Serves com.qorv_apps.ombrel/background_activity: while the app reports long work ("update"), logind is
// asked not to let the machine sleep or idle ("sleep:idle"), and the launcher shows the progress; a
// watchdog ends all of it when no update came for 180 s and tells the app "stopped" "silent". "finish"
// leaves a desktop notification (one per kind, replaced in place) while the window is not active; a click
// brings the window back and tells the app "open", which then takes the route once.
class BackgroundActivity : public QObject {
  Q_OBJECT

 public:
  struct Options {
    std::chrono::milliseconds watchdogTick{30'000};
    std::chrono::milliseconds silence{180'000};
    // Whether the app's window is the active one; a note is left only while it is not.
    std::function<bool()> appActive;
    std::function<void()> bringToFront;
  };

  BackgroundActivity(ChannelRegistry& registry, QDBusConnection system, QDBusConnection session,
                     Options options, QObject* parent = nullptr);
  ~BackgroundActivity() override;

  bool working() const { return working_; }
  bool inhibiting() const { return inhibitor_.isValid(); }
  // The server's id of the last note of a kind ("long_work_done", "bucket_check") and the route it opens.
  std::optional<std::pair<quint32, std::string>> lastNote(const std::string& identifier) const;

 private Q_SLOTS:
  void actionInvoked(uint id, const QString& action);

 private:
  void handle(const MethodCall& call, const ChannelResult& result);
  void begin();
  void stopActivity();
  void checkSilence();
  void showProgress(std::optional<double> fraction, std::optional<std::string> badge);
  void notify(const std::string& title, const std::string& text, const std::string& route,
              const std::string& identifier);
  bool notificationServer() const;

  MethodChannel channel_;
  QDBusConnection system_;
  QDBusConnection session_;
  Options options_;
  QTimer watchdog_;
  std::chrono::steady_clock::time_point lastHeard_;
  bool working_ = false;
  quint64 runs_ = 0;  // tells an inhibitor that arrives late from the run it was asked for
  QDBusUnixFileDescriptor inhibitor_;
  std::optional<std::string> pendingRoute_;
  // The server's id of each kind's last note, so that the next one replaces it; and the route of each id.
  std::map<std::string, quint32> noteIds_;
  std::map<quint32, std::string> routes_;
};

}  // namespace ombrel
