/*
 * Defines the providers that build the services shared across the program, with the small helpers
 * they need. The folders and libsodium have to be supplied by overrides; the other providers build
 * on the secrets store, the home record and the index binding. Providers that open something
 * register its closing with onDispose right where they build it, so teardown follows the
 * container. Slow work, such as closing the database or clearing the cache, is sent to worker
 * threads.
 */
#include "core/providers/core_providers.h"

#include <sodium.h>
#include <unistd.h>

#include <QPointer>
#include <QUuid>
#include <filesystem>
#include <fstream>

#include "core/async/worker.h"
#include "core_crypto/src/crypto_failure.h"
#include "core_sync/src/db/index_files.h"
#include "core_sync/src/db/index_key.h"
#include "core_sync/src/db/library_db.h"

namespace ombrel {
namespace {

std::string trimmed(const std::string& text) {
  // For "  ab " first is 2 and last is 3, so two characters are kept. Text that is empty or all
  // white space has no first and gives an empty string.
  auto first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string::npos) return {};
  auto last = text.find_last_not_of(" \t\r\n\f\v");
  return text.substr(first, last - first + 1);
}

// PRETTY_HOSTNAME of /etc/machine-info (shell-style assignment, optionally quoted).
std::optional<std::string> prettyHostName() {
  // If the file is missing, the first getline fails and the answer is nullopt.
  std::ifstream file("/etc/machine-info");
  std::string line;
  while (std::getline(file, line)) {
    if (!line.starts_with("PRETTY_HOSTNAME=")) continue;
    // 16 is the length of "PRETTY_HOSTNAME=".
    std::string value = line.substr(16);
    // The size test keeps a lone quote character from counting as both the opening and the closing
    // one.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    return value;
  }
  return std::nullopt;
}

}  // namespace

bool isLockedError(std::exception_ptr error) {
  // The container wraps what a provider throws, so the wrappers come off before the type is
  // tested.
  error = unwrapProviderError(error);
  if (!error) return false;
  // An exception_ptr shows its type only when rethrown, so the catch clauses do the sorting. No
  // exception leaves this function.
  try {
    std::rethrow_exception(error);
  } catch (const LibraryLocked&) {
    return true;
  } catch (const crypto::LibraryKeysDisposed&) {
    return true;
  } catch (...) {
    return false;
  }
}

SodiumLibrary SodiumLibrary::load() {
  // sodium_init answers 0 the first time and 1 when the library was already initialised, so load()
  // may be called again.
  int answer = sodium_init();
  if (answer != 0 && answer != 1) throw std::runtime_error("libsodium failed to initialise");
  return SodiumLibrary();
}

DeviceInfo systemDeviceInfo() {
  return DeviceInfo{prettyHostName, [] {
                      char name[256] = {};
                      // One byte is held back from the call: a name cut at 255 bytes may come
                      // without a terminator, and the zeroed last byte then supplies it.
                      if (gethostname(name, sizeof(name) - 1) != 0) return std::string();
                      return std::string(name);
                    }};
}

std::string chooseDeviceName(const std::optional<std::string>& stored, const DeviceInfo& info) {
  // A stored name is returned exactly as stored; trimming only decides whether it is blank. The
  // computer name below is returned trimmed.
  if (stored && !trimmed(*stored).empty()) return *stored;
  std::optional<std::string> computer;
  try {
    // Either function may be empty, and calling an empty std::function would throw.
    if (info.computerName) computer = info.computerName();
  } catch (const std::exception&) {
    // The host name below serves.
  }
  if (computer && !trimmed(*computer).empty()) return trimmed(*computer);
  std::string host = info.hostName ? info.hostName() : std::string();
  // Drops the six characters of the mDNS suffix: "studio.local" becomes "studio". A bare ".local"
  // becomes empty and ends as "Device".
  if (host.ends_with(".local")) host.resize(host.size() - 6);
  return host.empty() ? "Device" : host;
}

// There is no usable default: reading this without an override raises StateError, so a forgotten
// override shows at once.
const Provider<AppDirs> appDirsProvider(
    "appDirsProvider", [](Ref&) -> AppDirs { throw StateError("appDirsProvider is overridden in main()"); },
    Lifetime::keep);

const Provider<SodiumLibrary> sodiumProvider(
    "sodiumProvider",
    [](Ref&) -> SodiumLibrary { throw StateError("sodiumProvider is overridden in main()"); },
    Lifetime::keep);

const Provider<bool> headlessSessionProvider(
    "headlessSessionProvider", [](Ref&) { return false; }, Lifetime::keep);

const Provider<std::shared_ptr<SecretsStore>> secretsProvider(
    "secretsProvider",
    [](Ref&) { return std::make_shared<SecretsStore>(std::make_shared<SecretServiceKeychain>()); },
    Lifetime::keep);

const NotifierProvider<HomeStoreNotifier> homeStoreProvider("homeStoreProvider", Lifetime::keep);

const NotifierProvider<S3ConfigNotifier> s3ConfigProvider("s3ConfigProvider", Lifetime::keep);

