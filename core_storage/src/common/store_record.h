#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core_base/src/json.h"
#include "core_storage/src/dropbox/dropbox_config.h"
#include "core_storage/src/onedrive/onedrive_config.h"
#include "core_storage/src/s3/s3_config.h"
#include "core_storage/src/webdav/webdav_config.h"

namespace ombrel::storage {

enum class StoreKind { s3, webdav, dropbox, onedrive };
std::string_view nameOf(StoreKind kind);
std::optional<StoreKind> storeKindByName(std::string_view name);
std::string toString(StoreKind kind);  // "StoreKind.s3"

enum class StoreRole { library, photos };
std::string_view nameOf(StoreRole role);
std::optional<StoreRole> storeRoleByName(std::string_view name);
std::string toString(StoreRole role);  // "StoreRole.library"

// One store of a library as every device of it sees it. Unknown kinds, roles and members are
// kept as read and written back unchanged.
class StoreRecord {
 public:
  StoreRecord(std::string id, std::string kind, std::string name, std::string roleName, Json config,
              int64_t createdMs, bool leaving = false, Json extra = Json::object(), int64_t v = 1);

  int64_t v() const { return v_; }
  const std::string& id() const { return id_; }
  const std::string& kind() const { return kind_; }
  const std::string& name() const { return name_; }
  const std::string& roleName() const { return roleName_; }
  const Json& config() const { return config_; }
  int64_t createdMs() const { return createdMs_; }
  bool leaving() const { return leaving_; }
  const Json& extra() const { return extra_; }

  // The configuration read as the given kind's; throws FormatError when it does not fit.
  S3Config s3Config() const { return S3Config::fromJson(config_); }
  WebDavConfig webDavConfig() const { return WebDavConfig::fromJson(config_); }
  DropboxConfig dropboxConfig() const { return DropboxConfig::fromJson(config_); }
  OneDriveConfig oneDriveConfig() const { return OneDriveConfig::fromJson(config_); }

  Json toJson() const;
  // Throws FormatError "store record without an id"; every other member falls back.
  static StoreRecord fromJson(const Json& json);

  StoreRecord copyWith(std::optional<Json> config = std::nullopt, std::optional<Json> extra = std::nullopt,
                       std::optional<bool> leaving = std::nullopt,
                       std::optional<std::string> name = std::nullopt,
                       std::optional<std::string> roleName = std::nullopt) const;
  StoreRecord withColor(int64_t color) const;
  // Changes whenever something that matters for opening the store changes (a renewed refresh
  // token does not). Stable within one run only.
  std::string fingerprint() const;
  bool samePlaceAs(const StoreRecord& other) const;
  // "StoreRecord(id, kind, role[, leaving])": no configuration, so no secrets.
  std::string toString() const;

  static StoreRecord forS3(const S3Config& config, int64_t createdMs, const std::string& id,
                           const std::string& name, StoreRole role);
  static StoreRecord forWebDav(const WebDavConfig& config, int64_t createdMs, const std::string& id,
                               const std::string& name, StoreRole role);
  static StoreRecord forDropbox(const DropboxConfig& config, int64_t createdMs, const std::string& id,
                                const std::string& name, StoreRole role);
  static StoreRecord forOneDrive(const OneDriveConfig& config, int64_t createdMs, const std::string& id,
                                 const std::string& name, StoreRole role);

 private:
  int64_t v_;
  std::string id_;
  std::string kind_;
  std::string name_;
  std::string roleName_;
  Json config_;
  int64_t createdMs_;
  bool leaving_;
  Json extra_;
};

// A record this build can use: version 1, a known kind, the role "library" or "photos" and a
// configuration that reads as one of its kind.
bool isUsableStoreRecord(const StoreRecord& record);

}  // namespace ombrel::storage
