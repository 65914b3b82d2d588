#pragma once

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>

#include "core/channel/method_channel.h"

namespace ombrel {

// Tells the app on com.qorv_apps.ombrel/screen_lock when the machine is left alone: "screen_locked"
// when logind asks this session to lock or the screen saver turns on, "will_sleep" before the machine
// sleeps. The channel serves no calls. Desktops report no display sleep that all share, so
// "screens_slept" is not sent.
class ScreenLockWatch : public QObject {
  Q_OBJECT

 public:
  // `system` carries logind, `session` the screen saver.
  ScreenLockWatch(ChannelRegistry& registry, QDBusConnection system, QDBusConnection session,
                  QObject* parent = nullptr);
  ~ScreenLockWatch() override;

  // True once the watch follows this session's lock requests.
  bool watchingSession() const { return following_; }

 Q_SIGNALS:
  // The session's logind object was found (or could not be: empty path).
  void sessionResolved();

 private Q_SLOTS:
  void sessionLock();
  void prepareForSleep(bool start);
  void screenSaverActive(bool active);

 private:
  void resolveSession();
  void awaitMatchRule();
  void send(const char* reason);

  MethodChannel channel_;
  QDBusConnection system_;
  QDBusConnection session_;
  QString sessionPath_;
  bool following_ = false;
};

}  // namespace ombrel
