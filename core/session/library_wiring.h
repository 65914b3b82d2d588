#pragma once

// The session's side of the library wiring: the unlocked keys and the sync layer's services built on them
// and on the bound index.

#include <functional>
#include <memory>

#include "core/container/provider_container.h"
#include "core/session/session_states.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "core_sync/src/op_writer.h"
#include "core_sync/src/oplog/hlc.h"
#include "core_sync/src/oplog/sodium_sync_crypto.h"
#include "core_sync/src/replicator.h"
#include "core_sync/src/sync_crypto.h"
#include "core_sync/src/sync_engine/sync_engine.h"

namespace ombrel {

// The keys of an Unlocked session (also while the session reloads or failed with an Unlocked before);
// none otherwise.
extern const Provider<KeysPtr> libraryKeysProvider;
// The sync crypto over the unlocked keys; LibraryLocked without keys.
extern const Provider<std::shared_ptr<sync::SodiumSyncCrypto>> cryptoBridgeProvider;
extern const Provider<std::shared_ptr<sync::SyncCrypto>> syncCryptoProvider;

// Makes the replicator over a database and the sync crypto: the index replicator, which tests may replace.
using ReplicatorFactory = std::function<std::shared_ptr<sync::Replicator>(
    std::shared_ptr<sync::db::LibraryDb>, std::shared_ptr<sync::SyncCrypto>)>;
extern const Provider<ReplicatorFactory> replicatorFactoryProvider;
extern const Provider<std::shared_ptr<sync::Replicator>> replicatorProvider;

// The hybrid logical clock of this device: device time plus the home store's measured server offset.
extern const Provider<std::shared_ptr<sync::HlcClock>> hlcClockProvider;
extern const FutureProvider<std::shared_ptr<sync::OpWriter>> opWriterProvider;

// The sync engine of the unlocked library, with every round step wired; LibraryLocked without a device id.
// It loads this device's signing key before it is made, because the engine's calls block.
extern const FutureProvider<std::shared_ptr<sync::SyncEngine>> syncEngineProvider;
// The session's flag that a large catch-up runs, which database-heavy views pace their queries by.
extern const Provider<std::shared_ptr<sync::BulkPull>> bulkPullProvider;

}  // namespace ombrel