namespace {

// A rotated refresh token goes into the stored home record, in the background; failures are dropped and
// the live store keeps using the new token.
QCoro::Task<> keepRefreshToken(std::shared_ptr<SecretsStore> secrets, StoreKind kind, std::string token) {
  // The parameters are taken by value because the coroutine runs on after its caller has returned.
  try {
    auto stored = co_await secrets->readHome();
    // The record may have been removed or replaced since the token was issued; a token must not
    // land in the record of another kind of store.
    if (!stored || stored->kind() != kind) co_return;
    Json config = stored->config();
    config["refreshToken"] = token;
    co_await secrets->saveHome(stored->withConfig(std::move(config)));
  } catch (...) {
  }
}

}  // namespace

const Provider<std::shared_ptr<storage::ObjectStore>> objectStoreProvider(
    "objectStoreProvider",
    [](Ref& ref) {
      const auto& home = ref.watch(homeStoreProvider);
      if (!home) throw StateError("no object store configured");
      auto secrets = ref.read(secretsProvider);
      StoreKind kind = home->kind();
      // Lives on the thread that runs this builder, so calls queued to it run there. Deleting it
      // also drops calls that are still queued.
      QObject* context = new QObject();
      ref.onDispose([context] { context->deleteLater(); });
      // The store calls back from its own thread; the keychain work starts on the UI thread.
      auto onRefresh = [secrets, kind, guard = QPointer<QObject>(context)](const std::string& token) {
        // The task that keepRefreshToken returns is dropped on purpose: a QCoro task starts at
        // once and runs on without being awaited.
        QMetaObject::invokeMethod(
            guard.data(), [secrets, kind, token] { keepRefreshToken(secrets, kind, token); },
            Qt::QueuedConnection);
      };
      auto store = openStore(kind, home->config(), onRefresh);
      // The callback holds its own reference, so the store stays alive until it has been closed.
      ref.onDispose([store] { closeOpenedStore(store); });
      return store;
    },
    Lifetime::keep);

const Provider<DeviceInfo> deviceInfoProvider(
    "deviceInfoProvider", [](Ref&) { return systemDeviceInfo(); }, Lifetime::keep);

const FutureProvider<std::string> deviceIdProvider(
    "deviceIdProvider",
    [](Ref& ref) -> QCoro::Task<std::string> {
      auto secrets = ref.watch(secretsProvider);
      if (auto stored = co_await secrets->readText(keychain_keys::deviceId)) co_return *stored;
      std::string id = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toStdString();
      // Written before it is returned: if the write throws, the provider fails and no id is handed
      // out that the next start would not find.
      co_await secrets->writeText(keychain_keys::deviceId, id);
      co_return id;
    },
    Lifetime::keep);

const FutureProvider<std::string> deviceNameProvider(
    "deviceNameProvider",
    [](Ref& ref) -> QCoro::Task<std::string> {
      // Both uses of ref come before the first co_await. The coroutine holds it only as a
      // reference, so it should not be used after a suspension.
      auto secrets = ref.watch(secretsProvider);
      DeviceInfo info = ref.read(deviceInfoProvider);
      auto stored = co_await secrets->readText(keychain_keys::deviceName);
      co_return chooseDeviceName(stored, info);
    },
    Lifetime::keep);

const NotifierProvider<IndexBindingNotifier> indexBindingProvider("indexBindingProvider", Lifetime::keep);

const Provider<std::shared_ptr<sync::db::LibraryDb>> databaseProvider(
    "databaseProvider",
    [](Ref& ref) {
      const auto& binding = ref.watch(indexBindingProvider);
      if (!binding) return std::make_shared<sync::db::LibraryDb>();  // every query: LocalIndexClosed
      // Stays null for a plain index, and the open hook is then made without a key.
      std::shared_ptr<const sync::db::IndexKey> key;
      if (binding->key) key = sync::db::IndexKey::fromHex(*binding->key);
      auto db = std::make_shared<sync::db::LibraryDb>(binding->path, sync::db::indexOpenHook(key));
      // Closing waits for queued work, so it runs off the UI thread and nobody waits for it.
      ref.onDispose([db] {
        (void)QtConcurrent::run(&blockingPool(), [db] {
          freeCryptoStateAsThisThreadEnds();
          db->close();
        });
      });
      return db;
    },
    Lifetime::keep);

const Provider<std::shared_ptr<UserEdits>> userEditsProvider(
    "userEditsProvider",
    [](Ref& ref) {
      auto edits = std::make_shared<UserEdits>();
      // Holders may keep the object after disposal; touch() then emits nothing.
      ref.onDispose([edits] { edits->close(); });
      return edits;
    },
    Lifetime::keep);

const FutureProvider<StorageUsage> storageUsageProvider(
    "storageUsageProvider", [](Ref&) -> QCoro::Task<StorageUsage> { co_return StorageUsage{}; },
    Lifetime::keep);

const Provider<CacheClearer> cacheClearerProvider(
    "cacheClearerProvider",
    [](Ref& ref) -> CacheClearer {
      auto cache = ref.watch(appDirsProvider).cache();
      return [cache]() -> QCoro::Task<> {
        // Empties the folder but keeps the folder itself. If it cannot be opened, error is set and
        // the loop body never runs.
        auto work = onWorker([cache] {
          std::error_code error;
          for (auto it = std::filesystem::directory_iterator(cache, error);
               !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
            // Kept apart from error, so an entry that cannot be deleted does not end the walk over
            // the others.
            std::error_code ignored;
            std::filesystem::remove_all(it->path(), ignored);
          }
        });
        co_await std::move(work);
      };
    },
    Lifetime::keep);

}  // namespace ombrel
