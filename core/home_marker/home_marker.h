#pragma once

// The sealed object "keys/home.v1" that every store that is or was a library's home keeps: on the home
// it says so; on a store the home left it names the store the home moved to.

#include <cstdint>
#include <optional>
#include <string>

#include "core_base/src/bytes.h"
#include "core_base/src/json.h"
#include "core_storage/src/common/object_store.h"
#include "core_storage/src/common/store_record.h"
#include "core_sync/src/sync_crypto.h"

namespace ombrel {

inline constexpr const char* kHomeMarkerKey = "keys/home.v1";

struct HomeMarker {
  std::string homeId;
  int64_t gen = 0;
  std::optional<storage::StoreRecord> target;  // present: the home moved there
  std::optional<int64_t> movedMs;

  Json toJson() const;
  // Throws storage::FormatError "home marker" without a non-empty homeId or a whole-number gen.
  static HomeMarker fromJson(const Json& json);
  // "HomeMarker(id, gen 2, points away)".
  std::string toString() const;
};

// A marker as read from a store: none when the object exists but does not read as one.
struct HomeMarkerCopy {
  std::optional<HomeMarker> marker;
  std::optional<std::string> etag;
  bool exists = false;
};

// The sealed bytes to put at keys/home.v1: sealed under the library's index subkey, as every reader of the
// marker opens it.
Bytes writeHomeMarker(const sync::SyncCrypto& crypto, const HomeMarker& marker);
// None when the bytes do not open or parse (another library's marker, another key, damage): never trusted.
std::optional<HomeMarker> openHomeMarker(const sync::SyncCrypto& crypto, ByteView stored);
// Blocking: reads the store's marker (worker threads). Store failures other than "not found" pass on.
HomeMarkerCopy readHomeMarker(storage::ObjectStore& store, const sync::SyncCrypto& crypto);

// A target is followed only when its record is usable.
using storage::isUsableStoreRecord;

}  // namespace ombrel
