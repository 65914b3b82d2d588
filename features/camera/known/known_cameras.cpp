/*
 * Removes one camera from the keychain, then the library's kv table, then the app's list. Each
 * step finishes before the next starts. The stored id list is read before anything is written, so
 * a failure there leaves all three places untouched.
 */
#include "features/camera/known/known_cameras.h"

#include <algorithm>

#include "core_base/src/json.h"
#include "core_sync/src/db/queries.h"

namespace ombrel::camera {

std::string knownCameraKey(const std::string& id) {
  return "ombrel.camera." + id;
}

std::string takenKey(const std::string& id) {
  return "camera." + id + ".taken";
}

QCoro::Task<> forgetCameraSecrets(const SecretsStore& secrets, std::string id) {
  const std::vector<std::string> ids = co_await secrets.readStoredCameras();
  Json kept = Json::array();
  for (const auto& other : ids)
    if (other != id) kept.push_back(other);
  co_await secrets.writeText(keychain_keys::cameras, kept.dump());
  co_await secrets.deleteEntry(knownCameraKey(id));
}

QCoro::Task<> removeCamera(const SecretsStore& secrets, sync::db::LibraryDb& db, KnownCameras& known,
                           std::string id) {
  co_await forgetCameraSecrets(secrets, id);
  sync::db::deleteKv(db, takenKey(id));
  // A list that is not loaded ends up as a loaded, empty one.
  std::vector<CameraConfig> left = known.cameras().value_or(std::vector<CameraConfig>{});
  std::erase_if(left, [&id](const CameraConfig& c) { return c.id == id; });
  known.setCameras(std::move(left));
}

}  // namespace ombrel::camera
