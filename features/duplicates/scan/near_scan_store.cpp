/*
 * Keeps the scan's state in near_hashes and turns thumbnails into prints. pendingNearPrints picks
 * files, readNearThumb and nearPrintOfThumb produce the print, and the row then stored, print or
 * failure, keeps the file out of the next pick. The picks and counts accept a row only when its
 * version equals kNearPrintVersion, so changing that number makes files pending again without
 * deleting anything.
 */
#include "features/duplicates/scan/near_scan_store.h"

#include "core/values/thumb_kind.h"
#include "core_crypto/src/crypto_failure.h"
#include "core_crypto/src/sealed_blob.h"
#include "core_storage/src/common/store_errors.h"
#include "features/duplicates/match/near_inputs.h"
#include "features/library/thumbs/decode_thumb.h"
#include "features/library/thumbs/thumb_cache.h"

namespace ombrel::duplicates {

namespace {

using sync::db::DbValue;

const DbValue kVersion{int64_t{kNearPrintVersion}};

// One row per file: a later store overwrites an earlier failure, or a print of another version,
// instead of failing on the duplicate id.
void storeRow(sync::db::LibraryDb& db, const std::string& fileId, int64_t dhash, Bytes gray) {
  db.call([&](sync::db::DbContext& context) {
    context.execute(
        "INSERT INTO near_hashes (file_id, version, dhash, gray) VALUES (?, ?, ?, ?) "
        "ON CONFLICT (file_id) DO UPDATE SET version = excluded.version, dhash = excluded.dhash, "
        "gray = excluded.gray",
        {DbValue(fileId), kVersion, DbValue(dhash), DbValue(std::move(gray))});
  });
}

}  // namespace

std::vector<std::string> pendingNearPrints(sync::db::LibraryDb& db, const std::set<std::string>& skip) {
  const std::string sql =
      std::string("SELECT f.id FROM files f WHERE ") + kPrintableFilesWhere +
      " AND NOT EXISTS (SELECT 1 FROM near_hashes h WHERE h.file_id = f.id AND h.version = ?)"
      " ORDER BY f.capture_ms DESC LIMIT ?";
  std::vector<std::string> ids;
  db.call([&](sync::db::DbContext& context) {
    // Skipped files are dropped after the query, so the limit grows by their number: with 3
    // skipped, up to 53 rows are read and at least 50 of them are usable. A fixed limit of 50
    // could come back empty while skipped files filled the newest places.
    context.eachRow(sql, {kVersion, DbValue(static_cast<int64_t>(skip.size() + kNearBatch))},
                    [&](const sync::db::RowView& row) {
                      std::string id(row.text(0));
                      if (ids.size() < kNearBatch && !skip.count(id)) ids.push_back(std::move(id));
                    });
  });
  return ids;
}

void storeNearPrint(sync::db::LibraryDb& db, const std::string& fileId, const NearPrint& print) {
  storeRow(db, fileId, print.dhash, Bytes(print.gray.begin(), print.gray.end()));
}

// Zero and an empty gray fill the row, but its version is current, and the version is what
// pendingNearPrints and the counts look at.
void storeNearFailure(sync::db::LibraryDb& db, const std::string& fileId) {
  storeRow(db, fileId, 0, Bytes());
}

void cleanUpNearPrints(sync::db::LibraryDb& db) {
  db.call([](sync::db::DbContext& context) {
    context.execute(
        "DELETE FROM near_hashes WHERE file_id IN (SELECT id FROM files WHERE deleted_hlc IS NOT NULL)");
  });
}

bool wantsNearPrint(sync::db::LibraryDb& db, const std::string& fileId) {
  return db.call([&](sync::db::DbContext& context) {
    auto rows = context.select(
        "SELECT 1 FROM files f WHERE f.id = ? AND f.kind IN ('image', 'raw') AND NOT EXISTS "
        "(SELECT 1 FROM near_hashes h WHERE h.file_id = f.id AND h.version = ?)",
        {DbValue(fileId), kVersion});
    return !rows.empty();
  });
}

NearScanCounts loadNearScanCountsIn(sync::db::DbContext& context) {
  // The version test belongs in the join, not in WHERE: files without a matching row must stay in
  // the total, with a null that count(h.file_id) passes over. Two files and one failure row give
  // total 2, done 1.
  const std::string sql =
      std::string("SELECT count(*), count(h.file_id) FROM files f LEFT JOIN near_hashes h ") +
      "ON h.file_id = f.id AND h.version = ? WHERE " + kPrintableFilesWhere;
  NearScanCounts counts;
  context.eachRow(sql, {kVersion}, [&](const sync::db::RowView& row) {
    counts.total = row.integer(0);
    counts.done = row.integer(1);
  });
  return counts;
}

NearScanCounts loadNearScanCounts(sync::db::LibraryDb& db) {
  return db.call([](sync::db::DbContext& context) { return loadNearScanCountsIn(context); });
}

Bytes readNearThumb(sync::db::LibraryDb& db, storage::ObjectStore& store,
                    const sync::SodiumSyncCrypto& crypto, library::ThumbCache& cache,
                    const std::string& fileId) {
  // A cached copy needs neither the bucket nor the file's key.
  for (ThumbKind kind : kThumbKinds)
    if (auto cached = cache.read(fileId, kind)) return *cached;
  const std::string key = "files/" + fileId + "/" + std::string(thumbObjectName(ThumbKind::small));
  Bytes sealed;
  try {
    sealed = store.get(key);
  } catch (const storage::ObjectNotFound&) {
    return {};
  }
  // Wiped when it leaves scope, whether the object opens or not.
  const crypto::GuardedKey fileKey = crypto.fileKey(db, fileId);
  // Only the opening is guarded here. A blob that fails to open gives empty bytes, which the
  // scanner records as a failure, while a CryptoFailure from fetching the key above must escape,
  // because the scanner answers it by skipping the file without a row.
  try {
    return crypto::openBlob(sealed, fileKey, key);
  } catch (const crypto::CryptoFailure&) {
    return {};
  }
}

std::optional<NearPrint> nearPrintOfThumb(ByteView bytes) {
  library::DecodedThumb picture;
  try {
    picture = library::decodeThumb(bytes, kNearDecodeWidth);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return nearPrintOf(picture.rgba, picture.width, picture.height);
}

}  // namespace ombrel::duplicates
