#pragma once

// Carrying what a library's new home lacks from the old one, after the home moved: whole key prefixes, and
// the thumbnails and metadata of this device's recent files. Blocking store and index calls (worker threads).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core_storage/src/common/object_store.h"
#include "core_sync/src/db/library_db_fwd.h"

namespace ombrel {

// Copies one object of `size` bytes from one store to the other under the same key.
using ObjectCopier = std::function<void(storage::ObjectStore& from, storage::ObjectStore& to,
                                        const std::string& key, int64_t size)>;
// Reads the whole object and writes it: enough for the small objects carried here.
void copyByReading(storage::ObjectStore& from, storage::ObjectStore& to, const std::string& key,
                   int64_t size);

// Copies every object under `prefix` that `from` holds and `to` lacks; how many it copied. A listing that
// names a key outside the prefix fails with "listing outside its prefix"; what was copied before a failure
// stays copied.
int64_t carryMissing(const std::string& prefix, storage::ObjectStore& from, storage::ObjectStore& to,
                     const ObjectCopier& copy = copyByReading);

// Copies the small and large thumbnails and the metadata of this device's files created since one day
// before the move, where `to` lacks them; how many it copied. Nothing without a move time. Each store is
// asked what it holds by one listing of "files/" where that takes fewer requests than a HEAD of each key.
int64_t carryOwnExtras(sync::db::LibraryDb& db, const std::string& deviceId, storage::ObjectStore& from,
                       storage::ObjectStore& to, std::optional<int64_t> movedMs,
                       const ObjectCopier& copy = copyByReading);

// All that following a moved home carries: what the library's prefixes (snapshots, ops, devices, ml) lack,
// this device's recent extras, and its head, written over the new home's older one. How many objects it
// copied besides the head.
int64_t carryToNewHome(sync::db::LibraryDb& db, const std::string& deviceId, storage::ObjectStore& from,
                       storage::ObjectStore& to, std::optional<int64_t> movedMs);

// The lower bound of the creation clock values carried: a day before the move, at least 0, as the 14
// digits of a clock value's wall time.
std::string carrySince(int64_t movedMs);

}  // namespace ombrel
