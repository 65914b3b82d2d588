/*
 * Writes the marker of a home move under a condition, takes back one whose move did not happen,
 * and follows markers from store to store to a later home. A write begins with a read whose etag
 * becomes the condition, so a device that loses a race gets the winner's marker back. A marker
 * with a target names a new home, and its generation tells how recent that is.
 */
#include "features/stores/home/home_marker_write.h"

#include "core/home_store/home_store.h"
#include "core/log/log.h"
#include "core_storage/src/common/store_errors.h"
#include "core_storage/src/webdav/webdav_object_store.h"
#include "features/stores/mirror/mirror_stores.h"

namespace ombrel::stores {

namespace {

const ScopedLog kMarkerLog("stores.home");

// With `gen` 5, a marker with a target at 5 or 6 counts; one at 4, or one without a target, does
// not.
bool namesNewHomeAtLeast(const std::optional<HomeMarker>& found, int64_t gen) {
  return found && found->target && found->gen >= gen;
}

}  // namespace

HomeMarker writeHomeMarkerOnce(storage::ObjectStore& store, const sync::SyncCrypto& crypto,
                               const HomeMarker& marker) {
  const Bytes sealed = writeHomeMarker(crypto, marker);
  const HomeMarkerCopy first = readHomeMarker(store, crypto);
  // The marker returned may be another device's, so the caller has to look at it to learn who won.
  if (namesNewHomeAtLeast(first.marker, marker.gen)) return *first.marker;
  storage::PutOptions options;
  // A marker that exists but has no etag can't be matched, so the put asks for an absent one and
  // can't overwrite it.
  if (!first.exists || !first.etag)
    options.ifNoneMatch = true;
  else
    options.ifMatch = first.etag;
  try {
    try {
      store.put(kHomeMarkerKey, sealed, options);
    } catch (const storage::UnsupportedCondition&) {
      // Without the condition two devices could both pass a second read and both win: never write
      // without one. A change since the first read is still told as the lost race it is.
      const HomeMarkerCopy again = readHomeMarker(store, crypto);
      // Raised here, the error lands in the outer catch, which looks for the winner.
      if (again.exists != first.exists || !storage::sameEtag(again.etag, first.etag))
        storage::preconditionFailed().raise();
      throw;
    }
  } catch (const storage::PreconditionFailed&) {
    const HomeMarkerCopy again = readHomeMarker(store, crypto);
    if (namesNewHomeAtLeast(again.marker, marker.gen)) return *again.marker;
    throw;
  }
  return marker;
}

void dropLeftoverMarker(storage::ObjectStore& store, const sync::SyncCrypto& crypto,
                        const std::string& homeId, int64_t gen, const std::optional<HomeMarker>& winner) {
  // The winner is this very home at this generation, so the marker belongs to a move that did
  // happen.
  if (winner && winner->target && winner->target->id() == homeId && winner->gen == gen) return;
  try {
    const HomeMarkerCopy found = readHomeMarker(store, crypto);
    if (found.marker && !found.marker->target && found.marker->homeId == homeId && found.marker->gen == gen)
      store.deleteObject(kHomeMarkerKey);
  } catch (const storage::StoreException& error) {
    kMarkerLog.w(std::string("a marker of a move that did not happen stayed: ") + error.className());
  }
}

namespace {

std::string walkRecordName(const std::optional<storage::StoreRecord>& record) {
  return record && !record->name().empty() ? record->name() : "another store";
}

// A store that can't be read counts as one without a marker, so the walk ends at it.
std::optional<HomeMarker> walkMarkerOrNone(storage::ObjectStore& store, const sync::SyncCrypto& crypto) {
  try {
    return readHomeMarker(store, crypto).marker;
  } catch (const storage::StoreException&) {
    return std::nullopt;
  }
}

}  // namespace

MoveWalk walkMoves(const HomeMarker& first, int64_t currentGen, const sync::SyncCrypto& crypto) {
  MoveWalk walk;
  HomeMarker marker = first;
  for (int opened = 0;;) {
    if (!marker.target) return walk;
    if (!isUsableStoreRecord(*marker.target)) {
      walk.newerVersion = walkRecordName(marker.target);
      return walk;
    }
    auto kind = storage::storeKindByName(marker.target->kind());
    if (!kind) {
      walk.newerVersion = walkRecordName(marker.target);
      return walk;
    }
    std::shared_ptr<storage::ObjectStore> next;
    try {
      next = openStore(*kind, marker.target->config());
    } catch (...) {
      // A store this device may not open (an in-memory one, plain http elsewhere) ends the follow.
      closeOpenedStore(walk.store);
      throw;
    }
    // The earlier store is closed only once the next is open, so a walk that ends on an unusable
    // record still returns an open one.
    closeOpenedStore(walk.store);
    walk.store = std::move(next);
    walk.last = marker;
    ++opened;
    auto found = walkMarkerOrNone(*walk.store, crypto);
    // Generations only grow, so a chain that loops ends here as well.
    if (!found || !found->target || found->gen <= std::max(currentGen, marker.gen)) return walk;
    // Bounds the walk even when the generations keep growing.
    if (opened >= kMaxFollowedStores) return walk;
    marker = *found;
  }
}

std::optional<std::string> homeConditionProblem(storage::ObjectStore& store,
                                                const std::optional<std::string>& name) {
  // Only a WebDAV store has to learn its conditions first; if that fails, the judgement below
  // still runs.
  if (auto* webdav = dynamic_cast<storage::WebDavObjectStore*>(&store)) {
    try {
      webdav->ensureConditionsKnown();
    } catch (const storage::StoreException& error) {
      kMarkerLog.w(std::string("the home's conditions could not be learned: ") + error.className());
    }
  }
  return homeSafetyProblem(store, name);
}

}  // namespace ombrel::stores
