#include "host/screen_lock_channel.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace ombrel {
namespace {

const QString kLogin = QStringLiteral("org.freedesktop.login1");
const QString kLoginPath = QStringLiteral("/org/freedesktop/login1");
const QString kLoginManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kLoginSession = QStringLiteral("org.freedesktop.login1.Session");
const QString kScreenSaver = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kScreenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString kBus = QStringLiteral("org.freedesktop.DBus");
const QString kBusPath = QStringLiteral("/org/freedesktop/DBus");
const QString kPeer = QStringLiteral("org.freedesktop.DBus.Peer");

}  // namespace

ScreenLockWatch::ScreenLockWatch(ChannelRegistry& registry, QDBusConnection system, QDBusConnection session,
                                 QObject* parent)
    : QObject(parent),
      channel_(registry, channelName("screen_lock"), ChannelSide::Host),
      system_(std::move(system)),
      session_(std::move(session)) {
  // Signals are taken only from the services' own names, never from any peer on the bus.
  if (system_.isConnected()) {
    system_.connect(kLogin, kLoginPath, kLoginManager, "PrepareForSleep", this, SLOT(prepareForSleep(bool)));
    resolveSession();
  }
  if (session_.isConnected()) {
    session_.connect(kScreenSaver, kScreenSaverPath, kScreenSaver, "ActiveChanged", this,
                     SLOT(screenSaverActive(bool)));
  }
}

ScreenLockWatch::~ScreenLockWatch() {
  if (system_.isConnected()) {
    system_.disconnect(kLogin, kLoginPath, kLoginManager, "PrepareForSleep", this,
                       SLOT(prepareForSleep(bool)));
    if (!sessionPath_.isEmpty()) {
      system_.disconnect(kLogin, sessionPath_, kLoginSession, "Lock", this, SLOT(sessionLock()));
    }
  }
  if (session_.isConnected()) {
    session_.disconnect(kScreenSaver, kScreenSaverPath, kScreenSaver, "ActiveChanged", this,
                        SLOT(screenSaverActive(bool)));
  }
}

void ScreenLockWatch::resolveSession() {
  // "auto" is the caller's session or, for a program the user's service manager started (as desktops
  // launch applications), the user's display session.
  auto message = QDBusMessage::createMethodCall(kLogin, kLoginPath, kLoginManager, "GetSession");
  message << QStringLiteral("auto");
  auto* watcher = new QDBusPendingCallWatcher(system_.asyncCall(message), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
    call->deleteLater();
    QDBusPendingReply<QDBusObjectPath> reply = *call;
    // No logind, or an answer that is not an object path: lock requests are not followed.
    if (reply.isValid() && !reply.value().path().isEmpty()) {
      sessionPath_ = reply.value().path();
      system_.connect(kLogin, sessionPath_, kLoginSession, "Lock", this, SLOT(sessionLock()));
      awaitMatchRule();
      return;
    }
    Q_EMIT sessionResolved();
  });
}

void ScreenLockWatch::awaitMatchRule() {
  // The connect above sends its match rule to the bus without waiting (only the first connect to a
  // name waits, for the name's owner), and a Lock sent meanwhile by logind is not routed to us. The bus
  // handles one connection's messages in order: once it answers a ping sent after the rule, the rule
  // holds.
  auto ping = QDBusMessage::createMethodCall(kBus, kBusPath, kPeer, "Ping");
  auto* watcher = new QDBusPendingCallWatcher(system_.asyncCall(ping), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
    call->deleteLater();
    following_ = true;
    Q_EMIT sessionResolved();
  });
}

void ScreenLockWatch::sessionLock() {
  send("screen_locked");
}

void ScreenLockWatch::prepareForSleep(bool start) {
  if (start) send("will_sleep");  // waking sends nothing
}

void ScreenLockWatch::screenSaverActive(bool active) {
  if (active) send("screen_locked");  // unlocking sends nothing
}

void ScreenLockWatch::send(const char* reason) {
  channel_.invokeMethod("locked", reason);
}

}  // namespace ombrel
