#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core_base/src/json.h"
#include "features/camera/sessions/camera_session.h"

// A camera set up for import over Wi-Fi, as this device keeps it in the keychain.
namespace ombrel::camera {

std::string cameraKindName(CameraKind kind);
// "gopro", "ricoh" and "ptpip" exactly; anything else, absent included, is an OM camera.
CameraKind cameraKindFromName(const std::optional<std::string>& name);

struct CameraConfig {
  std::string id;
  std::string ssid;
  std::string password;
  CameraKind kind = CameraKind::om;
  std::optional<std::string> host;
  std::optional<int64_t> port;
  std::optional<std::string> name;
  std::optional<std::string> serialHash;
  std::optional<std::string> bluetoothName;
  std::optional<std::string> bluetoothPasscode;
  std::optional<std::string> albumId;
  bool deleteAfterBackup = false;
  bool switchOff = true;
  std::optional<int64_t> lastPullMs;
  std::optional<int64_t> lastPullCount;

  // A new camera with a fresh random id; switched off after a pull only when it is an OM camera.
  static CameraConfig create(CameraKind kind, std::string password, std::string ssid);
  // The connection replaced; the identity is kept only while network and address stay the same.
  CameraConfig withConnection(std::optional<std::string> bluetoothName,
                              std::optional<std::string> bluetoothPasscode,
                              std::optional<std::string> password, std::optional<std::string> ssid,
                              std::optional<std::string> host, std::optional<int64_t> port) const;
  CameraConfig copyWith(std::optional<std::string> albumId = std::nullopt,
                        std::optional<bool> deleteAfterBackup = std::nullopt,
                        std::optional<int64_t> lastPullCount = std::nullopt,
                        std::optional<int64_t> lastPullMs = std::nullopt,
                        std::optional<std::string> name = std::nullopt,
                        std::optional<std::string> serialHash = std::nullopt,
                        std::optional<bool> switchOff = std::nullopt) const;
  // The camera's name in every user text.
  std::string displayName() const;

  Json toJson() const;
  // None when "id" or "ssid" is not text (the PTP/IP identity entry, for one). Other keys of the wrong type
  // fail with storage::FormatError.
  static std::optional<CameraConfig> fromJson(const Json& json);

  bool operator==(const CameraConfig&) const = default;
};

// The lower-case hex BLAKE2b-256 of a fixed prefix and the serial; none without a serial. The same on every
// device, so that devices recognise each other's cameras.
std::optional<std::string> cameraSerialHash(const std::optional<std::string>& serial);

}  // namespace ombrel::camera
