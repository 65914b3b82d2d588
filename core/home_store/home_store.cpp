/*
 * Describes the store that holds a library's home, and opens object stores from such descriptions.
 * A HomeStore converts to and from its own JSON and a store record, and its config stays raw JSON
 * until a store is opened or the S3 settings are asked for. Opening picks the store class by kind,
 * except that S3 and WebDAV configs with a memory address lead to in-process stores. Those live in
 * one mutex-guarded registry shared by the whole process, which is also consulted on closing so
 * that they stay open.
 */
#include "core/home_store/home_store.h"

#include <atomic>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

#include "core/providers/core_providers.h"
#include "core_storage/src/common/close_object_store.h"
#include "core_storage/src/common/store_errors.h"
#include "core_storage/src/common/url.h"
#include "core_storage/src/dropbox/dropbox_object_store.h"
#include "core_storage/src/memory/memory_object_store.h"
#include "core_storage/src/onedrive/onedrive_object_store.h"
#include "core_storage/src/s3/s3_object_store.h"
#include "core_storage/src/webdav/webdav_config.h"
#include "core_storage/src/webdav/webdav_object_store.h"

namespace ombrel {

using storage::FormatError;

std::string defaultLabelOf(StoreKind kind) {
  switch (kind) {
    case StoreKind::s3:
      return "S3 bucket";
    case StoreKind::webdav:
      return "WebDAV";
    case StoreKind::dropbox:
      return "Dropbox";
    case StoreKind::onedrive:
      return "OneDrive";
  }
  return "S3 bucket";
}

std::string storeWordOf(std::optional<StoreKind> kind) {
  if (!kind) return "bucket";
  switch (*kind) {
    case StoreKind::s3:
      return "bucket";
    case StoreKind::webdav:
      return "folder";
    case StoreKind::dropbox:
      return "Dropbox folder";
    case StoreKind::onedrive:
      return "OneDrive folder";
  }
  return "bucket";
}

std::string homeStoreWord(const std::optional<HomeStore>& home) {
  return storeWordOf(home ? std::optional<StoreKind>(home->kind()) : std::nullopt);
}

HomeStore::HomeStore(StoreKind kind, Json config, std::string name, std::optional<std::string> id,
                     int64_t gen, std::optional<int64_t> movedMs)
    : kind_(kind),
      config_(std::move(config)),
      id_(std::move(id)),
      name_(std::move(name)),
      gen_(gen),
      movedMs_(movedMs) {}

Json HomeStore::toJson() const {
  Json json = Json::object();
  json["v"] = 1;
  json["kind"] = std::string(storage::nameOf(kind_));
  json["config"] = config_;
  if (id_) json["id"] = *id_;
  json["name"] = name_;
  json["gen"] = gen_;
  if (movedMs_) json["movedMs"] = *movedMs_;
  return json;
}

HomeStore HomeStore::fromJson(const Json& json) {
  if (!json.is_object()) throw FormatError("home store");
  auto kindName = jsonText(json, "kind");
  auto kind = kindName ? storage::storeKindByName(*kindName) : std::nullopt;
  auto config = json.find("config");
  if (!kind || config == json.end() || !config->is_object()) throw FormatError("home store");
  std::optional<std::string> id = jsonText(json, "id");
  // An empty id means the same as none, so toRecord falls back to the library's id instead of
  // writing an empty one.
  if (id && id->empty()) id.reset();
  std::string name = jsonText(json, "name").value_or("");
  auto whole = [&](const char* key) -> std::optional<int64_t> {
    auto found = json.find(key);
    if (found == json.end() || !found->is_number_integer()) return std::nullopt;
    return found->get<int64_t>();
  };
  return HomeStore(*kind, *config, std::move(name), std::move(id), whole("gen").value_or(0),
                   whole("movedMs"));
}

HomeStore HomeStore::withConfig(Json config) const {
  return HomeStore(kind_, std::move(config), name_, id_, gen_, movedMs_);
}

HomeStore HomeStore::fromS3Config(const storage::S3Config& config) {
  return HomeStore(StoreKind::s3, config.toJson(), config.bucket());
}

// A config that does not parse gives none, the same as a store of another kind, so callers cannot
// tell the two apart.
std::optional<storage::S3Config> HomeStore::s3Config() const {
  if (kind_ != StoreKind::s3) return std::nullopt;
  try {
    return storage::S3Config::fromJson(config_);
  } catch (...) {
    return std::nullopt;
  }
}

// Trims ASCII whitespace at both ends and falls back to the kind's default label when nothing is
// left. For "  Photos " first is 2 and last is 7, so 6 characters are kept.
std::string HomeStore::label() const {
  auto first = name_.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string::npos) return defaultLabelOf(kind_);
  auto last = name_.find_last_not_of(" \t\r\n\f\v");
  return name_.substr(first, last - first + 1);
}

