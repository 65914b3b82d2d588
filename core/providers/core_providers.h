#pragma once

// The core providers every service builds on: the entry point's folders and libsodium, the keychain
// store, the home record and its live store, the device's id and name, the bound local index and the
// edit signal.

#include <qcoro/qcorotask.h>
#include <QObject>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/container/provider_container.h"
#include "core/home_store/home_store.h"
#include "core/secrets/secrets_store.h"
#include "core/startup/app_dirs.h"
#include "core_storage/src/common/object_store.h"
#include "core_sync/src/db/library_db_fwd.h"

namespace ombrel {

// Raised by library services while no library is unlocked.
class LibraryLocked : public std::runtime_error {
 public:
  LibraryLocked() : std::runtime_error("library is locked") {}
  std::string message() const { return what(); }
};

// True for LibraryLocked and LibraryKeysDisposed, also inside the container's wrappers.
bool isLockedError(std::exception_ptr error);

// The process's initialised libsodium.
class SodiumLibrary {
 public:
  // Initialises it; fails when sodium_init answers neither 0 nor 1.
  static SodiumLibrary load();

 private:
  SodiumLibrary() = default;
};

// The open local index as the session bound it.
struct IndexBinding {
  std::string path;
  std::optional<std::string> key;  // 64 lowercase hex digits; none for a plain index
  bool operator==(const IndexBinding&) const = default;
};

class IndexBindingNotifier : public Notifier<std::optional<IndexBinding>> {
 public:
  std::optional<IndexBinding> build(Ref&) override { return std::nullopt; }
  void set(std::optional<IndexBinding> binding) { setState(std::move(binding)); }
};

// The signal that the user just changed library data; writers touch it, throttled views follow it.
class UserEdits : public QObject {
  Q_OBJECT
 public:
  void touch() {
    if (!closed_) Q_EMIT touched();
  }
  void close() {
    closed_ = true;
    disconnect(this, &UserEdits::touched, nullptr, nullptr);
  }

 Q_SIGNALS:
  void touched();

 private:
  bool closed_ = false;
};

struct StorageUsage {
  int64_t originalBytes = 0;
  int64_t thumbnailBytes = 0;
  bool measured = false;
  bool operator==(const StorageUsage&) const = default;
};

// What the desktop tells about this computer (replaced in tests).
struct DeviceInfo {
  std::function<std::optional<std::string>()> computerName;  // PRETTY_HOSTNAME of /etc/machine-info
  std::function<std::string()> hostName;
};
DeviceInfo systemDeviceInfo();

using CacheClearer = std::function<QCoro::Task<>()>;

extern const Provider<AppDirs> appDirsProvider;
extern const Provider<SodiumLibrary> sodiumProvider;
extern const Provider<bool> headlessSessionProvider;
extern const Provider<std::shared_ptr<SecretsStore>> secretsProvider;
extern const NotifierProvider<HomeStoreNotifier> homeStoreProvider;
extern const NotifierProvider<S3ConfigNotifier> s3ConfigProvider;
extern const Provider<std::shared_ptr<storage::ObjectStore>> objectStoreProvider;
extern const Provider<DeviceInfo> deviceInfoProvider;
extern const FutureProvider<std::string> deviceIdProvider;
extern const FutureProvider<std::string> deviceNameProvider;
extern const NotifierProvider<IndexBindingNotifier> indexBindingProvider;
extern const Provider<std::shared_ptr<sync::db::LibraryDb>> databaseProvider;
extern const Provider<std::shared_ptr<UserEdits>> userEditsProvider;
extern const FutureProvider<StorageUsage> storageUsageProvider;
extern const Provider<CacheClearer> cacheClearerProvider;

// The device name from what is stored and what the desktop tells (blank values skipped).
std::string chooseDeviceName(const std::optional<std::string>& stored, const DeviceInfo& info);

}  // namespace ombrel
