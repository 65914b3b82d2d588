/*
 * Publishes a small NetworkManager object tree on a test bus and records the activations and
 * deactivations asked of it. A test fills FakeNetworkManager through publish, addPoint, setGateway
 * and setDhcpServer, which export objects and link them by object path, as a client would walk
 * them: manager to device, device to access points and configurations. The properties are plain
 * members read at the time of the query, so later changes show up in the next read but send no
 * change signal.
 */
#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QObject>
#include <QVariantMap>
#include <memory>
#include <vector>

using FakeNmSettings = QMap<QString, QVariantMap>;
// Lets QtDBus carry the nested map as a slot argument; FakeNetworkManager's constructor adds the
// D-Bus marshalling at run time.
Q_DECLARE_METATYPE(FakeNmSettings)

namespace ombrel::testing {

// NetworkManager's objects as the camera channel reads them: one device with its access points, its IPv4
// and DHCP configurations, and the manager that activates and deactivates connections.
class FakeNmManager : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.NetworkManager")

 public:
  std::vector<QDBusObjectPath> devices;
  // While this is empty, activation succeeds. Otherwise the call fails with this name and the
  // `last...` fields keep their earlier values.
  QString refusal;  // a D-Bus error name the activation answers with
  FakeNmSettings lastSettings;
  QVariantMap lastOptions;
  QString lastPoint;
  QStringList deactivated;

 public Q_SLOTS:
  QList<QDBusObjectPath> GetDevices() { return QList<QDBusObjectPath>(devices.begin(), devices.end()); }
  // The non-const reference parameters are D-Bus outputs, so the reply carries three values in
  // order: the settings path, the active connection path and the result map.
  QDBusObjectPath AddAndActivateConnection2(const FakeNmSettings& settings, const QDBusObjectPath&,
                                            const QDBusObjectPath& point, const QVariantMap& options,
                                            QDBusObjectPath& active, QVariantMap& result) {
    if (!refusal.isEmpty()) {
      // Once an error reply is sent by hand, Qt drops the slot's return value, so the empty path
      // below never reaches the caller.
      sendErrorReply(refusal, QStringLiteral("not allowed"));
      return {};
    }
    lastSettings = settings;
    lastOptions = options;
    lastPoint = point.path();
    active = QDBusObjectPath(QStringLiteral("/org/freedesktop/NetworkManager/ActiveConnection/7"));
    result = {};
    return QDBusObjectPath(QStringLiteral("/org/freedesktop/NetworkManager/Settings/7"));
  }
  void DeactivateConnection(const QDBusObjectPath& active) { deactivated << active.path(); }
};

class FakeNmDevice : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.NetworkManager.Device")
  Q_PROPERTY(uint DeviceType MEMBER deviceType)
  Q_PROPERTY(QString Interface MEMBER interfaceName)
  Q_PROPERTY(QDBusObjectPath Ip4Config MEMBER ip4)
  Q_PROPERTY(QDBusObjectPath Dhcp4Config MEMBER dhcp4)

 public:
  // Stands for the Wi-Fi case; publish(false) changes it to 1.
  uint deviceType = 2;
  QString interfaceName = QStringLiteral("wlan0");
  // "/" is a valid object path that stands for no configuration, since an empty path cannot be
  // sent over D-Bus. setGateway and setDhcpServer replace these two.
  QDBusObjectPath ip4{QStringLiteral("/")};
  QDBusObjectPath dhcp4{QStringLiteral("/")};
};

// The device's second interface, as an adaptor: one object path serves both.
class FakeNmWireless : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.NetworkManager.Device.Wireless")

 public:
  // An adaptor must be a child of the object it extends; the device then also deletes it.
  explicit FakeNmWireless(QObject* device) : QDBusAbstractAdaptor(device) {}
  std::vector<QDBusObjectPath> points;

 public Q_SLOTS:
  QList<QDBusObjectPath> GetAllAccessPoints() { return QList<QDBusObjectPath>(points.begin(), points.end()); }
};

