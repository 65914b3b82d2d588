#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core_base/src/bytes.h"
#include "core_base/src/clock.h"
#include "core_storage/src/common/object_store.h"
#include "core_sync/src/db/library_db.h"
#include "core_sync/src/sync_crypto.h"

// Image vectors: one per file, computed here or read from another device's shard.
namespace ombrel::sync::db {

inline constexpr size_t kClipDims = 768;
inline constexpr const char* kClipManifestKey = "ml/clip/1/manifest";
inline constexpr const char* kClipRemovalsKey = "clipScan.removals";

struct ClipShardEntry {
  std::string fileId;
  double scale = 0;
  std::optional<Bytes> vec;
  bool operator==(const ClipShardEntry&) const = default;
};

// A vector is usable only with exactly kClipDims bytes and a finite, non-negative scale.
bool isUsableClipVector(const std::optional<Bytes>& vec, double scale);

void storeClipVector(LibraryDb& db, const std::string& fileId, const std::optional<Bytes>& vec, double scale,
                     Clock& clock);
// Entries whose vector has the wrong length or scale are left out, so those files get scanned here.
void storeShardVectors(LibraryDb& db, const std::vector<ClipShardEntry>& entries, Clock& clock);
std::vector<ClipShardEntry> unshippedClipVectors(LibraryDb& db);
void markClipsShipped(LibraryDb& db, const std::vector<std::string>& fileIds);
void deleteClipVectors(LibraryDb& db, const std::vector<std::string>& fileIds);
// Runs on the database thread inside the caller's transaction.
void dropClipsOfDeletedFiles(DbContext& context);
void noteClipRemoval(DbContext& context);

// The content-search manifest, as UTF-8 JSON bytes.
Bytes clipIndexHeader(Clock& clock, const std::string& embedder);

// Writes a scan manifest sealed under the index key (bound to its object key) only when none exists: an
// existing object is kept byte for byte. A store that cannot write conditionally gets a fresh seal written
// plainly. Other store and crypto failures reach the caller.
void putSealedOnce(storage::ObjectStore& store, const SyncCrypto& crypto, const std::string& key,
                   ByteView bytes);

}  // namespace ombrel::sync::db
