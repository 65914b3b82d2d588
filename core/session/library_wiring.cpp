// GCC 12 at -O2 warns that the future provider's optional result may be used uninitialised: a false alarm.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "core/session/library_wiring.h"

#include "core/async/worker.h"
#include "core/providers/core_providers.h"
#include "core/session/session_notifier.h"
#include "core_storage/src/provider_http.h"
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

}  // namespace ombrel
