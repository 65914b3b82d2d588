/*
 * Turns a link's settings into JSON and back, and makes the key pair for contributions. Reading is
 * strict for the members a link cannot work without, which throw with the field's name, and
 * lenient for the optional ones, most of which fall back to a default. Unknown members travel
 * through `extra`, so a config can be read, changed and saved here without losing them.
 */
#include "core_links/src/formats/link_config.h"

#include <sodium.h>

#include <array>

#include "core_base/src/base64.h"
#include "core_crypto/src/sodium.h"
#include "core_links/src/formats/b64u.h"
#include "core_links/src/formats/json_fields.h"
#include "core_links/src/formats/link_id.h"
#include "core_storage/src/common/store_errors.h"

namespace ombrel::links {

namespace {

// Must name every member toJson writes. One missing here would also land in `extra`, and after
// being cleared, as a dropped salt is, its old value would be written back.
constexpr std::array kConfigKeys = {"v",         "id",        "key",       "nameKey", "title",
                                    "kind",      "createdMs", "originals", "viewer",  "collectionId",
                                    "subAlbums", "fileIds",   "expiresMs", "salt",    "add",
                                    "details",   "place"};

[[noreturn]] void fail(const char* field) {
  throw storage::FormatError(std::string("link config ") + field);
}

// `is` is the Json type test the member must pass. The result refers into `map`, so it is valid
// only while `map` lives.
const Json& member(const Json& map, const char* key, bool (Json::*is)() const noexcept, const char* field) {
  auto it = map.find(key);
  if (it == map.end() || !((*it).*is)()) fail(field);
  return *it;
}

// Unlike configBytes this expects the URL-safe alphabet and returns nothing instead of throwing,
// so a bad pair costs only the contribution settings.
std::optional<Bytes> keyBytes(const Json& map, const char* key) {
  auto it = map.find(key);
  if (it == map.end() || !it->is_string()) return std::nullopt;
  auto bytes = base64UrlLoose(it->get_ref<const std::string&>());
  if (!bytes || bytes->size() != 32) return std::nullopt;
  return bytes;
}

// A key of the config: b64 of exactly `size` bytes.
Bytes configBytes(const Json& map, const char* key, size_t size) {
  const Json& text = member(map, key, &Json::is_string, key);
  auto bytes = base64Decode(text.get_ref<const std::string&>());
  if (!bytes || bytes->size() != size) fail(key);
  return std::move(*bytes);
}

}  // namespace

std::string_view linkKindName(LinkKind kind) {
  return kind == LinkKind::album ? "album" : "selection";
}

std::optional<LinkKind> linkKindNamed(std::string_view name) {
  if (name == "album") return LinkKind::album;
  if (name == "selection") return LinkKind::selection;
  return std::nullopt;
}

LinkAdd LinkAdd::create() {
  // libsodium has to be initialised before it generates keys.
  crypto::ensureSodium();
  LinkAdd add;
  add.on = true;
  add.pk.resize(crypto_box_PUBLICKEYBYTES);
  add.sk.resize(crypto_box_SECRETKEYBYTES);
  crypto_box_keypair(add.pk.data(), add.sk.data());
  return add;
}

std::optional<LinkAdd> LinkAdd::fromJson(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  auto pk = keyBytes(value, "pk");
  auto sk = keyBytes(value, "sk");
  if (!pk || !sk) return std::nullopt;
  LinkAdd add;
  add.on = isTrue(value, "on");
  add.pk = std::move(*pk);
  add.sk = std::move(*sk);
  auto maxBytes = integerField(value, "maxBytes");
  // A missing, fractional, zero or negative limit becomes the 1 GiB default; 1 is the smallest
  // limit kept.
  add.maxBytes = maxBytes && *maxBytes >= 1 ? *maxBytes : kDefaultAddMaxBytes;
  add.autoAdd = isTrue(value, "auto");
  return add;
}

Json LinkAdd::toJson() const {
  Json json = Json::object();
  json["on"] = on;
  json["pk"] = base64UrlNoPad(pk);
  json["sk"] = base64UrlNoPad(sk);
  json["maxBytes"] = maxBytes;
  if (autoAdd) json["auto"] = true;
  return json;
}

LinkConfig LinkConfig::fromJson(const Json& map) {
  if (!map.is_object()) fail("version");
  LinkConfig config;
  auto v = map.find("v");
  // The version must be written as an integer no greater than 1: 2 fails, and so does 1.0. A newer
  // layout is thus refused instead of being half understood.
  if (v == map.end() || !v->is_number_integer() || truncatedInt64(*v) > 1) fail("version");
  // The id names deleted prefixes, kv patterns and inbox folders: only the link-id shape is taken.
  const Json& id = member(map, "id", &Json::is_string, "id");
  if (!isLinkId(id)) fail("id");
  config.id = id.get<std::string>();
  config.key = configBytes(map, "key", 32);
  config.nameKey = configBytes(map, "nameKey", 32);
  config.title = member(map, "title", &Json::is_string, "title").get<std::string>();
  auto kind = linkKindNamed(member(map, "kind", &Json::is_string, "kind").get_ref<const std::string&>());
  if (!kind) fail("kind");
  config.kind = *kind;
  const Json& created = member(map, "createdMs", &Json::is_number, "createdMs");
  // A number too large for a double may parse as infinite, hence the check before truncating; 12.9
  // is then read as 12.
  if (!isFiniteNumber(created)) fail("createdMs");
  config.createdMs = truncatedInt64(created);
  config.originals = isTrue(map, "originals");
  const Json& viewer = member(map, "viewer", &Json::is_number, "viewer");
  if (!isFiniteNumber(viewer)) fail("viewer");
  config.viewer = truncatedInt(viewer);
  config.collectionId = stringField(map, "collectionId");
  config.subAlbums = isTrue(map, "subAlbums");
  if (auto files = map.find("fileIds"); files != map.end() && files->is_array())
    for (const auto& entry : *files)
      if (entry.is_string()) config.fileIds.push_back(entry.get<std::string>());
  config.expiresMs = int64Field(map, "expiresMs");
  // A salt that does not decode would turn a password link into one whose address carries its key.
  if (auto salt = map.find("salt"); salt != map.end() && salt->is_string()) {
    auto bytes = base64Decode(salt->get_ref<const std::string&>());
    if (!bytes || bytes->size() != 16) fail("salt");
    config.salt = std::move(*bytes);
  }
  // Settings that do not read leave `add` empty: the link still loads, only without contributions.
  if (auto add = map.find("add"); add != map.end()) config.add = LinkAdd::fromJson(*add);
  config.details = isTrue(map, "details");
  config.place = isTrue(map, "place");
  // Whatever this code does not know is kept for toJson to write back.
  for (auto it = map.begin(); it != map.end(); ++it)
    if (std::find(kConfigKeys.begin(), kConfigKeys.end(), it.key()) == kConfigKeys.end())
      config.extra[it.key()] = it.value();
  return config;
}

Json LinkConfig::toJson() const {
  // Starting from `extra` and then setting the known members lets the typed fields win if both
  // hold the same name.
  Json json = extra.is_object() ? extra : Json::object();
  json["v"] = 1;
  json["id"] = id;
  // The link's own keys and salt use standard base64, the contribution pair the URL-safe form. The
  // readers differ in the same way: base64UrlLoose refuses "+" and "/", so the two must not be
  // mixed.
  json["key"] = base64Encode(key);
  json["nameKey"] = base64Encode(nameKey);
  json["title"] = title;
  json["kind"] = linkKindName(kind);
  json["createdMs"] = createdMs;
  json["originals"] = originals;
  json["viewer"] = viewer;
  // From here on, members at their default are left out; fromJson reads their absence as that same
  // default.
  if (collectionId) json["collectionId"] = *collectionId;
  if (subAlbums) json["subAlbums"] = true;
  if (!fileIds.empty()) json["fileIds"] = fileIds;
  if (expiresMs) json["expiresMs"] = *expiresMs;
  if (salt) json["salt"] = base64Encode(*salt);
  if (add) json["add"] = add->toJson();
  if (details) json["details"] = true;
  if (place) json["place"] = true;
  return json;
}

}  // namespace ombrel::links
