/*
 * Answers the app's questions about power and disk space without holding up the event loop on slow
 * sources. isOnBattery asks UPower with an asynchronous call and turns to the files under
 * powerSupplies_ when that brings no boolean; freeBytes runs on queue_. Both may therefore answer
 * after the call handler has returned. A value that cannot be found out is answered with null, not
 * with an error.
 */
#include "host/device_state_channel.h"

#include <sys/statvfs.h>

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QPointer>
#include <fstream>
#include <limits>

namespace ombrel {
namespace {

// A missing or unreadable file gives an empty text, which matches none of the values compared
// below.
std::string readLine(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == '\n' || line.back() == ' '))
    line.pop_back();
  return line;
}

}  // namespace

DeviceStateChannel::DeviceStateChannel(ChannelRegistry& registry, QDBusConnection bus,
                                       std::filesystem::path powerSupplies, QObject* parent)
    : QObject(parent),
      channel_(registry, channelName("device_state"), ChannelSide::Host),
      bus_(std::move(bus)),
      powerSupplies_(std::move(powerSupplies)),
      queue_("device_state") {
  channel_.setCallHandler([this](const MethodCall& call, const ChannelResult& result) {
    if (call.method == "isOnBattery") return isOnBattery(result);
    if (call.method == "freeBytes") {
      // The path itself, not a map; anything else answers null.
      auto* path = call.arguments.text();
      if (!path) return result.success();
      // A volume that hangs (a lost network mount) must not stop the event loop.
      queue_.post([result, path = std::filesystem::path(*path)] {
        auto bytes = freeBytes(path);
        result.success(bytes ? ChannelValue(*bytes) : ChannelValue());
      });
      return;
    }
    result.notImplemented();
  });
}

void DeviceStateChannel::isOnBattery(const ChannelResult& result) {
  // Holds copies of the result and the folder, because it may run later from the watcher's
  // callback.
  auto fallback = [result, folder = powerSupplies_] {
    auto onBattery = onBatteryFromSupplies(folder);
    result.success(onBattery ? ChannelValue(*onBattery) : ChannelValue());
  };
  if (!bus_.isConnected()) return fallback();
  auto message = QDBusMessage::createMethodCall("org.freedesktop.UPower", "/org/freedesktop/UPower",
                                                "org.freedesktop.DBus.Properties", "Get");
  message << QStringLiteral("org.freedesktop.UPower") << QStringLiteral("OnBattery");
  // Owned by this object, so a call still open when the channel goes is dropped with it; a
  // finished one deletes itself below.
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [result, fallback](QDBusPendingCallWatcher* call) {
            call->deleteLater();
            QDBusPendingReply<QDBusVariant> reply = *call;
            if (reply.isValid()) {
              auto value = reply.value().variant();
              // The type is checked first, as toBool would also turn numbers and texts into an
              // answer.
              if (value.typeId() == QMetaType::Bool) return result.success(value.toBool());
            }
            // No UPower, or an answer that is not a boolean: the kernel's own view.
            fallback();
          });
}

std::optional<bool> DeviceStateChannel::onBatteryFromSupplies(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  if (error) return std::nullopt;
  bool discharging = false;
  for (const auto& entry : entries) {
    auto type = readLine(entry.path() / "type");
    if (type == "Mains" || type == "USB") {
      // One supply that is online settles it, whatever the batteries say: a battery marked
      // "Discharging" beside a "Mains" with online 1 still gives false.
      if (readLine(entry.path() / "online") == "1") return false;
    } else if (type == "Battery") {
      // Peripheral batteries (mice, headsets) do not power the machine.
      if (readLine(entry.path() / "scope") == "Device") continue;
      // Only noted, not returned, since a later entry may be a supply that is online; the folder's
      // order is not fixed.
      if (readLine(entry.path() / "status") == "Discharging") discharging = true;
    }
  }
  return discharging;
}

std::optional<int64_t> DeviceStateChannel::freeBytes(const std::filesystem::path& path) {
  struct statvfs volume {};
  if (path.empty() || ::statvfs(path.c_str(), &volume) != 0) return std::nullopt;
  // f_bavail counts blocks of f_frsize bytes: 1000 blocks of 4096 make 4096000. Widening the first
  // factor makes the whole product 128 bits wide, so it cannot overflow.
  unsigned __int128 bytes = static_cast<unsigned __int128>(volume.f_bavail) * volume.f_frsize;
  // A volume too large for the signed result is reported as the largest int64_t instead of turning
  // negative.
  if (bytes > static_cast<unsigned __int128>(std::numeric_limits<int64_t>::max())) {
    return std::numeric_limits<int64_t>::max();
  }
  return static_cast<int64_t>(bytes);
}

}  // namespace ombrel
