#pragma once

// The sealed object "keys/home.v1" that every store that is or was a library's home keeps: on the home
// it says so; on a store the home left it names the store the home moved to.

#include <cstdint>
#include <optional>
#include <string>

#include "core_base/src/bytes.h"
#include "core_base/src/json.h"
#include "core_crypto/src/sodium_sync_crypto.h"
#include "core_storage/src/common/object_store.h"
#include "core_storage/src/common/store_record.h"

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

// The sealed bytes to put at keys/home.v1.
Bytes writeHomeMarker(const crypto::SodiumSyncCrypto& crypto, const HomeMarker& marker);
// None when the bytes do not open or parse (another library's marker, damage): never trusted.
std::optional<HomeMarker> openHomeMarker(const crypto::SodiumSyncCrypto& crypto, ByteView stored);
// Blocking: reads the store's marker (worker threads). Store failures other than "not found" pass on.
HomeMarkerCopy readHomeMarker(storage::ObjectStore& store, const crypto::SodiumSyncCrypto& crypto);

// A target is followed only when its record is usable: version 1, a known kind, the role "library" or
// "photos" and a configuration that reads as one of its kind.
bool isUsableStoreRecord(const storage::StoreRecord& record);

}  // namespace ombrel
