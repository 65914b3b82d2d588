/*
 * Turns the app's camera calls into work on NetworkManager, desktop settings programs and a
 * supplied code scanner. The Wi-Fi calls "join", "leave" and "gateway" go to queue_ and answer
 * from its second callback, while the other calls are handled directly in handle.
 */
#include "host/camera_channel.h"

#include <QProcess>

namespace ombrel {

CameraChannel::CameraChannel(ChannelRegistry& registry, QDBusConnection system,
                             std::vector<QStringList> settingsCommands, std::string routeTable,
                             ScanCode scanCode)
    : channel_(registry, channelName("camera"), ChannelSide::Host),
      wifi_(std::make_shared<NetworkManagerWifi>(std::move(system), std::move(routeTable))),
      settingsCommands_(std::move(settingsCommands)),
      scanCode_(std::move(scanCode)) {
  channel_.setCallHandler(
      [this](const MethodCall& call, const ChannelResult& result) { handle(call, result); });
}

std::vector<QStringList> CameraChannel::defaultSettingsCommands() {
  return {{QStringLiteral("gnome-control-center"), QStringLiteral("wifi")},
          {QStringLiteral("systemsettings"), QStringLiteral("kcm_networkmanagement")},
          {QStringLiteral("nm-connection-editor")}};
}

void CameraChannel::handle(const MethodCall& call, const ChannelResult& result) {
  ChannelArgs args(call.arguments);
  if (call.method == "join") {
    auto ssid = args.text("ssid");
    if (!ssid) return result.error("bad_args");
    std::string password = args.text("password").value_or("");
    // The job holds its own share of wifi_ and copies of the texts, so it uses no member of this
    // object while it runs.
    queue_.run(
        this, [wifi = wifi_, ssid = *ssid, password] { return wifi->join(ssid, password); },
        [result](std::optional<std::string> refusal) {
          // An empty optional means the network was joined; otherwise it holds the error code for
          // the app.
          if (refusal) return result.error(*refusal);
          result.success();
        });
    return;
  }
  if (call.method == "leave") {
    auto ssid = args.text("ssid");
    queue_.run(
        this,
        [wifi = wifi_, ssid] {
          // Without an ssid nothing is left, yet the call still succeeds.
          if (ssid) wifi->leave(*ssid);
        },
        [result] { result.success(); });
    return;
  }
  if (call.method == "gateway") {
    queue_.run(
        this, [wifi = wifi_] { return wifi->gateway(); },
        [result](std::optional<std::string> router) {
          // No router is a normal answer, sent as null and not as an error.
          if (!router) return result.success();
          result.success(ChannelValue(*router));
        });
    return;
  }
  if (call.method == "wifiSettings") {
    for (const QStringList& argv : settingsCommands_)
      if (!argv.isEmpty() && QProcess::startDetached(argv.first(), argv.mid(1))) break;
    return result.success();
  }
  if (call.method == "scanCode") {
    if (!scanCode_) return result.error("no_camera");
    // The callback keeps a copy of result, so the scanner may answer long after handle has
    // returned.
    scanCode_(args.text("prompt").value_or(""),
              [result](ChannelReply reply) { result.reply(std::move(reply)); });
    return;
  }
  result.notImplemented();
}

}  // namespace ombrel