// gen and movedMs are not passed to the record, so a caller must carry them separately and hand
// them back to fromRecord. The name goes out as the label, so an unnamed S3 store comes back named
// "S3 bucket".
storage::StoreRecord HomeStore::toRecord(const std::string& libraryId) const {
  return storage::StoreRecord(id_.value_or(libraryId), std::string(storage::nameOf(kind_)), label(),
                              "library", config_, 0);
}

HomeStore HomeStore::fromRecord(const storage::StoreRecord& record, int64_t gen, const std::string& libraryId,
                                std::optional<int64_t> movedMs) {
  auto kind = storage::storeKindByName(record.kind());
  if (!kind) throw FormatError("home store");
  std::optional<std::string> id;
  // Undoes the fallback in toRecord: a record under the library's own id becomes a store without
  // an id, which toString shows as "origin".
  if (record.id() != libraryId) id = record.id();
  return HomeStore(*kind, record.config(), record.name(), std::move(id), gen, movedMs);
}

std::string HomeStore::toString() const {
  return "HomeStore(" + std::string(storage::nameOf(kind_)) + ", " + id_.value_or("origin") + ", gen " +
         std::to_string(gen_) + ")";
}

bool HomeStore::operator==(const HomeStore& other) const {
  if (kind_ != other.kind_ || id_ != other.id_ || name_ != other.name_ || gen_ != other.gen_ ||
      movedMs_ != other.movedMs_)
    return false;
  // Equal values under the same keys, whatever their order.
  return nlohmann::json::parse(config_.dump()) == nlohmann::json::parse(other.config_.dump());
}

std::optional<storage::S3Config> S3ConfigNotifier::build(Ref& ref) {
  const auto& home = ref.watch(homeStoreProvider);
  if (!home) return std::nullopt;
  return home->s3Config();
}

// The new config is set on the home store, not here; build watches that provider and derives the
// S3 config again.
void S3ConfigNotifier::replace(const storage::S3Config& config) {
  auto& homes = ref().container().notifier(homeStoreProvider);
  const std::optional<HomeStore>& home = ref().container().read(homeStoreProvider);
  // A missing home or one of another kind is replaced whole, so an old id, gen or movedMs is not
  // carried over. An S3 home keeps them and its name, and only the config changes.
  if (!home || home->kind() != StoreKind::s3)
    homes.set(HomeStore::fromS3Config(config));
  else
    homes.set(home->withConfig(config.toJson()));
}

// ---- Opening stores.

