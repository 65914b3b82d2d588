#pragma once

#include <qcoro/qcorotask.h>

#include <QObject>
#include <functional>

#include "core/channel/method_channel.h"
#include "features/camera/link/camera_link.h"

namespace ombrel::camera {

// The host's camera channel ("com.qorv_apps.ombrel/camera") for the pull's worker thread: each call goes to
// the UI thread, where the channel lives, and the worker waits for the host's answer. An error reply and a
// host without the channel are CameraChannelErrors with the reply's code ("unavailable" for none).
class CameraHostChannel final : public CameraChannel {
 public:
  // `context` lives on the UI thread for as long as this object is used.
  CameraHostChannel(ChannelRegistry& registry, QObject* context);

  void join(const std::string& ssid, const std::string& password) override;
  void leave(const std::string& ssid) override;
  void wifiSettings() override;
  std::optional<std::string> gateway() override;
  std::optional<std::string> scanCode(const std::string& prompt) override;

 private:
  ChannelReply call(std::string method, ChannelValue arguments);

  MethodChannel channel_;
  QObject* context_;
};

// Reads a camera's code with this computer's camera, asked from the UI thread: a refusal shows its message
// through `toast`, a text that is no camera code the not-a-code message; a cancelled scan shows nothing.
// None unless a code was read.
QCoro::Task<std::optional<CameraCode>> scanCameraCode(std::shared_ptr<const MethodChannel> channel,
                                                      std::function<void(const std::string&)> toast);

}  // namespace ombrel::camera
