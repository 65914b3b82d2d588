#pragma once

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <vector>

namespace ombrel::testing {

// A notification server: it keeps what it was asked to show and clicks on request.
class FakeNotifications : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  struct Shown {
    uint id;
    uint replaces;
    QString summary;
    QString body;
    QStringList actions;
  };

  explicit FakeNotifications(QDBusConnection bus) : bus_(std::move(bus)) {}
  bool publish() {
    return bus_.registerService("org.freedesktop.Notifications") &&
           bus_.registerObject("/org/freedesktop/Notifications", this, QDBusConnection::ExportAllSlots);
  }
  void click(uint id, const QString& action = "default") {
    auto signal = QDBusMessage::createSignal("/org/freedesktop/Notifications",
                                             "org.freedesktop.Notifications", "ActionInvoked");
    signal << id << action;
    bus_.send(signal);
  }

  std::vector<Shown> shown;

 public Q_SLOTS:
  uint Notify(const QString&, uint replaces, const QString&, const QString& summary, const QString& body,
              const QStringList& actions, const QVariantMap&, int) {
    const uint id = replaces != 0 ? replaces : next_++;
    shown.push_back({id, replaces, summary, body, actions});
    return id;
  }

 private:
  QDBusConnection bus_;
  uint next_ = 7;
};

// logind's inhibitor locks: each lock is a pipe whose reading end goes to the caller; the lock is held
// while that end stays open anywhere.
class FakeInhibitor : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

 public:
  explicit FakeInhibitor(QDBusConnection bus) : bus_(std::move(bus)) {}
  ~FakeInhibitor() override {
    for (int fd : writeEnds_)
      ::close(fd);
  }
  bool publish() {
    return bus_.registerService("org.freedesktop.login1") &&
           bus_.registerObject("/org/freedesktop/login1", this, QDBusConnection::ExportAllSlots);
  }
  // Locks whose reading end is still open somewhere.
  int held() const {
    int count = 0;
    for (int fd : writeEnds_) {
      pollfd entry{fd, POLLOUT, 0};
      if (::poll(&entry, 1, 0) >= 0 && !(entry.revents & (POLLERR | POLLHUP))) ++count;
    }
    return count;
  }

  QStringList what;

 public Q_SLOTS:
  QDBusUnixFileDescriptor Inhibit(const QString& kinds, const QString&, const QString&, const QString&) {
    what << kinds;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return {};
    writeEnds_.push_back(ends[1]);
    QDBusUnixFileDescriptor handed(ends[0]);  // a copy of the reading end
    ::close(ends[0]);
    return handed;
  }

 private:
  QDBusConnection bus_;
  std::vector<int> writeEnds_;
};

}  // namespace ombrel::testing
