#pragma once

#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>

#include "core/channel/method_channel.h"
#include "core/channel/work_queue.h"
#include "host/network_manager.h"

namespace ombrel {

// com.qorv_apps.ombrel/camera: "join" and "leave" a camera's Wi-Fi network through NetworkManager on a
// queue of their own, "gateway" (the router address, or null), "wifiSettings" (the desktop's network
// settings) and "scanCode". Every error reply carries only its code.
class CameraChannel : public QObject {
 public:
  // Reads a code for "scanCode" and answers exactly once; none answers "no_camera".
  using ScanCode = std::function<void(const std::string& prompt, std::function<void(ChannelReply)> reply)>;

  // `settingsCommands`: the programs tried in order to show the network settings, each an argv.
  CameraChannel(ChannelRegistry& registry, QDBusConnection system,
                std::vector<QStringList> settingsCommands = defaultSettingsCommands(),
                std::string routeTable = "/proc/net/route", ScanCode scanCode = {});

  static std::vector<QStringList> defaultSettingsCommands();

 private:
  void handle(const MethodCall& call, const ChannelResult& result);

  MethodChannel channel_;
  std::shared_ptr<NetworkManagerWifi> wifi_;
  std::vector<QStringList> settingsCommands_;
  ScanCode scanCode_;
  WorkQueue queue_{"camera"};
};

}  // namespace ombrel
