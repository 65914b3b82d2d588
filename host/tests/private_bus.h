#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>

namespace ombrel::testing {

// A D-Bus session bus of the test's own (never the machine's), stopped when the object goes.
class PrivateBus {
 public:
  PrivateBus();
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  const QString& address() const { return address_; }
  // A new connection to the bus under `name` (each name is its own client of the bus).
  QDBusConnection connect(const QString& name) const;

 private:
  QProcess daemon_;
  QString address_;
  mutable QStringList connections_;
};

}  // namespace ombrel::testing
