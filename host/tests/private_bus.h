#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace ombrel::testing {

// A D-Bus daemon of the test's own, with nothing activatable on it: desktop services are faked on it,
// and the machine's buses are never touched.
class PrivateBus {
 public:
  PrivateBus();
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  bool running() const { return !address_.isEmpty(); }
  const QString& address() const { return address_; }

  // A new connection to the bus, closed when the bus goes.
  QDBusConnection connect(const QString& name);

 private:
  QTemporaryDir folder_;
  QProcess daemon_;
  QString address_;
  QStringList connections_;
};

}  // namespace ombrel::testing
