/*
 * Talks to NetworkManager through blocking D-Bus calls to join and leave Wi-Fi networks and to
 * find the router. Joining and the router lookup both start from the first Wi-Fi device
 * NetworkManager lists. A successful join stores the active connection's path under the network
 * name, and leaving looks it up there, so a network joined by other means is left alone. The
 * router lookup falls back to the kernel's route table when the bus gives no usable address. The
 * mutex guards only that map and is not held during a bus call.
 */
#include "host/network_manager.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QVariantMap>
#include <fstream>
#include <sstream>

using NmSettings = QMap<QString, QVariantMap>;
// Lets a QVariant hold the nested map, which joining needs to pass it as a D-Bus argument.
Q_DECLARE_METATYPE(NmSettings)

namespace ombrel {
namespace {

const QString kService = QStringLiteral("org.freedesktop.NetworkManager");
const QString kManagerPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString kManager = QStringLiteral("org.freedesktop.NetworkManager");
const QString kDevice = QStringLiteral("org.freedesktop.NetworkManager.Device");
const QString kWireless = QStringLiteral("org.freedesktop.NetworkManager.Device.Wireless");
const QString kAccessPoint = QStringLiteral("org.freedesktop.NetworkManager.AccessPoint");
const QString kIp4Config = QStringLiteral("org.freedesktop.NetworkManager.IP4Config");
const QString kDhcp4Config = QStringLiteral("org.freedesktop.NetworkManager.DHCP4Config");
constexpr uint kWifiDeviceType = 2;
// The limit is for one call, not a whole operation: a lookup that reads several properties can
// wait this long for each.
constexpr int kCallMs = 25'000;

// QtDBus can marshal the nested map only after this registration, so the constructor runs it
// before any join.
void registerTypes() {
  static std::once_flag once;
  std::call_once(once, [] { qDBusRegisterMetaType<NmSettings>(); });
}

// One property of an object; an invalid variant when the bus or the object does not give it.
QVariant property(QDBusConnection& bus, const QString& path, const QString& interface, const QString& name) {
  QDBusMessage call = QDBusMessage::createMethodCall(
      kService, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  call << interface << name;
  QDBusMessage reply = bus.call(call, QDBus::Block, kCallMs);
  // Callers lean on the invalid variant: it converts to 0, an empty string or an empty path, so a
  // failed read looks like a property that is not set.
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
  return reply.arguments().first().value<QDBusVariant>().variant();
}

QString objectPath(const QVariant& value) {
  return value.value<QDBusObjectPath>().path();
}

// An error reply gives an empty list, so callers see a failed call as no devices or no access
// points.
std::vector<QString> objectPaths(const QDBusMessage& reply) {
  std::vector<QString> paths;
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return paths;
  const QDBusArgument list = reply.arguments().first().value<QDBusArgument>();
  list.beginArray();
  while (!list.atEnd()) {
    QDBusObjectPath path;
    list >> path;
    paths.push_back(path.path());
  }
  list.endArray();
  return paths;
}

// QtDBus delivers a dictionary nested in a variant still packed as a QDBusArgument, so it has to
// be streamed out; toMap() serves a value that is already a map.
QVariantMap variantMap(const QVariant& value) {
  if (value.canConvert<QDBusArgument>()) {
    QVariantMap map;
    value.value<QDBusArgument>() >> map;
    return map;
  }
  return value.toMap();
}

bool isIpv4(const QString& text) {
  QStringList parts = text.split('.');
  if (parts.size() != 4) return false;
  for (const QString& part : parts) {
    bool ok = false;
    uint value = part.toUInt(&ok);
    if (!ok || value > 255 || part.isEmpty() || part.size() > 3) return false;
  }
  return true;
}

}  // namespace

NetworkManagerWifi::NetworkManagerWifi(QDBusConnection system, std::string routeTable)
    : bus_(std::move(system)), routeTable_(std::move(routeTable)) {
  registerTypes();
}

std::optional<QString> NetworkManagerWifi::wifiDevice() {
  if (!bus_.isConnected()) return std::nullopt;
  QDBusMessage call =
      QDBusMessage::createMethodCall(kService, kManagerPath, kManager, QStringLiteral("GetDevices"));
  for (const QString& path : objectPaths(bus_.call(call, QDBus::Block, kCallMs)))
    if (property(bus_, path, kDevice, QStringLiteral("DeviceType")).toUInt() == kWifiDeviceType) return path;
  return std::nullopt;
}

std::optional<std::string> NetworkManagerWifi::join(const std::string& ssid, const std::string& password) {
  auto device = wifiDevice();
  if (!device) return "no_wifi";
  const QByteArray wanted = QByteArray::fromStdString(ssid);
  // The names in range are matched as bytes: a network name need not be UTF-8.
  QDBusMessage list =
      QDBusMessage::createMethodCall(kService, *device, kWireless, QStringLiteral("GetAllAccessPoints"));
  QString found;
  for (const QString& point : objectPaths(bus_.call(list, QDBus::Block, kCallMs))) {
    if (property(bus_, point, kAccessPoint, QStringLiteral("Ssid")).toByteArray() == wanted) {
      found = point;
      break;
    }
  }
  // A D-Bus object path is never empty, so an empty one here means that no access point matched.
  if (found.isEmpty()) return "not_found";

  NmSettings settings;
  settings[QStringLiteral("connection")] = {{QStringLiteral("type"), QStringLiteral("802-11-wireless")},
                                            {QStringLiteral("id"), QString::fromStdString(ssid)},
                                            {QStringLiteral("autoconnect"), false}};
  settings[QStringLiteral("802-11-wireless")] = {{QStringLiteral("ssid"), wanted},
                                                 {QStringLiteral("mode"), QStringLiteral("infrastructure")}};
  // For an open network the security section is left out altogether, not sent with an empty key.
  if (!password.empty()) {
    settings[QStringLiteral("802-11-wireless-security")] = {
        {QStringLiteral("key-mgmt"), QStringLiteral("wpa-psk")},
        {QStringLiteral("psk"), QString::fromStdString(password)}};
  }
  settings[QStringLiteral("ipv4")] = {{QStringLiteral("method"), QStringLiteral("auto")}};
  QVariantMap options{{QStringLiteral("persist"), QStringLiteral("volatile")},
                      {QStringLiteral("bind-activation"), QStringLiteral("dbus-client")}};
  // This variant of the call takes the options map; AddAndActivateConnection has no argument for
  // it. The four arguments must keep this order and these D-Bus types, hence the QDBusObjectPath
  // wrapping: a plain string would change the call's signature.
  QDBusMessage add = QDBusMessage::createMethodCall(kService, kManagerPath, kManager,
                                                    QStringLiteral("AddAndActivateConnection2"));
  add << QVariant::fromValue(settings) << QVariant::fromValue(QDBusObjectPath(*device))
      << QVariant::fromValue(QDBusObjectPath(found)) << options;
  QDBusMessage reply = bus_.call(add, QDBus::Block, kCallMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2) return "join_failed";
  // The first value returned is the path of the new profile; the second is the active connection,
  // which is what DeactivateConnection expects.
  QString activeConnection = reply.arguments().at(1).value<QDBusObjectPath>().path();
  std::lock_guard lock(mutex_);
  active_[ssid] = activeConnection;
  return std::nullopt;
}

void NetworkManagerWifi::leave(const std::string& ssid) {
  QString activeConnection;
  {
    // The entry is taken out before the bus call, so two leaves at once cannot both deactivate it,
    // and a slow call does not block a join that wants the map.
    std::lock_guard lock(mutex_);
    auto it = active_.find(ssid);
    if (it == active_.end()) return;
    activeConnection = it->second;
    active_.erase(it);
  }
  // Deactivating this connection, not disconnecting the device, keeps the desktop's own autoconnect.
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kManagerPath, kManager,
                                                     QStringLiteral("DeactivateConnection"));
  call << QVariant::fromValue(QDBusObjectPath(activeConnection));
  bus_.call(call, QDBus::Block, kCallMs);
}

std::optional<std::string> NetworkManagerWifi::gateway() {
  auto device = wifiDevice();
  std::optional<QString> interfaceName;
  if (device) {
    QString name = property(bus_, *device, kDevice, QStringLiteral("IpInterface")).toString();
    if (name.isEmpty()) name = property(bus_, *device, kDevice, QStringLiteral("Interface")).toString();
    if (!name.isEmpty()) interfaceName = name;
    QString ip4 = objectPath(property(bus_, *device, kDevice, QStringLiteral("Ip4Config")));
    // NetworkManager writes "/" for an object that does not exist, so it counts as unset just like
    // an empty path.
    if (!ip4.isEmpty() && ip4 != QStringLiteral("/")) {
      QString router = property(bus_, ip4, kIp4Config, QStringLiteral("Gateway")).toString();
      if (isIpv4(router)) return router.toStdString();
    }
    QString dhcp = objectPath(property(bus_, *device, kDevice, QStringLiteral("Dhcp4Config")));
    if (!dhcp.isEmpty() && dhcp != QStringLiteral("/")) {
      QVariantMap options = variantMap(property(bus_, dhcp, kDhcp4Config, QStringLiteral("Options")));
      QString server = options.value(QStringLiteral("dhcp_server_identifier")).toString();
      if (isIpv4(server)) return server.toStdString();
    }
  }
  // Without a Wi-Fi device the name is empty and the first default route of any interface is
  // taken.
  return routeTableGateway(interfaceName);
}

// Returns the default route of the given interface as soon as it is met, else the first default
// route seen. A table that cannot be opened yields no lines and so no router.
std::optional<std::string> NetworkManagerWifi::routeTableGateway(
    const std::optional<QString>& interfaceName) const {
  std::ifstream table(routeTable_);
  std::string line;
  std::getline(table, line);  // the column names
  std::optional<std::string> any;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string iface, destination, gatewayHex, flagsHex;
    if (!(fields >> iface >> destination >> gatewayHex >> flagsHex)) continue;
    if (destination != "00000000") continue;
    // The flags are hexadecimal: "0003" has bit 0x2 and is kept, while "0001" is a route without a
    // router and is skipped.
    unsigned long flags = std::strtoul(flagsHex.c_str(), nullptr, 16);
    if (!(flags & 0x2)) continue;  // RTF_GATEWAY
    char* end = nullptr;
    unsigned long raw = std::strtoul(gatewayHex.c_str(), &end, 16);
    if (!end || *end != '\0' || gatewayHex.size() != 8) continue;
    // The kernel writes the address in memory order: little-endian on the machines this runs on.
    std::string dotted = std::to_string(raw & 0xFF) + "." + std::to_string(raw >> 8 & 0xFF) + "." +
                         std::to_string(raw >> 16 & 0xFF) + "." + std::to_string(raw >> 24 & 0xFF);
    if (interfaceName && QString::fromStdString(iface) == *interfaceName) return dotted;
    if (!any) any = dotted;
  }
  return any;
}

}  // namespace ombrel
