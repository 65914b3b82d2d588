/*
 * Turns one camera's settings into JSON and back, makes changed copies of them, and derives the
 * name shown to users and the hash that stands for the serial. The two methods that change
 * settings are const and return a new value, so a caller has to keep and store the result. toJson
 * and fromJson must stay in step key for key, because what one writes is later read back by the
 * other. On reading, a wrong type in an optional text or integer throws, while the kind and the
 * two flags fall back to a default.
 */
#include "features/camera/config/camera_config.h"

#include <sodium.h>

#include "core_base/src/bytes.h"
#include "core_crypto/src/library_setup.h"
#include "core_crypto/src/sodium.h"
#include "core_storage/src/common/store_errors.h"

namespace ombrel::camera {

namespace {

// The same on every device: serial hashes are compared between the library's devices.
constexpr const char* kSerialHashPrefix = "ombrel camera serial v1:";

// An absent key and a stored null both read as none, which matches the null that orNull writes for
// an empty value. Empty text is a value of its own and is returned as it is.
std::optional<std::string> optionalText(const Json& json, const char* key) {
  auto it = json.find(key);
  if (it == json.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) throw storage::FormatError(std::string("camera ") + key + " is not text");
  return it->get<std::string>();
}

std::optional<int64_t> optionalInteger(const Json& json, const char* key) {
  auto it = json.find(key);
  if (it == json.end() || it->is_null()) return std::nullopt;
  // The JSON library also counts unsigned numbers as integers, so the upper bound is checked
  // apart: 9223372036854775808 would turn negative in an int64_t and is refused here. Fractions
  // such as 80.5 and quoted numbers such as "80" are refused too.
  if (!it->is_number_integer() ||
      (it->is_number_unsigned() && it->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)))
    throw storage::FormatError(std::string("camera ") + key + " is not a whole number");
  return it->get<int64_t>();
}

Json orNull(const std::optional<std::string>& value) {
  return value ? Json(*value) : Json(nullptr);
}
Json orNull(const std::optional<int64_t>& value) {
  return value ? Json(*value) : Json(nullptr);
}

}  // namespace

// These names are stored under "kind" and read back by cameraKindFromName, so changing one would
// turn entries already stored into OM cameras. The switch has no default, which lets a compiler
// point out a kind that was added but not named here.
std::string cameraKindName(CameraKind kind) {
  switch (kind) {
    case CameraKind::gopro:
      return "gopro";
    case CameraKind::ricoh:
      return "ricoh";
    case CameraKind::ptpip:
      return "ptpip";
    case CameraKind::om:
      break;
  }
  return "om";
}

CameraKind cameraKindFromName(const std::optional<std::string>& name) {
  // An empty optional equals no text, so an absent name passes all three comparisons and ends at
  // the OM camera.
  if (name == "gopro") return CameraKind::gopro;
  if (name == "ricoh") return CameraKind::ricoh;
  if (name == "ptpip") return CameraKind::ptpip;
  return CameraKind::om;
}

CameraConfig CameraConfig::create(CameraKind kind, std::string password, std::string ssid) {
  CameraConfig config;
  config.id = crypto::newLibraryId();
  config.kind = kind;
  config.password = std::move(password);
  config.ssid = std::move(ssid);
  config.switchOff = kind == CameraKind::om;
  return config;
}

CameraConfig CameraConfig::withConnection(std::optional<std::string> newBluetoothName,
                                          std::optional<std::string> newBluetoothPasscode,
                                          std::optional<std::string> newPassword,
                                          std::optional<std::string> newSsid,
                                          std::optional<std::string> newHost,
                                          std::optional<int64_t> newPort) const {
  CameraConfig out = *this;
  out.bluetoothName = std::move(newBluetoothName);
  out.bluetoothPasscode = std::move(newBluetoothPasscode);
  // Unlike in copyWith, none here means cleared: the text fields become empty, the optional ones
  // become none. Callers must therefore pass every connection value they want to keep.
  out.password = newPassword.value_or("");
  out.ssid = newSsid.value_or("");
  out.host = std::move(newHost);
  out.port = newPort;
  // Compared after the defaults are filled in, so none and an already empty ssid count as the same
  // network. A new password, port or Bluetooth value alone leaves the serial hash in place.
  if (out.ssid != ssid || out.host != host) out.serialHash.reset();
  return out;
}

