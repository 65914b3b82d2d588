/*
 * Stands in for the desktop's system services on a D-Bus connection the caller supplies, so that
 * power, lock and sleep events can be produced at will. Objects are exported under the real
 * service names, paths and interfaces, while signals are sent directly as messages. The garbage
 * variants keep those names but answer with the wrong type.
 */
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QObject>

namespace ombrel::testing {

// UPower's power state.
class FakeUPower : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.UPower")
  Q_PROPERTY(bool OnBattery READ onBattery)

 public:
  explicit FakeUPower(bool onBattery) : onBattery_(onBattery) {}
  bool onBattery() const { return onBattery_; }

 private:
  bool onBattery_;
};

// A UPower whose power state is a text.
class GarbageUPower : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.UPower")
  Q_PROPERTY(QString OnBattery READ onBattery)

 public:
  // A bare QVariant::toBool() turns "yes" into true, so only a check of the type reveals the bad
  // value.
  QString onBattery() const { return "yes"; }
};

// Takes either UPower class. The result is false if the name or the path is already taken; the
// connection does not own the object, so the caller keeps it alive.
inline bool publishUPower(QDBusConnection& bus, QObject* upower) {
  return bus.registerService("org.freedesktop.UPower") &&
         bus.registerObject("/org/freedesktop/UPower", upower, QDBusConnection::ExportAllProperties);
}

// logind's manager: it finds sessions by process and sends the lock and sleep signals.
class FakeLogind : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

 public:
  // Both the "auto" look-up and lock() use this path by default, so a listener that looked up its
  // session hears the lock.
  static constexpr const char* kSession = "/org/freedesktop/login1/session/_32";

  explicit FakeLogind(QDBusConnection bus) : bus_(std::move(bus)) {}

  // Only slots are exported, which leaves lock() and prepareForSleep() as plain calls for the
  // test.
  bool publish() {
    return bus_.registerService("org.freedesktop.login1") &&
           bus_.registerObject("/org/freedesktop/login1", this, QDBusConnection::ExportAllSlots);
  }

  void lock(const QString& session = kSession) {
    bus_.send(QDBusMessage::createSignal(session, "org.freedesktop.login1.Session", "Lock"));
  }
  // As in logind, true announces the coming sleep and false the wake-up.
  void prepareForSleep(bool start) {
    auto signal = QDBusMessage::createSignal("/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                             "PrepareForSleep");
    signal << start;
    bus_.send(signal);
  }

 public Q_SLOTS:
  QDBusObjectPath GetSession(const QString& id) {
    // An id of "7" gives the path ending in /session/7, which differs from the default session's.
    return QDBusObjectPath(id == "auto" ? kSession : "/org/freedesktop/login1/session/" + id);
  }

 private:
  QDBusConnection bus_;
};

// The same manager answering the session look-up with a text instead of an object path.
class GarbageLogind : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

 public Q_SLOTS:
  QString GetSession(const QString&) { return "not a path"; }
};

inline void sendScreenSaverActive(QDBusConnection& bus, bool active) {
  auto signal = QDBusMessage::createSignal("/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver",
                                           "ActiveChanged");
  signal << active;
  bus.send(signal);
}

}  // namespace ombrel::testing
