#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/container/provider_container.h"
#include "core_base/src/json.h"
#include "core_storage/src/common/object_store.h"
#include "core_storage/src/common/store_record.h"
#include "core_storage/src/s3/s3_config.h"

namespace ombrel {

using storage::StoreKind;

// "S3 bucket", "WebDAV", "Dropbox", "OneDrive".
std::string defaultLabelOf(StoreKind kind);
// The word messages use for the store: "bucket", "folder", "Dropbox folder", "OneDrive folder"; "bucket"
// when no home store is known.
std::string storeWordOf(std::optional<StoreKind> kind);

// The record of the store that holds the library's key bundle and operation log.
class HomeStore {
 public:
  HomeStore(StoreKind kind, Json config, std::string name, std::optional<std::string> id = std::nullopt,
            int64_t gen = 0, std::optional<int64_t> movedMs = std::nullopt);

  StoreKind kind() const { return kind_; }
  const Json& config() const { return config_; }
  // None: the origin home, the store the library was created on.
  const std::optional<std::string>& id() const { return id_; }
  const std::string& name() const { return name_; }
  int64_t gen() const { return gen_; }
  const std::optional<int64_t>& movedMs() const { return movedMs_; }

  Json toJson() const;
  // Throws storage::FormatError "home store" without a known kind or a config map.
  static HomeStore fromJson(const Json& json);
  HomeStore withConfig(Json config) const;
  static HomeStore fromS3Config(const storage::S3Config& config);
  // The configuration read as an S3 one; none for other kinds or when it does not read.
  std::optional<storage::S3Config> s3Config() const;
  // The name without surrounding blanks, or the kind's default label.
  std::string label() const;
  storage::StoreRecord toRecord(const std::string& libraryId) const;
  // Throws storage::FormatError when the record's kind is not one of the four.
  static HomeStore fromRecord(const storage::StoreRecord& record, int64_t gen, const std::string& libraryId,
                              std::optional<int64_t> movedMs);
  // "HomeStore(s3, origin, gen 0)": no configuration, so no secrets.
  std::string toString() const;

  bool operator==(const HomeStore& other) const;

 private:
  StoreKind kind_;
  Json config_;
  std::optional<std::string> id_;
  std::string name_;
  int64_t gen_;
  std::optional<int64_t> movedMs_;
};

// The word for where a home keeps the library, as texts shown to the person name it: "bucket" on S3,
// "folder" on WebDAV (see storeWordOf).
std::string homeStoreWord(const std::optional<HomeStore>& home);

// Holds the current home record; the session and the home move set it.
class HomeStoreNotifier : public Notifier<std::optional<HomeStore>> {
 public:
  std::optional<HomeStore> build(Ref&) override { return std::nullopt; }
  void set(std::optional<HomeStore> home) { setState(std::move(home)); }
};

// The home's S3 configuration, or none (no home, another kind, or a configuration that does not read).
class S3ConfigNotifier : public Notifier<std::optional<storage::S3Config>> {
 public:
  std::optional<storage::S3Config> build(Ref& ref) override;
  // Puts the configuration into the running home store (a new S3 home when none or another kind is
  // held); everything made from the home store follows.
  void replace(const storage::S3Config& config);
};

// ---- Opening stores.

using RefreshTokenCallback = std::function<void(const std::string&)>;

// A live store for a kind and its configuration map. A "memory" endpoint (S3) or base address (WebDAV)
// opens a process-wide in-memory store, and only where tests allowed it: anywhere else it is refused
// with storage::FormatError, since bytes sent there would vanish at exit while uploads report success.
std::shared_ptr<storage::ObjectStore> openStore(StoreKind kind, const Json& config,
                                                RefreshTokenCallback onRefreshToken = nullptr);
std::shared_ptr<storage::ObjectStore> openS3Store(const storage::S3Config& config);
// Closes a store that openStore made; the in-memory stores live on.
void closeOpenedStore(const std::shared_ptr<storage::ObjectStore>& store);
// Tests switch the in-memory stores on; they are refused by default.
void allowMemoryStores(bool allowed);

}  // namespace ombrel
