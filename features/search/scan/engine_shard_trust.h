#pragma once

#include <memory>

#include "core_sync/src/sync_engine/sync_engine.h"
#include "features/search/scan/scan_shard.h"

namespace ombrel::search {

// What the sync engine knows of a shard's writer: its revocation and the signing key pinned for it (the
// device record is read first when the device is new here). Blocking; under the engine's round lock.
std::shared_ptr<ShardTrust> engineShardTrust(std::shared_ptr<sync::SyncEngine> engine);

}  // namespace ombrel::search
