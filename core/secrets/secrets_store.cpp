/*
 * Keeps the app's secrets and small records as text entries in a keychain, through coroutines that
 * give the blocking keychain calls to a worker and await the result. Most operations go through
 * readText, writeText and deleteEntry and add only the JSON or base64 step around them. Changes
 * that touch two entries write first and delete second, so a failed write leaves the old entry
 * alone. Buffers that held key material are overwritten as soon as their converted form exists.
 */
#include "core/secrets/secrets_store.h"

#include <sodium.h>

#include "core/async/worker.h"
#include "core_base/src/base64.h"
#include "core_base/src/json.h"
#include "core_storage/src/common/store_errors.h"

namespace ombrel {
namespace {

// Overwrites a text that held key material before it is freed.
void wipeText(std::string& text) {
  // A plain memset just before a free may be optimised away; sodium_memzero is not.
  if (!text.empty()) sodium_memzero(text.data(), text.size());
  text.clear();
}

}  // namespace

// An empty id gives the bare prefix "ombrel.masterKey.", which clearMasterKeys uses to find the
// keys of all libraries.
std::string masterKeyName(const std::string& libraryId) {
  return "ombrel.masterKey." + libraryId;
}

QCoro::Task<std::optional<std::string>> SecretsStore::readText(std::string key) const {
  // The closure holds its own shared pointer instead of reaching through `this`, so the keychain
  // outlives the worker's call.
  auto keychain = keychain_;
  // Closures go into named tasks: GCC 12 mis-copies closures that are temporaries of a co_await.
  auto work = onWorker([keychain, key] { return keychain->read(key); });
  auto value = co_await std::move(work);
  if (value && value->empty()) value.reset();
  co_return value;
}

QCoro::Task<> SecretsStore::writeText(std::string key, std::string value) const {
  auto keychain = keychain_;
  // `mutable` lets the closure overwrite its own text once the keychain has taken it.
  auto work = onWorker([keychain, key = std::move(key), value = std::move(value)]() mutable {
    keychain->write(key, value);
    wipeText(value);
  });
  co_await std::move(work);
}

QCoro::Task<> SecretsStore::deleteEntry(std::string key) const {
  auto keychain = keychain_;
  auto work = onWorker([keychain, key] { keychain->remove(key); });
  co_await std::move(work);
}

QCoro::Task<std::optional<HomeStore>> SecretsStore::readHome() const {
  if (auto text = co_await readText(keychain_keys::home)) {
    auto json = parseJson(*text);
    // A damaged home record fails instead of falling back to the older entry, which could describe
    // a different home.
    if (!json || !json->is_object()) throw storage::FormatError("home store");
    co_return HomeStore::fromJson(*json);
  }
  if (auto text = co_await readText(keychain_keys::s3)) {
    auto json = parseJson(*text);
    if (!json || !json->is_object()) throw storage::FormatError("configuration is not an object");
    co_return HomeStore::fromS3Config(storage::S3Config::fromJson(*json));
  }
  co_return std::nullopt;
}

QCoro::Task<> SecretsStore::saveHome(HomeStore home) const {
  auto s3 = home.s3Config();
  // Either an id or a generation is enough for the newer form: an S3 home without an id but at gen
  // 1 goes to the home entry below.
  if (s3 && !home.id() && home.gen() == 0) {
    // An origin S3 home that never moved keeps the older form.
    co_await writeText(keychain_keys::s3, compactJson(s3->toJson()));
    // readHome prefers the home entry, so the settings just written count only once that entry is
    // gone.
    co_await deleteEntry(keychain_keys::home);
    co_return;
  }
  // If the deletion after this fails, readHome still finds the new record first and ignores the
  // leftover S3 entry.
  co_await writeText(keychain_keys::home, compactJson(home.toJson()));
  co_await deleteEntry(keychain_keys::s3);
}

QCoro::Task<> SecretsStore::replaceS3Config(storage::S3Config config) const {
  // A stored record that does not parse throws here, before anything is overwritten.
  auto current = co_await readHome();
  if (current && current->kind() == StoreKind::s3 && (current->id() || current->gen() >= 1)) {
    co_await saveHome(current->withConfig(config.toJson()));
    co_return;
  }
  co_await writeText(keychain_keys::s3, compactJson(config.toJson()));
  co_await deleteEntry(keychain_keys::home);
}

QCoro::Task<std::optional<Bytes>> SecretsStore::masterKey(std::string libraryId) const {
  auto text = co_await readText(masterKeyName(libraryId));
  if (!text) co_return std::nullopt;
  auto key = base64Decode(*text);
  // Wiped before the result is checked, so text that fails to decode is cleared too.
  wipeText(*text);
  if (!key) throw storage::FormatError("master key is not base64");
  co_return key;
}

QCoro::Task<> SecretsStore::saveMasterKey(std::string libraryId, std::optional<Bytes> key) const {
  if (!key) {
    co_await deleteEntry(masterKeyName(libraryId));
    co_return;
  }
  std::string text = base64Encode(*key);
  // Clears this coroutine's copy only; a caller that passed a copy must clear its own.
  sodium_memzero(key->data(), key->size());
  co_await writeText(masterKeyName(libraryId), std::move(text));
}

QCoro::Task<bool> SecretsStore::appLockFlag() const {
  auto keychain = keychain_;
  // Not through readText, which turns an empty entry into none: here even an empty entry means on.
  auto work = onWorker([keychain] { return keychain->read(keychain_keys::appLock); });
  auto value = co_await std::move(work);
  co_return value.has_value();
}

QCoro::Task<> SecretsStore::setAppLockFlag(bool on) const {
  if (on) {
    co_await writeText(keychain_keys::appLock, "1");
  } else {
    // Off has to delete the entry: a stored "0" would still read as on.
    co_await deleteEntry(keychain_keys::appLock);
  }
}

QCoro::Task<std::optional<Bytes>> SecretsStore::signingSeed(std::string deviceId) const {
  auto text = co_await readText(keychain_keys::deviceSigningKey);
  if (!text) co_return std::nullopt;
  auto json = parseJson(*text);
  wipeText(*text);
  std::optional<Bytes> seed;
  // An entry written for another device id gives none, not an error; so does text that is not a
  // JSON object.
  if (json && json->is_object() && jsonText(*json, "d") == deviceId) {
    if (auto encoded = jsonText(*json, "s")) {
      seed = base64Decode(*encoded);
      wipeText(*encoded);
    }
    // The parsed document has its own string with the seed, apart from `encoded`, and it is wiped
    // in place.
    auto s = json->find("s");
    if (s != json->end() && s->is_string()) wipeText(s->get_ref<std::string&>());
  }
  co_return seed;
}

QCoro::Task<> SecretsStore::setSigningSeed(std::string deviceId, Bytes seed) const {
  Json json = Json::object();
  json["d"] = deviceId;
  json["s"] = base64Encode(seed);
  sodium_memzero(seed.data(), seed.size());
  std::string text = compactJson(json);
  // Only after compactJson has run: wiped earlier, the seed would be stored as an empty string.
  wipeText(json["s"].get_ref<std::string&>());
  co_await writeText(keychain_keys::deviceSigningKey, std::move(text));
}

QCoro::Task<std::vector<std::string>> SecretsStore::readIdList(std::string key) const {
  std::vector<std::string> ids;
  auto text = co_await readText(key);
  if (!text) co_return ids;
  auto json = parseJson(*text);
  if (!json || !json->is_array()) throw storage::FormatError("id list");
  for (const auto& item : *json) {
    // One wrong item fails the whole list: ["a", 3] throws instead of returning just "a".
    if (!item.is_string()) throw storage::FormatError("id list");
    ids.push_back(item.get<std::string>());
  }
  co_return ids;
}

QCoro::Task<std::vector<std::string>> SecretsStore::mirrorIds() const {
  return readIdList(keychain_keys::mirrors);
}

QCoro::Task<std::vector<storage::MirrorTarget>> SecretsStore::mirrorTargets() const {
  std::vector<storage::MirrorTarget> targets;
  for (const auto& id : co_await mirrorIds()) {
    auto text = co_await readText(mirrorEntryName(id));
    if (!text) continue;
    auto json = parseJson(*text);
    if (!json || !json->is_object()) continue;
    // Only parse failures are passed over; a keychain failure in readText above lies outside this
    // try and ends the call.
    try {
      targets.push_back(storage::MirrorTarget::fromJson(*json));
    } catch (const storage::FormatError&) {
      // An unreadable target is passed over; the others still move.
    }
  }
  co_return targets;
}

QCoro::Task<> SecretsStore::removeMirrorTarget(std::string id) const {
  Json rest = Json::array();
  for (const auto& kept : co_await mirrorIds())
    if (kept != id) rest.push_back(kept);
  // Removing "a" from ["a","b"] stores ["b"]; removing the last id stores "[]", which reads back
  // as an empty list.
  co_await writeText(keychain_keys::mirrors, rest.dump());
  co_await deleteEntry(mirrorEntryName(id));
}

QCoro::Task<std::vector<std::string>> SecretsStore::readStoredCameras() const {
  return readIdList(keychain_keys::cameras);
}

QCoro::Task<> SecretsStore::clearAll(std::optional<std::string> libraryId) const {
  std::exception_ptr failure;
  // Must be called inside a catch block, where current_exception is set. Later failures do not
  // replace the first.
  auto keep = [&failure] {
    if (!failure) failure = std::current_exception();
  };
  std::vector<std::string> keys;
  for (auto [list, prefix] : {std::pair{keychain_keys::mirrors, kMirrorEntryPrefix},
                              std::pair{keychain_keys::cameras, "ombrel.camera."}}) {
    try {
      for (const auto& id : co_await readIdList(list))
        keys.push_back(prefix + id);
    } catch (const KeychainUnavailable&) {
      throw;  // no deletion would get through either
    } catch (...) {
      // A damaged list costs only the ids it named: the fixed entries are still deleted, and the
      // failure is reported at the end.
      keep();
    }
  }
  // The lists come after the entries they name. If the keyring locks while those are being
  // deleted, the lists are still stored and a second call can find the rest.
  for (const char* key : {keychain_keys::s3, keychain_keys::home, keychain_keys::deviceId,
                          keychain_keys::deviceName, keychain_keys::deviceSigningKey, keychain_keys::mirrors,
                          keychain_keys::cameras, keychain_keys::appLock, keychain_keys::check}) {
    keys.emplace_back(key);
  }
  if (libraryId) keys.push_back(masterKeyName(*libraryId));
  for (const auto& key : keys) {
    try {
      co_await deleteEntry(key);
    } catch (const KeychainUnavailable&) {
      // Every other entry would meet the same keyring (and a locked one would ask to be unlocked again).
      keep();
      break;
    } catch (...) {
      keep();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

QCoro::Task<> SecretsStore::checkUsable() const {
  auto keychain = keychain_;
  auto work = onWorker([keychain] {
    // A fresh random value, so an entry left by an earlier check cannot pass for this one.
    unsigned char nonce[16];
    randombytes_buf(nonce, sizeof nonce);
    std::string value = base64Encode(Bytes(nonce, nonce + sizeof nonce));
    keychain->write(keychain_keys::check, value);
    auto back = keychain->read(keychain_keys::check);
    keychain->remove(keychain_keys::check);
    // Compared after the removal, so a mismatch leaves no test entry behind. A missing entry reads
    // as none, which is unequal too.
    if (back != value) throw KeychainUnavailable("The desktop keyring did not keep an entry");
  });
  co_await std::move(work);
}

QCoro::Task<> SecretsStore::unlockKeyring() const {
  auto keychain = keychain_;
  // Can hold its worker for as long as the desktop's prompt stays open.
  auto work = onWorker([keychain] { keychain->unlock(); });
  co_await std::move(work);
}

QCoro::Task<> SecretsStore::clearMasterKeys() const {
  auto keychain = keychain_;
  auto work = onWorker([keychain] {
    // The names are collected before the first removal, so deleting does not disturb the loop.
    // Unlike clearAll, the first failure ends it.
    for (const auto& key : keychain->keysWithPrefix(masterKeyName("")))
      keychain->remove(key);
  });
  co_await std::move(work);
}

}  // namespace ombrel
