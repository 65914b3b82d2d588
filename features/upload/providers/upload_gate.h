#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/channel/channel_reply.h"
#include "core/channel/channel_value.h"
#include "core_base/src/clock.h"
#include "features/upload/pipeline/queue_upload_worker.h"

namespace ombrel {

class ChannelRegistry;

inline constexpr const char* kUploadGateLogScope = "upload.gate";

enum class NetworkKind { unmetered, meteredWifi, metered, mobile, none };

// The device's state as the gate weighs it.
struct DeviceConditions {
  NetworkKind network = NetworkKind::unmetered;
  bool charging = false;

  // Conditions only from a map whose "network" is one of the five names and whose "charging" is a boolean.
  static std::optional<DeviceConditions> fromMap(const ChannelValue& value);
  // The text that keeps uploads waiting under these settings; the charger is looked at first.
  std::optional<std::string> waitText(bool chargingOnly, bool wifiOnly) const;
  bool operator==(const DeviceConditions&) const = default;
};

// Where the device's state comes from. Blocking calls: never on the channel registry's thread.
class DeviceStateSource {
 public:
  virtual ~DeviceStateSource() = default;
  virtual std::optional<DeviceConditions> conditions() = 0;
  virtual std::optional<int64_t> freeBytes(const std::string& path) = 0;
  // `onEvent` gets each change the host reports until the handle is destroyed.
  virtual std::shared_ptr<void> listen(std::function<void(const DeviceConditions&)> onEvent) = 0;
};

// The app's end of the host's device-state channel and its events channel.
class DeviceStateClient final : public DeviceStateSource {
 public:
  // An answer that does not come within `answerWithin` counts as none.
  DeviceStateClient(ChannelRegistry& registry, Clock& clock = SystemClock::instance(),
                    std::chrono::milliseconds answerWithin = std::chrono::seconds(5));
  ~DeviceStateClient() override;

  std::optional<DeviceConditions> conditions() override;
  std::optional<int64_t> freeBytes(const std::string& path) override;
  std::shared_ptr<void> listen(std::function<void(const DeviceConditions&)> onEvent) override;

 private:
  std::optional<ChannelReply> ask(const std::string& method, ChannelValue arguments);
  void event(const ChannelValue& value);

  ChannelRegistry& registry_;
  Clock& clock_;
  std::chrono::milliseconds answerWithin_;
  std::mutex mutex_;
  std::map<uint64_t, std::function<void(const DeviceConditions&)>> listeners_;
  uint64_t next_ = 0;
  uint64_t eventsToken_ = 0;
};

// Texts by which other features hold uploads back; the oldest holder's text is the state.
class UploadHold {
 public:
  void hold(const std::string& text);
  // Removes the first equal text; a text not held changes nothing.
  void release(const std::string& text);
  std::optional<std::string> state() const;
  // `listener` gets each new state until the handle is destroyed.
  std::shared_ptr<void> onChange(std::function<void(const std::optional<std::string>&)> listener);

 private:
  void changed(const std::optional<std::string>& before);

  mutable std::mutex mutex_;
  std::vector<std::string> holders_;
  std::map<uint64_t, std::function<void(const std::optional<std::string>&)>> listeners_;
  uint64_t next_ = 0;
};

inline constexpr const char* kCameraWifiHold = "Waiting: this device is on a camera's Wi-Fi";
inline constexpr const char* kHomeMoveHold = "Waiting: the library's home is moving";

struct UploadGateSettings {
  bool wifiOnly = false;
  bool chargingOnly = false;
};

// Weighs the device's conditions against the settings.
class UploadGate {
 public:
  UploadGate(DeviceStateSource& device, std::function<UploadGateSettings()> settings)
      : device_(device), settings_(std::move(settings)) {}
  std::optional<std::string> waitReason();
  DeviceStateSource& device() { return device_; }

 private:
  DeviceStateSource& device_;
  std::function<UploadGateSettings()> settings_;
};

// The worker's wait reason: a hold first, then the gate when there is one.
std::optional<std::string> uploadWaitReason(const UploadHold& hold, UploadGate* gate);

// Looks at the device again while uploads drain or are held: on each device event (or every 30 s when the
// host sends none) it has the worker check the device, or starts a drain when the hold may be over. Looks
// run on a thread of their own, one at a time.
class UploadGateWatch {
 public:
  struct Options {
    // Whether the app is in the foreground; unknown counts as yes.
    std::function<bool()> foreground;
    std::function<void()> drainAction;
    Clock* clock = nullptr;
  };
  UploadGateWatch(QueueUploadWorker& worker, DeviceStateSource& device, Options options);
  ~UploadGateWatch();
  UploadGateWatch(const UploadGateWatch&) = delete;
  UploadGateWatch& operator=(const UploadGateWatch&) = delete;

  // The app came back to the foreground.
  void resumed();
  bool listening() const;

 private:
  void update(const UploadProgress& progress);
  void freshLook();
  void run();

  QueueUploadWorker& worker_;
  DeviceStateSource& device_;
  Options options_;
  Clock& clock_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool closing_ = false;
  bool wanted_ = false;
  bool lookAsked_ = false;
  bool draining_ = false;
  std::optional<std::string> heldBy_;
  std::shared_ptr<void> events_;
  std::optional<CancelToken> sleep_;
  std::shared_ptr<void> progress_;
  std::thread thread_;
};

}  // namespace ombrel
