#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core_base/src/bytes.h"
#include "core_base/src/clock.h"
#include "core_storage/src/common/object_store.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "core_sync/src/db/scan_candidates.h"
#include "core_sync/src/sync_crypto.h"

// Image vectors: one per file, computed here or read from another device's shard.
namespace ombrel::sync::db {

inline constexpr size_t kClipDims = 768;
inline constexpr const char* kClipManifestKey = "ml/clip/1/manifest";
inline constexpr const char* kClipRemovalsKey = "clipScan.removals";
// Where the scan's walk of candidates stopped.
inline constexpr const char* kClipCursorKey = "clipScan.cursor";

struct ClipShardEntry {
  std::string fileId;
  double scale = 0;
  std::optional<Bytes> vec;
  bool operator==(const ClipShardEntry&) const = default;
};

// A vector is usable only with exactly kClipDims bytes and a finite scale above 0 and at most 1 (the
// largest value of a unit vector over 127 steps is below 1/127): the one check of stored and shared rows.
bool isUsableClipVector(const std::optional<Bytes>& vec, double scale);

void storeClipVector(LibraryDb& db, const std::string& fileId, const std::optional<Bytes>& vec, double scale,
                     Clock& clock);
// Entries whose vector has the wrong length or scale are left out, so those files get scanned here.
void storeShardVectors(LibraryDb& db, const std::vector<ClipShardEntry>& entries, Clock& clock);
std::vector<ClipShardEntry> unshippedClipVectors(LibraryDb& db);
void markClipsShipped(LibraryDb& db, const std::vector<std::string>& fileIds);
// Also forgets where the candidates' walk stopped: the files are looked for again from the newest.
void deleteClipVectors(LibraryDb& db, const std::vector<std::string>& fileIds);
// Runs on the database thread inside the caller's transaction.
void dropClipsOfDeletedFiles(DbContext& context);
void noteClipRemoval(DbContext& context);

// Files that need a vector, newest first: live photos and videos with metadata, not the second half of a
// pair, without a version-1 row. The ids in `skip` are left out of the `n` given.
std::vector<std::string> clipScanCandidates(LibraryDb& db, size_t n, const std::set<std::string>& skip = {});
// The same files, the walk going on after `after` (from the newest without one).
CandidatePage clipScanCandidatesAfter(LibraryDb& db, const std::set<std::string>& skip,
                                      const std::optional<CandidateCursor>& after, int64_t limit);
// The scan's next candidates: going on after `after`, from the newest again when nothing is left after it.
// Where the walk stopped is saved for the next scanner, which starts from savedClipScanCursor.
CandidatePage nextClipScanCandidates(LibraryDb& db, const std::set<std::string>& skip,
                                     const std::optional<CandidateCursor>& after, int64_t limit);
std::optional<CandidateCursor> savedClipScanCursor(LibraryDb& db);
bool clipNeedsScan(LibraryDb& db, const std::string& fileId);

// What the vector index must hold: the version-1 rows, with a vector or without (room enough for a full
// load, and fewer than the index holds only after rows went), the highest row id with a vector, the
// removal counter.
struct ClipIndexMark {
  int64_t count = 0;
  int64_t top = 0;
  int64_t removals = 0;
  bool operator==(const ClipIndexMark&) const = default;
};
ClipIndexMark clipIndexMark(LibraryDb& db);

inline constexpr size_t kClipPageRows = 2000;
// Up to kClipPageRows rows with a vector after row id `after`, in row id order, packed for the index:
// rows whose vector is not kClipDims bytes are read past but not packed.
struct ClipVectorPage {
  size_t read = 0;
  int64_t lastRowId = 0;
  std::vector<std::string> ids;
  std::vector<int8_t> block;
  std::vector<float> scales;
};
ClipVectorPage clipVectorPage(LibraryDb& db, int64_t after);

// Photos that can be scanned, and those of them with a version-1 row.
struct ClipScanCounts {
  int64_t done = 0;
  int64_t total = 0;
  bool operator==(const ClipScanCounts&) const = default;
};
ClipScanCounts clipScanCounts(DbContext& context);

// The content-search manifest, as UTF-8 JSON bytes.
Bytes clipIndexHeader(Clock& clock, const std::string& embedder);

// Writes a scan manifest sealed under the index key (bound to its object key) only when none exists: an
// existing object is kept byte for byte. A store that cannot write conditionally gets a fresh seal written
// plainly. Other store and crypto failures reach the caller.
void putSealedOnce(storage::ObjectStore& store, const SyncCrypto& crypto, const std::string& key,
                   ByteView bytes);

}  // namespace ombrel::sync::db
