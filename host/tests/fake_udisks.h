/*
 * Plays the UDisks2 service for tests by answering GetManagedObjects from a map that addBlock
 * fills, or from a function that can return arbitrary arguments. It handles raw messages instead
 * of exporting slots, so a reply need not have the proper signature. Block devices exist only as
 * entries in that reply and as the source path of the signals relabel sends.
 */
#pragma once

#include <sys/sysmacros.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QVariantMap>
#include <functional>

using FakeUdisksInterfaces = QMap<QString, QVariantMap>;
using FakeUdisksObjects = QMap<QDBusObjectPath, FakeUdisksInterfaces>;  // both known to Qt as they stand

namespace ombrel::testing {

// UDisks2's object manager as the cards channel reads it. By default it answers with `objects`; `answer`
// replaces the reply's arguments to send any shape at all.
class FakeUdisks : public QDBusVirtualObject {
 public:
  explicit FakeUdisks(QDBusConnection bus) : bus_(std::move(bus)) {
    // Both map types must be registered before a reply can marshal them.
    qDBusRegisterMetaType<FakeUdisksInterfaces>();
    qDBusRegisterMetaType<FakeUdisksObjects>();
  }
  // The connection holds a plain pointer to this object, so the path is released before the object
  // goes away.
  ~FakeUdisks() override { bus_.unregisterObject(QStringLiteral("/org/freedesktop/UDisks2")); }

  bool publish() {
    return bus_.registerService(QStringLiteral("org.freedesktop.UDisks2")) &&
           bus_.registerVirtualObject(QStringLiteral("/org/freedesktop/UDisks2"), this);
  }

  // Packs the two numbers into one 64-bit DeviceNumber, replacing one given in `properties`: 8 and
  // 1 become 2049. A second call for the same name replaces its Block properties but keeps its
  // other interfaces.
  void addBlock(const QString& name, uint32_t major, uint32_t minor, QVariantMap properties) {
    properties.insert(QStringLiteral("DeviceNumber"),
                      QVariant::fromValue(qulonglong(::makedev(major, minor))));
    objects[QDBusObjectPath(QStringLiteral("/org/freedesktop/UDisks2/block_devices/") + name)].insert(
        QStringLiteral("org.freedesktop.UDisks2.Block"), properties);
  }

  // What a label change on the device sends.
  bool relabel(const QString& name, const QString& label,
               const QString& interfaceName = QStringLiteral("org.freedesktop.UDisks2.Block")) {
    // Sends only the signal: `objects` keeps the old label, so a later GetManagedObjects still
    // reports that one unless the test changes it too.
    QDBusMessage signal = QDBusMessage::createSignal(
        QStringLiteral("/org/freedesktop/UDisks2/block_devices/") + name,
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"));
    signal << interfaceName << QVariantMap{{QStringLiteral("IdLabel"), label}} << QStringList();
    // True means the message was queued, not that a listener has received it.
    return bus_.send(signal);
  }

  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    // Returning false tells Qt that the message was not handled here.
    if (message.member() != QLatin1String("GetManagedObjects")) return false;
    QDBusMessage reply = message.createReply();
    // Called anew for each request, so a test can vary the answer between calls.
    if (answer)
      reply.setArguments(answer());
    else
      reply << QVariant::fromValue(objects);
    connection.send(reply);
    return true;
  }

  FakeUdisksObjects objects;
  std::function<QVariantList()> answer;

 private:
  QDBusConnection bus_;
};

}  // namespace ombrel::testing
