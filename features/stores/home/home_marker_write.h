#pragma once

// The writes of home markers that decide between devices moving the home at once. Blocking store calls:
// worker threads only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/home_marker/home_marker.h"
#include "core_storage/src/common/object_store.h"
#include "core_sync/src/sync_crypto.h"

namespace ombrel::stores {

// Writes `marker` to the store's keys/home.v1 unless a marker that names a new home with the same or a
// later generation is there; answers the marker that holds the place afterwards. Every write carries a
// condition (If-None-Match, or If-Match on the ETag read): a store that cannot do the one needed fails
// with UnsupportedCondition when nothing changed since the read, else with PreconditionFailed.
HomeMarker writeHomeMarkerOnce(storage::ObjectStore& store, const sync::SyncCrypto& crypto,
                               const HomeMarker& marker);

// Removes the reserving marker a move that did not happen left in `store`: only a marker without target
// that names `homeId` at exactly `gen`, and not when `winner` (the move marker that holds the old home)
// goes to this same store at that generation, since then the marker is the winner's too. Store errors
// are logged, never thrown.
void dropLeftoverMarker(storage::ObjectStore& store, const sync::SyncCrypto& crypto,
                        const std::string& homeId, int64_t gen,
                        const std::optional<HomeMarker>& winner = std::nullopt);

// What a walk along a chain of moves reached.
struct MoveWalk {
  std::optional<HomeMarker> last;  // the marker whose target was opened
  std::shared_ptr<storage::ObjectStore> store;
  std::optional<std::string> newerVersion;  // the name of a target this version cannot use
};
inline constexpr int kMaxFollowedStores = 8;
// Opens the marker's target and goes on while that store's marker moves on to a higher generation than
// both the last one and `currentGen`, opening at most eight stores; every store opened but the last is
// closed again. A marker that does not open, or a store that fails to answer, ends the walk there.
MoveWalk walkMoves(const HomeMarker& first, int64_t currentGen, const sync::SyncCrypto& crypto);

// None when the store refuses a write made after another device's. A WebDAV store that has not shown what
// it does with conditions is probed first; a probe that fails counts as not refusing.
std::optional<std::string> homeConditionProblem(storage::ObjectStore& store,
                                                const std::optional<std::string>& name);

}  // namespace ombrel::stores
