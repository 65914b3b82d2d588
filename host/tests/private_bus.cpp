/*
 * Runs a dbus-daemon on a configuration written to a temporary folder and takes its address from
 * its output. If a step of the constructor fails, the address stays empty and running() is false.
 */
#include "host/tests/private_bus.h"

#include <QFile>

namespace ombrel::testing {

PrivateBus::PrivateBus() {
  auto config = folder_.filePath("bus.conf");
  QFile file(config);
  if (!file.open(QIODevice::WriteOnly)) return;
  file.write(("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
              "<busconfig><type>session</type><listen>unix:dir=" +
              folder_.path() +
              "</listen><auth>EXTERNAL</auth>"
              "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
              "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
                 .toUtf8());
  // Flushes the configuration to disk before the daemon reads it.
  file.close();
  // Without forking, the daemon stays the process that daemon_ holds, so the destructor's
  // terminate() reaches it.
  daemon_.start("dbus-daemon", {"--config-file=" + config, "--print-address", "--nofork", "--nopidfile"});
  if (!daemon_.waitForStarted()) return;
  // The daemon prints its address once it listens.
  while (!daemon_.canReadLine() && daemon_.waitForReadyRead(10'000)) {
  }
  // Empty if the wait ended without a line.
  address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
}

PrivateBus::~PrivateBus() {
  for (const auto& name : connections_)
    QDBusConnection::disconnectFromBus(name);
  if (daemon_.state() != QProcess::NotRunning) {
    daemon_.terminate();
    daemon_.waitForFinished();
  }
}

QDBusConnection PrivateBus::connect(const QString& name) {
  // Qt keeps connections by name for the whole process, so the destructor needs the names to drop
  // them.
  connections_ << name;
  return QDBusConnection::connectToBus(address_, name);
}

}  // namespace ombrel::testing