class FakeNmAccessPoint : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.NetworkManager.AccessPoint")
  Q_PROPERTY(QByteArray Ssid MEMBER ssid)

 public:
  explicit FakeNmAccessPoint(QByteArray name) : ssid(std::move(name)) {}
  QByteArray ssid;
};

class FakeNmIp4Config : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.NetworkManager.IP4Config")
  Q_PROPERTY(QString Gateway MEMBER gateway)

 public:
  QString gateway;
};

class FakeNmDhcp4Config : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.NetworkManager.DHCP4Config")
  Q_PROPERTY(QVariantMap Options MEMBER options)

 public:
  QVariantMap options;
};

// The whole fake, published on one connection of a private bus.
struct FakeNetworkManager {
  explicit FakeNetworkManager(QDBusConnection bus) : bus_(std::move(bus)) {
    qDBusRegisterMetaType<FakeNmSettings>();
  }

  // Exports the manager and the device. Each registration is attempted even if an earlier one
  // failed, so `published` can show which step went wrong: "1011" means that the manager object
  // was not registered.
  bool publish(bool withWifi = true) {
    const QString device = QStringLiteral("/org/freedesktop/NetworkManager/Devices/3");
    // Only the reported type changes: the wireless adaptor stays attached. `this->` is needed
    // because the local path hides the member.
    if (!withWifi) this->device.deviceType = 1;
    manager.devices = {QDBusObjectPath(device)};
    bool service = bus_.registerService(QStringLiteral("org.freedesktop.NetworkManager"));
    bool root = bus_.registerObject(QStringLiteral("/org/freedesktop/NetworkManager"), &manager,
                                    QDBusConnection::ExportAllSlots);
    // ExportAdaptors is what makes the wireless interface answer on the device's own path.
    bool dev = bus_.registerObject(device, &this->device,
                                   QDBusConnection::ExportAllProperties | QDBusConnection::ExportAdaptors);
    bool wifi = true;
    published = std::to_string(service) + std::to_string(root) + std::to_string(dev) + std::to_string(wifi);
    return service && root && dev && wifi;
  }

  // Numbers paths from 1: the first point becomes AccessPoint/1. The point is listed for
  // GetAllAccessPoints only after its object is exported.
  void addPoint(const QByteArray& ssid) {
    QString path = QStringLiteral("/org/freedesktop/NetworkManager/AccessPoint/%1").arg(points.size() + 1);
    points.push_back(std::make_unique<FakeNmAccessPoint>(ssid));
    bus_.registerObject(path, points.back().get(), QDBusConnection::ExportAllProperties);
    wireless.points.push_back(QDBusObjectPath(path));
  }

  // Until this is called the device reports no IPv4 configuration. A repeated call changes the
  // gateway on the object already exported.
  void setGateway(const QString& gateway) {
    ip4.gateway = gateway;
    bus_.registerObject(QStringLiteral("/org/freedesktop/NetworkManager/IP4Config/1"), &ip4,
                        QDBusConnection::ExportAllProperties);
    device.ip4 = QDBusObjectPath(QStringLiteral("/org/freedesktop/NetworkManager/IP4Config/1"));
  }

  void setDhcpServer(const QString& server) {
    dhcp4.options = {{QStringLiteral("dhcp_server_identifier"), server}};
    bus_.registerObject(QStringLiteral("/org/freedesktop/NetworkManager/DHCP4Config/1"), &dhcp4,
                        QDBusConnection::ExportAllProperties);
    device.dhcp4 = QDBusObjectPath(QStringLiteral("/org/freedesktop/NetworkManager/DHCP4Config/1"));
  }

  FakeNmManager manager;
  FakeNmDevice device;
  // Owned by `device` through Qt's parent link, hence a reference and no delete. It must be
  // declared after `device`, which its constructor uses.
  FakeNmWireless& wireless = *new FakeNmWireless(&device);
  FakeNmIp4Config ip4;
  FakeNmDhcp4Config dhcp4;
  // Held by pointer because the bus keeps each object's address, which must not move when the
  // vector grows.
  std::vector<std::unique_ptr<FakeNmAccessPoint>> points;
  std::string published;

 private:
  QDBusConnection bus_;
};

}  // namespace ombrel::testing
