// GCC 12 at -O2 warns that the future provider's optional result may be used uninitialised: a false alarm.
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "core/session/library_wiring.h"

#include <QCoreApplication>

#include "core/async/worker.h"
#include "core/device_key/device_key.h"
#include "core/providers/core_providers.h"
#include "core/session/session_notifier.h"
#include "core_storage/src/common/provider_http.h"
#include "core_sync/src/replicator/replicator.h"

namespace ombrel {

const Provider<KeysPtr> libraryKeysProvider(
    "libraryKeysProvider",
    [](Ref& ref) -> KeysPtr {
      const auto& session = ref.watch(sessionProvider);
      if (!session.value()) return nullptr;
      auto* unlocked = std::get_if<Unlocked>(&*session.value());
      return unlocked ? unlocked->keys : nullptr;
    },
    Lifetime::keep);

const Provider<std::shared_ptr<sync::SodiumSyncCrypto>> cryptoBridgeProvider(
    "cryptoBridgeProvider",
    [](Ref& ref) {
      KeysPtr keys = ref.watch(libraryKeysProvider);
      ref.watch(sodiumProvider);
      if (!keys) throw LibraryLocked();
      // The crypto only refers to the keys: the holder keeps them alive as long as the crypto.
      struct Holder {
        KeysPtr keys;
        sync::SodiumSyncCrypto crypto;
      };
      auto holder = std::make_shared<Holder>(Holder{keys, sync::SodiumSyncCrypto(*keys)});
      return std::shared_ptr<sync::SodiumSyncCrypto>(holder, &holder->crypto);
    },
    Lifetime::keep);

const Provider<std::shared_ptr<sync::SyncCrypto>> syncCryptoProvider(
    "syncCryptoProvider",
    [](Ref& ref) { return std::shared_ptr<sync::SyncCrypto>(ref.watch(cryptoBridgeProvider)); },
    Lifetime::keep);

const Provider<ReplicatorFactory> replicatorFactoryProvider(
    "replicatorFactoryProvider",
    [](Ref&) -> ReplicatorFactory {
      return [](std::shared_ptr<sync::db::LibraryDb> db,
                std::shared_ptr<sync::SyncCrypto> crypto) -> std::shared_ptr<sync::Replicator> {
        auto sodium = std::dynamic_pointer_cast<sync::SodiumSyncCrypto>(crypto);
        if (!db || !sodium) throw StateError("the index replicator needs the index and the library's crypto");
        // The replicator only refers to the index and the crypto: the holder keeps them alive with it.
        struct Holder {
          std::shared_ptr<sync::db::LibraryDb> db;
          std::shared_ptr<sync::SodiumSyncCrypto> crypto;
          sync::IndexReplicator replicator;
        };
        auto holder = std::make_shared<Holder>(Holder{db, sodium, sync::IndexReplicator(*db, *sodium)});
        return std::shared_ptr<sync::Replicator>(holder, &holder->replicator);
      };
    },
    Lifetime::keep);

const Provider<std::shared_ptr<sync::Replicator>> replicatorProvider(
    "replicatorProvider",
    [](Ref& ref) {
      auto db = ref.watch(databaseProvider);
      auto crypto = ref.watch(syncCryptoProvider);
      return ref.watch(replicatorFactoryProvider)(db, crypto);
    },
    Lifetime::keep);

const Provider<std::shared_ptr<sync::HlcClock>> hlcClockProvider(
    "hlcClockProvider",
    [](Ref& ref) {
      std::shared_ptr<storage::ObjectStore> store;
      try {
        store = ref.watch(objectStoreProvider);
      } catch (const ProviderException&) {
        // No home yet: device time alone.
      }
      auto* serverClock = dynamic_cast<const storage::ServerClock*>(store.get());
      if (!serverClock) store.reset();
      const auto& id = ref.watch(deviceIdProvider);
      if (!id.hasData() || id.value()->empty()) throw LibraryLocked();
      auto source = sync::hlcTimeSource([] { return SystemClock::instance().nowMs(); }, serverClock);
      // The store stays alive while the clock reads its offset.
      return std::make_shared<sync::HlcClock>(*id.value(), [store, source] { return source(); });
    },
    Lifetime::keep);

const FutureProvider<std::shared_ptr<sync::OpWriter>> opWriterProvider(
    "opWriterProvider",
    [](Ref& ref) -> QCoro::Task<std::shared_ptr<sync::OpWriter>> {
      // Every dependency is taken before the first suspension.
      auto db = ref.watch(databaseProvider);
      auto deviceId = ref.future(deviceIdProvider);
      auto clock = ref.watch(hlcClockProvider);
      auto replicator = ref.watch(replicatorProvider);
      std::string id = co_await deviceId;
      struct Holder {
        std::shared_ptr<sync::db::LibraryDb> db;
        std::shared_ptr<sync::Replicator> replicator;
        std::shared_ptr<sync::HlcClock> clock;
        std::unique_ptr<sync::OpWriter> writer;
      };
      // The writer folds the index's newest applied stamp into the clock: a blocking read of the index.
      auto make = onWorker([db, replicator, clock, id] {
        auto holder = std::make_shared<Holder>(Holder{db, replicator, clock, nullptr});
        holder->writer = std::make_unique<sync::OpWriter>(*db, *replicator, *clock, id);
        return std::shared_ptr<sync::OpWriter>(holder, holder->writer.get());
      });
      co_return co_await std::move(make);
    },
    Lifetime::keep);

namespace {

// This device's key as the engine signs with it.
class LoadedSigner final : public sync::DeviceSigner {
 public:
  explicit LoadedSigner(std::shared_ptr<const crypto::DeviceSigningKey> key) : key_(std::move(key)) {}
  Bytes sign(ByteView message) const override { return key_->sign(message); }
  const Bytes& publicKey() const override { return key_->publicKey(); }

