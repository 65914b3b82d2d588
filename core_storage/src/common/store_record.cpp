/*
 * Reads, writes and compares the records that describe a library's stores. fromJson is lenient and
 * keeps what it does not recognise, toJson writes it back, and isUsableStoreRecord decides
 * separately whether a record can be worked with. Kind and role stay plain text in the record, so
 * unknown values survive a round trip; the name functions translate them to enums where needed.
 */
#include "core_storage/src/common/store_record.h"

#include <cctype>
#include <functional>
#include <set>

#include "core_storage/src/common/store_errors.h"

namespace ombrel::storage {

std::string_view nameOf(StoreKind kind) {
  switch (kind) {
    case StoreKind::s3:
      return "s3";
    case StoreKind::webdav:
      return "webdav";
    case StoreKind::dropbox:
      return "dropbox";
    case StoreKind::onedrive:
      return "onedrive";
  }
  return "";
}

// Searches through nameOf, so a new kind must be added to this list as well as to the switch
// there.
std::optional<StoreKind> storeKindByName(std::string_view name) {
  for (auto kind : {StoreKind::s3, StoreKind::webdav, StoreKind::dropbox, StoreKind::onedrive}) {
    if (nameOf(kind) == name) return kind;
  }
  return std::nullopt;
}

std::string toString(StoreKind kind) {
  return "StoreKind." + std::string(nameOf(kind));
}

std::string_view nameOf(StoreRole role) {
  return role == StoreRole::library ? "library" : "photos";
}

std::optional<StoreRole> storeRoleByName(std::string_view name) {
  if (name == "library") return StoreRole::library;
  if (name == "photos") return StoreRole::photos;
  return std::nullopt;
}

std::string toString(StoreRole role) {
  return "StoreRole." + std::string(nameOf(role));
}

// A config or extra that is not an object is replaced by an empty one, so the other methods can
// look up and set members without checking.
StoreRecord::StoreRecord(std::string id, std::string kind, std::string name, std::string roleName,
                         Json config, int64_t createdMs, bool leaving, Json extra, int64_t v)
    : v_(v),
      id_(std::move(id)),
      kind_(std::move(kind)),
      name_(std::move(name)),
      roleName_(std::move(roleName)),
      config_(config.is_object() ? std::move(config) : Json::object()),
      createdMs_(createdMs),
      leaving_(leaving),
      extra_(extra.is_object() ? std::move(extra) : Json::object()) {}

Json StoreRecord::toJson() const {
  // Starting from the extra members lets the record's own fields overwrite any of the same name.
  Json json = extra_;
  json["v"] = v_;
  json["id"] = id_;
  json["kind"] = kind_;
  json["name"] = name_;
  json["role"] = roleName_;
  json["config"] = config_;
  json["createdMs"] = createdMs_;
  if (leaving_) {
    json["leaving"] = true;
  } else {
    // Extra passed to the constructor or copyWith may hold a "leaving" of its own, which would
    // otherwise contradict the field.
    json.erase("leaving");
  }
  return json;
}

StoreRecord StoreRecord::fromJson(const Json& json) {
  if (!json.is_object()) throw FormatError("store record without an id");
  auto id = json.find("id");
  if (id == json.end() || !id->is_string() || id->get<std::string>().empty()) {
    throw FormatError("store record without an id");
  }
  // A missing or non-integer member reads as 0. A record without "v" therefore gets version 0,
  // which isUsableStoreRecord refuses.
  auto integer = [&](const char* name) -> int64_t {
    auto it = json.find(name);
    if (it == json.end() || !isJsonInteger(*it)) return 0;
    return it->is_number_unsigned() ? static_cast<int64_t>(it->get<uint64_t>()) : it->get<int64_t>();
  };
  auto text = [&](const char* name) {
    auto it = json.find(name);
    return it != json.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  auto config = json.find("config");
  auto leaving = json.find("leaving");
  Json extra = Json::object();
  for (auto it = json.begin(); it != json.end(); ++it) {
    // A member that gains a field of its own must be added here too, or it is also carried in
    // extra. Known members of the wrong type are not preserved: a "role" of 5 reads as empty text
    // and is written back that way.
    static const std::set<std::string> known{"v",    "id",     "kind",      "name",
                                             "role", "config", "createdMs", "leaving"};
    if (!known.count(it.key())) extra[it.key()] = it.value();
  }
  return StoreRecord(
      id->get<std::string>(), text("kind"), text("name"), text("role"),
      config != json.end() && config->is_object() ? *config : Json::object(), integer("createdMs"),
      leaving != json.end() && leaving->is_boolean() && leaving->get<bool>(), extra, integer("v"));
}

// Omitted arguments keep the current value. A given config or extra replaces the whole object
// rather than merging into it, which is why withColor starts from a copy. The id, kind, creation
// time and version cannot be changed here.
StoreRecord StoreRecord::copyWith(std::optional<Json> config, std::optional<Json> extra,
                                  std::optional<bool> leaving, std::optional<std::string> name,
                                  std::optional<std::string> roleName) const {
  return StoreRecord(id_, kind_, name ? *name : name_, roleName ? *roleName : roleName_,
                     config ? *config : config_, createdMs_, leaving ? *leaving : leaving_,
                     extra ? *extra : extra_, v_);
}

StoreRecord StoreRecord::withColor(int64_t color) const {
  Json extra = extra_;
  extra["color"] = color;
  return copyWith(std::nullopt, extra);
}

// Joins id, kind, a hash of the configuration and the sign-in time with "|"; without "signedInMs"
// the last part is empty, as in "a|s3|123|". Name, role, leaving and colour are left out, so
// changing them keeps the fingerprint. std::hash may give other values in another run, so the
// result must not be stored.
std::string StoreRecord::fingerprint() const {
  std::string joined;
  bool first = true;
  for (auto it = config_.begin(); it != config_.end(); ++it) {
    // The token is skipped because it can be renewed without a new sign-in; a changed "signedInMs"
    // still changes the result.
    if (it.key() == "refreshToken") continue;
    if (!first) joined += "&";
    first = false;
    joined += it.key() + "=" + (it->is_string() ? it->get<std::string>() : it->dump());
  }
  std::string signedIn;
  if (auto it = extra_.find("signedInMs"); it != extra_.end()) {
    signedIn = it->is_string() ? it->get<std::string>() : it->dump();
  }
  return id_ + "|" + kind_ + "|" + std::to_string(std::hash<std::string>{}(joined)) + "|" + signedIn;
}

namespace {

std::optional<std::string> placeOf(const Json& config) {
  try {
    auto c = WebDavConfig::fromJson(config);
    const Url& url = c.baseUrl();
    std::string host = url.host;
    for (auto& ch : host)
      ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return url.scheme + "://" + host + ":" + std::to_string(url.effectivePort()) + url.path;
  } catch (const FormatError&) {
    return std::nullopt;
  }
}

}  // namespace

// True only when both records can be shown to mean the same place. Unreadable configurations give
// false, and so do OneDrive and unknown kinds, even for a record compared with itself.
bool StoreRecord::samePlaceAs(const StoreRecord& other) const {
  if (kind_ != other.kind_) return false;
  if (kind_ == "s3") {
    try {
      return s3Config().sameBucket(other.s3Config());
    } catch (const std::exception&) {
      return false;
    }
  }
  if (kind_ == "webdav") {
    auto a = placeOf(config_), b = placeOf(other.config_);
    if (!a || !b || *a != *b) return false;
    // The same address under another user counts as a different place.
    return webDavConfig().user() == other.webDavConfig().user();
  }
  if (kind_ == "dropbox") {
    // The account id of the Dropbox configuration ("accountId", written only when known).
    auto a = config_.find("accountId");
    // Two records that both lack an account id are not treated as equal.
    if (a == config_.end() || !a->is_string()) return false;
    auto b = other.config_.find("accountId");
    return b != other.config_.end() && b->is_string() && *a == *b;
  }
  return false;
}

std::string StoreRecord::toString() const {
  return "StoreRecord(" + id_ + ", " + kind_ + ", " + roleName_ + (leaving_ ? ", leaving" : "") + ")";
}

// Like the three factories below, leaves the constructor's defaults in place: not leaving, no
// extra members, version 1.
StoreRecord StoreRecord::forS3(const S3Config& config, int64_t createdMs, const std::string& id,
                               const std::string& name, StoreRole role) {
  return StoreRecord(id, "s3", name, std::string(nameOf(role)), config.toJson(), createdMs);
}

StoreRecord StoreRecord::forWebDav(const WebDavConfig& config, int64_t createdMs, const std::string& id,
                                   const std::string& name, StoreRole role) {
  return StoreRecord(id, "webdav", name, std::string(nameOf(role)), config.toJson(), createdMs);
}

StoreRecord StoreRecord::forDropbox(const DropboxConfig& config, int64_t createdMs, const std::string& id,
                                    const std::string& name, StoreRole role) {
  return StoreRecord(id, "dropbox", name, std::string(nameOf(role)), config.toJson(), createdMs);
}

StoreRecord StoreRecord::forOneDrive(const OneDriveConfig& config, int64_t createdMs, const std::string& id,
                                     const std::string& name, StoreRole role) {
  return StoreRecord(id, "onedrive", name, std::string(nameOf(role)), config.toJson(), createdMs);
}

bool isUsableStoreRecord(const StoreRecord& record) {
  if (record.v() != 1) return false;
  auto kind = storeKindByName(record.kind());
  if (!kind || !storeRoleByName(record.roleName())) return false;
  try {
    // The configurations are read only to see whether they throw; the results are discarded. A new
    // kind needs a case here, or its configuration would go unchecked.
    switch (*kind) {
      case StoreKind::s3:
        record.s3Config();
        break;
      case StoreKind::webdav:
        record.webDavConfig();
        break;
      case StoreKind::dropbox:
        record.dropboxConfig();
        break;
      case StoreKind::onedrive:
        record.oneDriveConfig();
        break;
    }
  } catch (...) {
    return false;
  }
  return true;
}

}  // namespace ombrel::storage