CameraConfig CameraConfig::copyWith(std::optional<std::string> newAlbumId, std::optional<bool> newDelete,
                                    std::optional<int64_t> newLastPullCount,
                                    std::optional<int64_t> newLastPullMs, std::optional<std::string> newName,
                                    std::optional<std::string> newSerialHash,
                                    std::optional<bool> newSwitchOff) const {
  // None means "leave as it is", so this method can set or replace a value but cannot clear one.
  // Connection fields are not offered here, because changing them may have to drop the serial
  // hash, which withConnection takes care of.
  CameraConfig out = *this;
  if (newAlbumId) out.albumId = std::move(newAlbumId);
  if (newDelete) out.deleteAfterBackup = *newDelete;
  if (newLastPullCount) out.lastPullCount = newLastPullCount;
  if (newLastPullMs) out.lastPullMs = newLastPullMs;
  if (newName) out.name = std::move(newName);
  if (newSerialHash) out.serialHash = std::move(newSerialHash);
  if (newSwitchOff) out.switchOff = *newSwitchOff;
  return out;
}

std::string CameraConfig::displayName() const {
  if (name) return *name;
  if (kind == CameraKind::om) {
    // The part before the first "-P-" is shown: in "TG-7-P-12345678" it is found at 4, which gives
    // "TG-7". For "-P-1" it is found at 0, where nothing would be left to show, so the general
    // name below is used.
    size_t at = ssid.find("-P-");
    if (at != std::string::npos && at >= 1) return ssid.substr(0, at);
  }
  switch (kind) {
    case CameraKind::gopro:
      return "GoPro";
    case CameraKind::ricoh:
      return "Ricoh GR";
    default:
      return "Camera";
  }
}

Json CameraConfig::toJson() const {
  Json json = Json::object();
  json["v"] = 1;
  json["id"] = id;
  json["ssid"] = ssid;
  json["password"] = password;
  json["kind"] = cameraKindName(kind);
  json["host"] = orNull(host);
  json["port"] = orNull(port);
  json["name"] = orNull(name);
  json["serialHash"] = orNull(serialHash);
  json["bluetoothName"] = orNull(bluetoothName);
  json["bluetoothPasscode"] = orNull(bluetoothPasscode);
  json["albumId"] = orNull(albumId);
  json["deleteAfterBackup"] = deleteAfterBackup;
  json["switchOff"] = switchOff;
  json["lastPullMs"] = orNull(lastPullMs);
  json["lastPullCount"] = orNull(lastPullCount);
  return json;
}

std::optional<CameraConfig> CameraConfig::fromJson(const Json& json) {
  if (!json.is_object()) return std::nullopt;
  auto id = json.find("id");
  auto ssid = json.find("ssid");
  if (id == json.end() || !id->is_string() || ssid == json.end() || !ssid->is_string()) return std::nullopt;
  CameraConfig config;
  config.id = id->get<std::string>();
  config.ssid = ssid->get<std::string>();
  config.password = optionalText(json, "password").value_or("");
  auto kind = json.find("kind");
  // A kind that is not text is treated as absent and does not throw, unlike the text fields around
  // it.
  config.kind = cameraKindFromName(
      kind != json.end() && kind->is_string() ? std::optional(kind->get<std::string>()) : std::nullopt);
  config.host = optionalText(json, "host");
  config.port = optionalInteger(json, "port");
  config.name = optionalText(json, "name");
  config.serialHash = optionalText(json, "serialHash");
  config.bluetoothName = optionalText(json, "bluetoothName");
  config.bluetoothPasscode = optionalText(json, "bluetoothPasscode");
  config.albumId = optionalText(json, "albumId");
  auto remove = json.find("deleteAfterBackup");
  // Deleting needs an explicit true; a missing key or any other type leaves the pictures on the
  // camera.
  config.deleteAfterBackup = remove != json.end() && remove->is_boolean() && remove->get<bool>();
  auto off = json.find("switchOff");
  // The default is the other way round from deleteAfterBackup: only an explicit false turns this
  // off, so a missing key reads as true.
  config.switchOff = !(off != json.end() && off->is_boolean() && !off->get<bool>());
  config.lastPullMs = optionalInteger(json, "lastPullMs");
  config.lastPullCount = optionalInteger(json, "lastPullCount");
  return config;
}

std::optional<std::string> cameraSerialHash(const std::optional<std::string>& serial) {
  // Without this an empty serial would give one common hash, and all cameras that report none
  // would look like the same camera.
  if (!serial || serial->empty()) return std::nullopt;
  crypto::ensureSodium();
  std::string text = std::string(kSerialHashPrefix) + *serial;
  Bytes digest(32);
  // Hashed without a key, so the result depends on the prefix and serial alone. The 32 bytes
  // become 64 hex digits. Changing the prefix or the length would part new hashes from those
  // already stored in settings and used in published keys.
  crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(text.data()),
                     text.size(), nullptr, 0);
  return toHex(digest);
}

}  // namespace ombrel::camera
