#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "core_sync/src/db/library_db_fwd.h"
#include "core_sync/src/op_writer.h"
#include "core_sync/src/oplog/sodium_sync_crypto.h"

namespace ombrel {

inline constexpr const char* kMergeSurvivorMissing = "That album is not available on this device yet.";
inline constexpr const char* kMergeIntoInside = "An album cannot be merged into one inside itself.";
inline constexpr size_t kMergeBatch = 500;

// A merge refused before anything was written.
class AlbumMergeRefused : public std::runtime_error {
 public:
  explicit AlbumMergeRefused(const std::string& message) : std::runtime_error(message) {}
  std::string message() const { return what(); }
};

struct AlbumMergeResult {
  int64_t added = 0;
  std::vector<std::string> deleted;
  // Albums kept because this device could not open some of their photos' keys: how many.
  std::map<std::string, int64_t> unopened;
  bool operator==(const AlbumMergeResult&) const = default;
};

// Folds the others into the survivor: their photos join it (each key unwrapped and wrapped once, ops in
// batches of 500), their sub-albums move under it, device-folder mappings and queued uploads follow it,
// and the others are deleted, except those holding photos this device cannot open, which keep only
// those. Blocking; every change is an op. A failure stops it where it is: photos are added before any
// album loses them, so a rerun finishes the job and none is lost.
AlbumMergeResult mergeAlbums(sync::db::LibraryDb& db, const sync::SodiumSyncCrypto& crypto,
                             sync::OpWriter& writer, const std::vector<std::string>& others,
                             const std::string& survivorId,
                             const std::function<void(int64_t done, int64_t total)>& onProgress = {});

// The live memberships of the albums (not removed, the file not deleted), in table order.
std::vector<sync::db::FileCollectionRow> liveLinks(sync::db::LibraryDb& db,
                                                   const std::vector<std::string>& ids);

}  // namespace ombrel
