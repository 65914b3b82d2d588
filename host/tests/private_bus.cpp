#include "host/tests/private_bus.h"

#include <gtest/gtest.h>

namespace ombrel::testing {

PrivateBus::PrivateBus() {
  daemon_.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                QStringLiteral("--print-address=1")});
  if (!daemon_.waitForStarted(10'000)) {
    ADD_FAILURE() << "dbus-daemon did not start";
    return;
  }
  while (!daemon_.canReadLine() && daemon_.waitForReadyRead(10'000)) {
  }
  address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
  if (address_.isEmpty()) ADD_FAILURE() << "dbus-daemon gave no address";
}

PrivateBus::~PrivateBus() {
  for (const QString& name : connections_)
    QDBusConnection::disconnectFromBus(name);
  daemon_.terminate();
  if (!daemon_.waitForFinished(10'000)) daemon_.kill();
  daemon_.waitForFinished(10'000);
}

QDBusConnection PrivateBus::connect(const QString& name) const {
  QString unique = name + QLatin1Char('@') + address_;
  connections_ << unique;
  return QDBusConnection::connectToBus(address_, unique);
}

}  // namespace ombrel::testing
