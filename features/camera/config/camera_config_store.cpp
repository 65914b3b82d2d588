/*
 * Keeps the camera settings and this device's PTP/IP identity as separate keychain entries, found
 * through one list entry of ids. Reading starts from that list and then fetches each entry;
 * writing stores the entry and then lists its id if needed. The identity shares this list with the
 * cameras, and build drops it because it has no ssid. The notifier holds the published copy in
 * memory, which changes only after the keychain work has succeeded.
 */
#include "features/camera/config/camera_config_store.h"

#include "core_base/src/bytes.h"
#include "core_crypto/src/sodium.h"

namespace ombrel::camera {

namespace {

// The JSON objects of the listed entries, in the order of the ids.
QCoro::Task<std::vector<Json>> storedCameraObjects(const SecretsStore& secrets) {
  std::vector<Json> objects;
  for (const std::string& id : co_await secrets.readStoredCameras()) {
    auto text = co_await secrets.readText(knownCameraKey(id));
    if (!text) continue;
    auto json = parseJson(*text);
    if (json && json->is_object()) objects.push_back(std::move(*json));
  }
  co_return objects;
}

// The entry goes first, so an id is added to the list only once there is something to find under
// it. A known id ends the work early, which keeps the list free of duplicates and its order
// unchanged.
QCoro::Task<> writeEntry(const SecretsStore& secrets, std::string id, std::string value) {
  co_await secrets.writeText(knownCameraKey(id), std::move(value));
  std::vector<std::string> ids = co_await secrets.readStoredCameras();
  if (std::find(ids.begin(), ids.end(), id) != ids.end()) co_return;
  ids.push_back(id);
  Json list = Json::array();
  for (const auto& each : ids)
    list.push_back(each);
  co_await secrets.writeText(keychain_keys::cameras, list.dump());
}

// 32 digits are exactly 16 bytes. readPtpIpGuid relies on this check when it takes the result of
// fromHex without testing it.
bool isLowerHex32(const Json& value) {
  if (!value.is_string()) return false;
  const auto& text = value.get_ref<const std::string&>();
  return text.size() == 32 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

}  // namespace

QCoro::Task<std::vector<CameraConfig>> CamerasNotifier::build() {
  std::vector<CameraConfig> list;
  for (const Json& object : co_await storedCameraObjects(secrets_))
    if (auto config = CameraConfig::fromJson(object)) list.push_back(std::move(*config));
  // Reached only when every entry could be read: if fromJson throws, the list published before
  // stays as it was.
  setCameras(list);
  co_return list;
}

QCoro::Task<> CamerasNotifier::save(CameraConfig config) {
  // Written before the list in memory is touched, so a keychain error leaves the published cameras
  // unchanged.
  co_await writeEntry(secrets_, config.id, config.toJson().dump());
  std::vector<CameraConfig> list = list_.value_or(std::vector<CameraConfig>{});
  auto same =
      std::find_if(list.begin(), list.end(), [&](const CameraConfig& c) { return c.id == config.id; });
  if (same != list.end())
    *same = config;
  else
    list.push_back(config);
  setCameras(std::move(list));
}

void CamerasNotifier::setCameras(std::vector<CameraConfig> cameras) {
  // Stored before the callback runs, so a listener that asks cameras() already gets the new list.
  list_ = std::move(cameras);
  if (onChange) onChange(*list_);
}

QCoro::Task<std::vector<int>> readPtpIpGuid(const SecretsStore& secrets) {
  for (const Json& object : co_await storedCameraObjects(secrets)) {
    auto id = object.find("id");
    auto guid = object.find("guid");
    if (id == object.end() || *id != kPtpIpGuidId || guid == object.end() || !isLowerHex32(*guid)) continue;
    Bytes bytes = *fromHex(guid->get<std::string>());
    co_return std::vector<int>(bytes.begin(), bytes.end());
  }
  Bytes fresh = crypto::randomBytes(16);
  Json entry = Json::object();
  entry["id"] = kPtpIpGuidId;
  entry["guid"] = toHex(fresh);
  // Going through writeEntry also lists the id, without which the next call would not find the
  // identity and would make another. An entry with an unusable guid is overwritten under the same
  // id.
  co_await writeEntry(secrets, kPtpIpGuidId, entry.dump());
  co_return std::vector<int>(fresh.begin(), fresh.end());
}

}  // namespace ombrel::camera
