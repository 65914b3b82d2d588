#pragma once

#include <qcoro/qcorotask.h>

#include <optional>
#include <string>
#include <vector>

#include "core/secrets/secrets_store.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "features/camera/config/camera_config.h"

// Removing a known camera: its settings leave the keychain, its taken-files record leaves the library, and
// the app's list of cameras loses it. The photos it delivered stay.
namespace ombrel::camera {

// "ombrel.camera." + id: the camera's connection settings in the keychain.
std::string knownCameraKey(const std::string& id);
// "camera." + id + ".taken": the library's record of what was already taken from it.
std::string takenKey(const std::string& id);

// The app's list of known cameras, as the camera import keeps it; none while it is not loaded.
class KnownCameras {
 public:
  virtual ~KnownCameras() = default;
  virtual std::optional<std::vector<CameraConfig>> cameras() const = 0;
  virtual void setCameras(std::vector<CameraConfig> cameras) = 0;
};

// Writes the id list without `id` (an empty array when none is left) and deletes its settings. A malformed
// list fails with the store's format error and is not rewritten.
QCoro::Task<> forgetCameraSecrets(const SecretsStore& secrets, std::string id);
// Errors reach the caller; removing again completes a removal cut short.
QCoro::Task<> removeCamera(const SecretsStore& secrets, sync::db::LibraryDb& db, KnownCameras& known,
                           std::string id);

}  // namespace ombrel::camera