 private:
  std::shared_ptr<const crypto::DeviceSigningKey> key_;
};

// The device key service's outcome, loaded before the engine was made: the key, or why there is none.
class LoadedSigning final : public sync::SyncSigning {
 public:
  LoadedSigning(std::shared_ptr<const sync::DeviceSigner> signer, std::exception_ptr failure)
      : signer_(std::move(signer)), failure_(std::move(failure)) {}
  std::shared_ptr<const sync::DeviceSigner> signer() override {
    if (signer_) return signer_;
    try {
      std::rethrow_exception(failure_);
    } catch (const SigningUnavailable&) {
      // A headless session without a key: the engine neither signs nor writes snapshots.
      throw sync::SigningUnavailable();
    }
  }
  bool verify(ByteView message, ByteView signature, ByteView publicKey) const override {
    return sync::verifyDetached(message, signature, publicKey);
  }
  void dispose() override { signer_.reset(); }

 private:
  std::shared_ptr<const sync::DeviceSigner> signer_;
  std::exception_ptr failure_;
};

std::optional<std::string> appBuildNumber() {
  std::string version = QCoreApplication::applicationVersion().toStdString();
  if (version.empty() || version.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  return version;
}

}  // namespace

const FutureProvider<std::shared_ptr<sync::SyncEngine>> syncEngineProvider(
    "syncEngineProvider",
    [](Ref& ref) -> QCoro::Task<std::shared_ptr<sync::SyncEngine>> {
      // Every dependency is taken before the first suspension.
      const auto& id = ref.watch(deviceIdProvider);
      if (!id.hasData() || id.value()->empty()) throw LibraryLocked();
      std::string deviceId = *id.value();
      KeysPtr keys = ref.watch(libraryKeysProvider);
      std::optional<std::string> libraryId;
      if (keys) libraryId = keys->libraryId();
      auto db = ref.watch(databaseProvider);
      auto store = ref.watch(objectStoreProvider);
      auto crypto = ref.watch(cryptoBridgeProvider);
      auto clock = ref.watch(hlcClockProvider);
      auto replicator = ref.watch(replicatorProvider);
      auto signing = ref.watch(syncSigningProvider);
      bool headless = ref.watch(headlessSessionProvider);
      auto keyPair = signing->keyPair();

      std::shared_ptr<const sync::DeviceSigner> signer;
      std::exception_ptr failure;
      try {
        signer = std::make_shared<LoadedSigner>(co_await keyPair);
      } catch (...) {
        failure = std::current_exception();
      }

      // The engine only refers to what it is built from: the holder keeps all of it alive with it.
      struct Holder {
        std::shared_ptr<sync::db::LibraryDb> db;
        std::shared_ptr<storage::ObjectStore> store;
        std::shared_ptr<sync::SodiumSyncCrypto> crypto;
        std::shared_ptr<sync::HlcClock> clock;
        std::shared_ptr<sync::Replicator> replicator;
        std::unique_ptr<sync::IndexReplicator> ownReplicator;
        LoadedSigning signing;
        std::unique_ptr<sync::SyncEngine> engine;
      };
      auto holder = std::make_shared<Holder>(
          Holder{db, store, crypto, clock, replicator, nullptr, LoadedSigning(signer, failure), nullptr});
      // Pulled batches and snapshots go through the index replicator: the given one, or one of the engine's.
      auto* index = dynamic_cast<sync::IndexReplicator*>(replicator.get());
      if (!index) {
        holder->ownReplicator = std::make_unique<sync::IndexReplicator>(*db, *crypto);
        index = holder->ownReplicator.get();
      }
      sync::SyncEngineParts parts;
      parts.db = db.get();
      parts.store = store.get();
      parts.crypto = crypto.get();
      parts.deviceId = deviceId;
      parts.libraryId = libraryId;
      parts.clock = clock.get();
      parts.replicator = index;
      parts.signing = &holder->signing;
      parts.nowMs = [] { return SystemClock::instance().nowMs(); };
      parts.headless = headless;
      parts.buildNumber = appBuildNumber;
      parts.steps = sync::SyncEngine::wiredSteps();
      holder->engine = std::make_unique<sync::SyncEngine>(std::move(parts));
      co_return std::shared_ptr<sync::SyncEngine>(holder, holder->engine.get());
    },
    Lifetime::keep);

const Provider<std::shared_ptr<sync::BulkPull>> bulkPullProvider(
    "bulkPullProvider",
    [](Ref& ref) {
      auto bulkPull = std::make_shared<sync::BulkPull>();
      ref.onDispose([bulkPull] { bulkPull->dispose(); });
      return bulkPull;
    },
    Lifetime::keep);

}  // namespace ombrel
