/*
 * Brings the local tables in line with the pack indexes found in storage. refreshThumbIndexes
 * lists the index objects, passes the ids it has no answer for to readIndex, forgets recorded
 * packs that are no longer listed, and reloads the map if a table changed. Two sets spare needless
 * reads: `replaced` lives for one run, while `unknownVersions` belongs to the caller and lasts
 * across runs.
 */
#include "features/library/packs/thumb_index_refresh.h"

#include <map>
#include <vector>

#include "core_base/src/log.h"
#include "core_crypto/src/crypto_failure.h"
#include "core_storage/src/common/store_errors.h"
#include "core_sync/src/db/library_db.h"
#include "core_sync/src/db/thumb_pack_queries.h"
#include "core_sync/src/oplog/listing.h"

namespace ombrel::library {

std::map<std::string, bool> knownThumbIndexes(sync::db::LibraryDb& db) {
  auto rows = db.call([](sync::db::DbContext& context) {
    return context.select("SELECT id, usable FROM thumb_pack_indexes");
  });
  std::map<std::string, bool> known;
  for (const auto& row : rows) {
    const auto* id = std::get_if<std::string>(&row.at(0));
    const auto* usable = std::get_if<int64_t>(&row.at(1));
    // A usable value that is null or no integer counts as unusable. The id is still entered,
    // because being known at all is what stops another read.
    if (id) known[*id] = usable && *usable != 0;
  }
  return known;
}

std::map<std::string, storage::ObjectInfo> listPackIds(storage::ObjectStore& store, std::string_view prefix) {
  std::map<std::string, storage::ObjectInfo> listed;
  for (auto& object : sync::listAllObjects(store, std::string(prefix))) {
    std::string id = object.key.substr(prefix.size());
    // The rest of the key must be an id by itself: under `thumbs/index/`, a rest such as `a/b` is
    // left out because of the slash.
    if (isPackId(id)) listed.emplace(std::move(id), std::move(object));
  }
  return listed;
}

namespace {

// True when the tables changed.
bool readIndex(sync::db::LibraryDb& db, storage::ObjectStore& store, const sync::SyncCrypto& crypto,
               const std::string& id, int64_t listedSize, std::set<std::string>& unknownVersions,
               std::set<std::string>& replaced) {
  if (listedSize > kMaxSealedIndexBytes) {
    logMessage(LogLevel::warning, "packs", "a thumbnail pack index is too large");
    sync::db::markPackIndexUnusable(db, id);
    return true;
  }
  std::string key = thumbIndexKey(id);
  Bytes sealed;
  try {
    sealed = store.get(key);
  } catch (const storage::ObjectNotFound&) {
    // The object went away after the listing. Nothing is recorded, so a later run tries again if
    // it is listed then.
    return false;
  }
  Bytes plain;
  try {
    // Checks the bytes that really arrived, since the size above came from the listing. The throw
    // lands in the second handler below.
    if (static_cast<int64_t>(sealed.size()) > kMaxSealedIndexBytes)
      throw ThumbIndexFormatError("index too large");
    plain = crypto.openMessage(sealed, key);
  } catch (const crypto::CryptoFailure&) {
    logMessage(LogLevel::warning, "packs", "a thumbnail pack index does not open");
    sync::db::markPackIndexUnusable(db, id);
    return true;
  } catch (const ThumbIndexFormatError&) {
    logMessage(LogLevel::warning, "packs", "a thumbnail pack index does not parse");
    sync::db::markPackIndexUnusable(db, id);
    return true;
  }
  try {
    auto index = ThumbPackIndex::parse(plain);
    sync::db::applyPackIndex(db, id, index.replaces, index.files);
    // Only reached once the index is recorded, so an index that fails to parse cannot keep others
    // from being read.
    replaced.insert(index.replaces.begin(), index.replaces.end());
    return true;
  } catch (const UnknownThumbIndexVersion& error) {
    logMessage(
        LogLevel::info, "packs",
        "a thumbnail pack index has unknown version " + (error.version() ? error.version()->dump() : ""));
    // Leaves the tables alone: an unusable mark would keep a program that knows the version from
    // reading this index later.
    unknownVersions.insert(id);
    return false;
  } catch (const ThumbIndexFormatError&) {
    logMessage(LogLevel::warning, "packs", "a thumbnail pack index does not parse");
    sync::db::markPackIndexUnusable(db, id);
    return true;
  }
}

}  // namespace

bool refreshThumbIndexes(sync::db::LibraryDb& db, storage::ObjectStore& store, const sync::SyncCrypto& crypto,
                         ThumbPackMap& map, std::set<std::string>& unknownVersions,
                         const std::atomic<bool>* stopped) {
  // In key order, as stores list.
  std::vector<std::pair<std::string, int64_t>> listed;
  std::set<std::string> listedIds;
  for (const auto& [id, object] : listPackIds(store, kIndexPrefix)) {
    listed.emplace_back(id, object.size);
    listedIds.insert(id);
  }
  auto known = knownThumbIndexes(db);
  std::set<std::string> replaced;
  bool changed = false;
  for (const auto& [id, size] : listed) {
    if (stopped && stopped->load()) return changed;
    // Known means dealt with, usable or not. If index "a" replaces "b", "b" is skipped later in
    // this same loop.
    if (known.contains(id) || replaced.contains(id) || unknownVersions.contains(id)) continue;
    // readIndex must stand left of the `||`: the other way round, the first change would
    // short-circuit the call and leave the remaining indexes unread.
    changed = readIndex(db, store, crypto, id, size, unknownVersions, replaced) || changed;
  }
  std::vector<std::string> gone;
  for (const auto& [id, usable] : known) {
    // A listing that fails throws before this point, so it is not mistaken for an empty one, which
    // would forget every known pack.
    if (!listedIds.contains(id)) gone.push_back(id);
  }
  if (!gone.empty()) sync::db::forgetPacks(db, gone);
  if (gone.empty() && !changed) return false;
  map.reload();
  logMessage(LogLevel::info, "packs",
             "thumbnail packs: " + std::to_string(map.fileCount()) + " files in " +
                 std::to_string(map.packCount()) + " packs");
  return true;
}

}  // namespace ombrel::library
