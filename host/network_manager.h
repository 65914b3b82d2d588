#pragma once

#include <QDBusConnection>
#include <QString>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace ombrel {

// This computer's Wi-Fi through NetworkManager on the system bus. Blocking: the camera channel runs it on a
// queue of its own. Networks joined here are volatile and bound to this process's bus connection, so the
// password never reaches disk and the profile goes when Ombrel goes.
class NetworkManagerWifi {
 public:
  explicit NetworkManagerWifi(QDBusConnection system, std::string routeTable = "/proc/net/route");

  // None when joined, else "no_wifi", "not_found" or "join_failed" (a refusal, polkit's included).
  std::optional<std::string> join(const std::string& ssid, const std::string& password);
  // Deactivates the connection this object made for the network; nothing for any other network.
  void leave(const std::string& ssid);
  // The router of the Wi-Fi network as dotted IPv4 text: the device's IPv4 gateway, else its DHCP server,
  // else the default route of the route table; none when nothing names one.
  std::optional<std::string> gateway();

 private:
  std::optional<QString> wifiDevice();
  std::optional<std::string> routeTableGateway(const std::optional<QString>& interfaceName) const;

  QDBusConnection bus_;
  std::string routeTable_;
  std::mutex mutex_;
  std::map<std::string, QString> active_;  // network name -> active connection this object made
};

}  // namespace ombrel