namespace {

std::atomic<bool> memoryAllowed{false};

struct MemoryStores {
  std::mutex mutex;
  std::shared_ptr<storage::MemoryObjectStore> bucket;
  std::map<std::string, std::shared_ptr<storage::MemoryObjectStore>> folders;
};

MemoryStores& memoryStores() {
  // Allocated once and never freed, so no static destructor runs at exit while other code may
  // still use the stores.
  static auto* stores = new MemoryStores();
  return *stores;
}

// Gives none for an absent, unparsable or ordinary address and the URL for an allowed memory one.
// A memory address throws while they are not allowed, so openStore does not go on to treat it as a
// real endpoint.
std::optional<storage::Url> memoryAddress(const Json& config, const char* key) {
  auto text = jsonText(config, key);
  if (!text) return std::nullopt;
  auto url = storage::parseUrl(*text);
  if (!url || url->scheme != "memory") return std::nullopt;
  if (!memoryAllowed.load())
    throw FormatError("a memory endpoint cannot be configured; it exists for tests only");
  return url;
}

std::shared_ptr<storage::ObjectStore> memoryBucket() {
  auto& stores = memoryStores();
  std::lock_guard lock(stores.mutex);
  if (!stores.bucket) {
    stores.bucket =
        std::make_shared<storage::MemoryObjectStore>(storage::MemoryObjectStore::Options{true, true});
  }
  return stores.bucket;
}

std::shared_ptr<storage::ObjectStore> memoryFolder(const std::string& host, bool ifNoneMatch, bool ifMatch) {
  auto& stores = memoryStores();
  std::lock_guard lock(stores.mutex);
  // The host alone names the folder, and the flags count only when it is first made: a later open
  // of the same host with ifMatch false gets the existing store with its first options.
  auto& folder = stores.folders[host];
  if (!folder)
    folder = std::make_shared<storage::MemoryObjectStore>(
        storage::MemoryObjectStore::Options{ifNoneMatch, ifMatch});
  return folder;
}

// Matches by pointer, not by content. While no bucket exists its pointer is null, so a null store
// would match; closeOpenedStore tests for null first.
bool isMemoryStore(const storage::ObjectStore* store) {
  auto& stores = memoryStores();
  std::lock_guard lock(stores.mutex);
  if (stores.bucket.get() == store) return true;
  for (auto& [host, folder] : stores.folders)
    if (folder.get() == store) return true;
  return false;
}

}  // namespace

void allowMemoryStores(bool allowed) {
  memoryAllowed = allowed;
}

std::shared_ptr<storage::ObjectStore> openS3Store(const storage::S3Config& config) {
  if (config.endpoint().scheme == "memory") {
    // Checked here as well because a caller can pass in a config that did not go through
    // memoryAddress.
    if (!memoryAllowed.load())
      throw FormatError("a memory endpoint cannot be configured; it exists for tests only");
    return memoryBucket();
  }
  return std::make_shared<storage::S3ObjectStore>(config);
}

std::shared_ptr<storage::ObjectStore> openStore(StoreKind kind, const Json& config,
                                                RefreshTokenCallback onRefreshToken) {
  switch (kind) {
    case StoreKind::s3:
      // Tested before parsing, so a memory config needs no field but its endpoint.
      if (memoryAddress(config, "endpoint")) return memoryBucket();
      return openS3Store(storage::S3Config::fromJson(config));
    case StoreKind::webdav: {
      if (auto url = memoryAddress(config, "baseUrl")) {
        // Only an explicit false turns a flag off; a missing key or a value such as 0 or "false"
        // leaves it on.
        auto flag = [&](const char* key) {
          auto found = config.find(key);
          return !(found != config.end() && found->is_boolean() && !found->get<bool>());
        };
        return memoryFolder(url->host, flag("ifNoneMatch"), flag("ifMatch"));
      }
      return std::make_shared<storage::WebDavObjectStore>(storage::WebDavConfig::fromJson(config));
    }
    case StoreKind::dropbox:
      return std::make_shared<storage::DropboxObjectStore>(storage::DropboxConfig::fromJson(config),
                                                           std::move(onRefreshToken));
    case StoreKind::onedrive:
      return std::make_shared<storage::OneDriveObjectStore>(storage::OneDriveConfig::fromJson(config),
                                                            std::move(onRefreshToken));
  }
  throw FormatError("unknown store kind");
}

// Memory stores are shared by their openers and stay registered for the next open, so they are
// left open here.
void closeOpenedStore(const std::shared_ptr<storage::ObjectStore>& store) {
  if (!store || isMemoryStore(store.get())) return;
  storage::closeObjectStore(*store);
}

}  // namespace ombrel
