#pragma once

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/secrets/secrets_store.h"
#include "features/camera/config/camera_config.h"
#include "features/camera/known/known_cameras.h"

namespace ombrel::camera {

// The id under which this device's PTP/IP identity is kept beside the cameras.
inline constexpr const char* kPtpIpGuidId = "ptpip.guid";

// The cameras of this device, loaded from the keychain and kept there: each one's settings are one entry,
// and a list entry holds their ids.
class CamerasNotifier final : public KnownCameras {
 public:
  explicit CamerasNotifier(const SecretsStore& secrets) : secrets_(secrets) {}

  // Loads the list in the order of the ids; entries that are missing or no JSON object are left out. A
  // camera entry whose values have the wrong types fails the load.
  QCoro::Task<std::vector<CameraConfig>> build();
  // Writes the camera's entry, adds its id to the list entry when missing and publishes the list with the
  // camera replaced or appended. Keychain errors reach the caller.
  QCoro::Task<> save(CameraConfig config);

  std::optional<std::vector<CameraConfig>> cameras() const override { return list_; }
  void setCameras(std::vector<CameraConfig> cameras) override;
  // Called whenever the published list changes.
  std::function<void(const std::vector<CameraConfig>&)> onChange;

 private:
  const SecretsStore& secrets_;
  std::optional<std::vector<CameraConfig>> list_;
};

// This device's 16-byte PTP/IP identity; made from the secure random source and kept when none is stored.
QCoro::Task<std::vector<int>> readPtpIpGuid(const SecretsStore& secrets);

}  // namespace ombrel::camera
