#pragma once

#include <qcoro/qcorotask.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/home_store/home_store.h"
#include "core/secrets/keychain.h"
#include "core_base/src/bytes.h"
#include "core_storage/src/s3/mirror_target.h"

namespace ombrel {

// Keychain entry names.
namespace keychain_keys {
inline constexpr const char* home = "ombrel.home";
inline constexpr const char* s3 = "ombrel.s3";
inline constexpr const char* deviceId = "ombrel.deviceId";
inline constexpr const char* deviceName = "ombrel.deviceName";
inline constexpr const char* deviceSigningKey = "ombrel.deviceSigningKey";
inline constexpr const char* appLock = "ombrel.appLock";
inline constexpr const char* mirrors = "ombrel.mirrors";
inline constexpr const char* cameras = "ombrel.cameras";
// Written, read back and deleted again to see that the keyring takes entries.
inline constexpr const char* check = "ombrel.keyringCheck";
}  // namespace keychain_keys

// "ombrel.masterKey." + library id.
std::string masterKeyName(const std::string& libraryId);
inline constexpr const char* kMirrorEntryPrefix = "ombrel.mirror.";
// "ombrel.mirror." + mirror id.
inline std::string mirrorEntryName(const std::string& id) {
  return kMirrorEntryPrefix + id;
}

// The one way into the app's keychain entries. Every operation runs the keychain off the UI thread;
// keychain failures (KeychainUnavailable) reach the caller unchanged.
class SecretsStore {
 public:
  explicit SecretsStore(std::shared_ptr<Keychain> keychain) : keychain_(std::move(keychain)) {}

  // Entries that are missing or hold the empty text count as absent.
  QCoro::Task<std::optional<std::string>> readText(std::string key) const;
  QCoro::Task<> writeText(std::string key, std::string value) const;
  QCoro::Task<> deleteEntry(std::string key) const;

  // The home record ("ombrel.home", else the older "ombrel.s3"); a malformed value fails.
  QCoro::Task<std::optional<HomeStore>> readHome() const;
  QCoro::Task<> saveHome(HomeStore home) const;
  // New S3 settings in the form the keychain holds them: a named or moved S3 home keeps its record,
  // anything else gets the older entry alone.
  QCoro::Task<> replaceS3Config(storage::S3Config config) const;

  // The 32-byte master key, or none; a value that is not base64 fails with storage::FormatError.
  QCoro::Task<std::optional<Bytes>> masterKey(std::string libraryId) const;
  // Writes the key as base64; none deletes the entry.
  QCoro::Task<> saveMasterKey(std::string libraryId, std::optional<Bytes> key) const;

  // Present means on, whatever the value.
  QCoro::Task<bool> appLockFlag() const;
  QCoro::Task<> setAppLockFlag(bool on) const;

  // The device's signing seed when the entry belongs to `deviceId`.
  QCoro::Task<std::optional<Bytes>> signingSeed(std::string deviceId) const;
  QCoro::Task<> setSigningSeed(std::string deviceId, Bytes seed) const;

  QCoro::Task<std::vector<std::string>> mirrorIds() const;
  // The kept mirror targets in id order; entries that are missing, empty or do not parse are skipped.
  QCoro::Task<std::vector<storage::MirrorTarget>> mirrorTargets() const;
  // Writes the id list without the id (also when it was not there) and deletes the target's entry.
  QCoro::Task<> removeMirrorTarget(std::string id) const;
  QCoro::Task<std::vector<std::string>> readStoredCameras() const;

  // Deletes every entry of the app, and the library's master key when an id is given. Every deletion is
  // tried; the first failure is passed on at the end.
  QCoro::Task<> clearAll(std::optional<std::string> libraryId) const;
  // Deletes the stored master key of every library this device ever opened.
  QCoro::Task<> clearMasterKeys() const;

  // Fails (KeychainUnavailable) unless the keyring stores an entry, gives it back unchanged and deletes it.
  QCoro::Task<> checkUsable() const;
  // Asks the keyring to unlock (Keychain::unlock).
  QCoro::Task<> unlockKeyring() const;

  Keychain& keychain() const { return *keychain_; }

 private:
  QCoro::Task<std::vector<std::string>> readIdList(std::string key) const;
  std::shared_ptr<Keychain> keychain_;
};

}  // namespace ombrel
