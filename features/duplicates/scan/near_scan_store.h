#pragma once

// What the near scanner reads and writes: the files still wanting a print, their thumbnails, the stored
// prints and failure rows, the counts, and the clean-up of deleted files. Blocking; off the UI thread.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core_base/src/bytes.h"
#include "core_storage/src/common/object_store.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "core_sync/src/oplog/sodium_sync_crypto.h"
#include "features/duplicates/prints/near_print.h"

namespace ombrel::library {
class ThumbCache;
}

namespace ombrel::duplicates {

struct NearScanCounts {
  int64_t done = 0;
  int64_t total = 0;
  bool operator==(const NearScanCounts&) const = default;
};

// Files in one batch of the scan.
inline constexpr size_t kNearBatch = 50;
// The pixels a thumbnail is decoded at for its print.
inline constexpr int kNearDecodeWidth = 320;

// The next printable files without a print, newest capture first, leaving out `skip`; at most 50.
std::vector<std::string> pendingNearPrints(sync::db::LibraryDb& db, const std::set<std::string>& skip);
// Replaces the file's row.
void storeNearPrint(sync::db::LibraryDb& db, const std::string& fileId, const NearPrint& print);
// The row of a file that cannot be printed (no thumbnail, an undecodable one): counted as done.
void storeNearFailure(sync::db::LibraryDb& db, const std::string& fileId);
// Drops the rows of files deleted for good.
void cleanUpNearPrints(sync::db::LibraryDb& db);
// A picture file without a row of this version.
bool wantsNearPrint(sync::db::LibraryDb& db, const std::string& fileId);
NearScanCounts loadNearScanCounts(sync::db::LibraryDb& db);
NearScanCounts loadNearScanCountsIn(sync::db::DbContext& context);

// The file's small thumbnail, else its large one, from the cache; else the small one from the bucket, opened
// under the file's key. Empty when the bucket has none or it does not open. The file key's CryptoFailure
// passes on, as do other store errors.
Bytes readNearThumb(sync::db::LibraryDb& db, storage::ObjectStore& store,
                    const sync::SodiumSyncCrypto& crypto, library::ThumbCache& cache,
                    const std::string& fileId);
// The print of thumbnail bytes decoded 320 pixels wide; none when they do not decode.
std::optional<NearPrint> nearPrintOfThumb(ByteView bytes);

}  // namespace ombrel::duplicates
