#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core_base/src/json.h"
#include "core_crypto/src/sodium_sync_crypto.h"
#include "core_storage/src/common/object_store.h"
#include "core_sync/src/db/database.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "core_sync/src/oplog/hlc.h"
#include "core_sync/src/oplog/snapshot_refs.h"

namespace ombrel::sync {

inline constexpr int64_t kSnapshotPageRows = 500;
inline constexpr int64_t kSnapshotChunkRows = 5000;
inline constexpr int kSnapshotsKept = 2;

inline constexpr const char* kSnapshotPrefix = "snapshots/";
inline constexpr const char* kBrokenSnapshotPrefix = "brokenSnapshot:";

// "snapshots/<hlc>~<device>/manifest", and chunk n beside it.
std::string snapshotManifestKey(const Hlc& stamp, const std::string& deviceId);
std::string snapshotChunkKey(const std::string& manifestKey, int64_t chunk);

// What every snapshot step is given by the engine.
struct SnapshotContext {
  db::LibraryDb& db;
  storage::ObjectStore& store;
  const crypto::SodiumSyncCrypto& crypto;
  std::string deviceId;
  std::function<int64_t()> nowMs;
};

// How a snapshot member becomes an index column and back.
enum class SnapshotCell { text, textOrNull, integer, integerOrNull, flag };
struct SnapshotMember {
  const char* json;
  const char* column;
  SnapshotCell cell;
};
// A row family stored as plain rows: its JSON members in format order and the table's key columns.
struct SnapshotFamily {
  const char* name;
  const char* table;
  std::vector<SnapshotMember> members;
  std::vector<const char*> keys;
};
const SnapshotFamily& collectionsFamily();
const SnapshotFamily& membershipsFamily();
const SnapshotFamily& filesFamily();
const SnapshotFamily& librarySettingsFamily();
const SnapshotFamily& personsFamily();
const SnapshotFamily& faceAssignmentsFamily();

// A JSON member read by its cell rule; a missing member reads like any other wrong type.
db::DbValue cellFromJson(const Json& row, const SnapshotMember& member);
// The same rules over one value (none when the member is missing), its text moved out.
db::DbValue takeCell(Json* value, SnapshotCell cell);
Json cellToJson(const db::DbValue& value, SnapshotCell cell);

// kv of the index inside work already on the database thread.
std::optional<std::string> kvIn(db::DbContext& context, const std::string& key);
int64_t kvIntIn(db::DbContext& context, const std::string& key, int64_t fallback = 0);
void putKvIn(db::DbContext& context, const std::string& key, const std::string& value);
void deleteKvIn(db::DbContext& context, const std::string& key);
// Sets the key when it is absent or when `value` is greater in text order.
void raiseKvIn(db::DbContext& context, const std::string& key, const std::string& value);

// True when kv "brokenSnapshot:" + key is set.
bool isSnapshotBroken(db::LibraryDb& db, const std::string& key);

// Device time plus the store's measured server offset (when it keeps one and it is within a day).
int64_t serverNowMs(storage::ObjectStore& store, int64_t deviceNowMs);

// Snapshot stamps further ahead of the store's time than this are not trusted to be the newest: such
// groups go after all others when choosing, and are pruned once enough sound groups exist.
inline constexpr int64_t kSnapshotFutureSlackMs = kHlcFarAheadMs;
bool isFutureStamp(const Hlc& stamp, int64_t serverNow);
// The groups with future-stamped ones moved behind the others, each part keeping its order.
std::vector<SnapshotGroup> futureGroupsLast(std::vector<SnapshotGroup> groups, int64_t serverNow);

// The manifest's cursors (see cursorsFromJson) as a cursor map, in device order.
CursorMap manifestCursors(const Json& manifest);

// The chunk count a manifest names: an integer of 0 or more, else nothing.
std::optional<int64_t> manifestChunkCount(const Json& manifest);

// The cursors of an opened manifest (or single snapshot object) and the chunk count it names.
struct SnapshotCursors {
  CursorMap cursors;
  std::optional<int64_t> chunks;
};
// Throws storage::FormatError ("snapshot", the JSON limits).
SnapshotCursors readSnapshotCursors(ByteView opened);

// True when every chunk key 0..chunks-1 of a manifest is listed in its folder, each large enough to be
// a sealed object. Another kind of sibling never stands in for a missing chunk.
bool snapshotChunksListed(storage::ObjectStore& store, const std::string& manifestKey, int64_t chunks);

}  // namespace ombrel::sync
