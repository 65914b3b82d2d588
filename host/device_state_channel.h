#pragma once

#include <QDBusConnection>
#include <QObject>
#include <filesystem>
#include <optional>

#include "core/channel/method_channel.h"
#include "core/channel/work_queue.h"

namespace ombrel {

// Serves com.qorv_apps.ombrel/device_state: whether the machine runs on battery (UPower, else the
// kernel's power-supply folder) and the free space of the volume holding a path.
class DeviceStateChannel : public QObject {
  Q_OBJECT

 public:
  // `bus` is where UPower is asked (the system bus); `powerSupplies` the kernel's power-supply folder.
  DeviceStateChannel(ChannelRegistry& registry, QDBusConnection bus,
                     std::filesystem::path powerSupplies = "/sys/class/power_supply",
                     QObject* parent = nullptr);

  // From the power-supply folder: true on battery, false on mains or with no battery at all, empty when
  // the folder cannot be read.
  static std::optional<bool> onBatteryFromSupplies(const std::filesystem::path& folder);
  // Bytes an unprivileged writer may still use on the volume holding `path`; empty when it cannot be told.
  static std::optional<int64_t> freeBytes(const std::filesystem::path& path);

 private:
  void isOnBattery(const ChannelResult& result);

  MethodChannel channel_;
  QDBusConnection bus_;
  std::filesystem::path powerSupplies_;
  WorkQueue queue_;
};

}  // namespace ombrel
