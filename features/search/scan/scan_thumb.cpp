/*
 * Gets the large thumbnail of a file for a scan, from the local cache if possible, else by
 * fetching and opening the sealed bucket object.
 */
#include "features/search/scan/scan_thumb.h"

#include "core/values/thumb_kind.h"
#include "core_crypto/src/sealed_blob.h"
#include "core_storage/src/common/store_errors.h"
#include "features/library/thumbs/thumb_cache.h"

namespace ombrel::search {

std::optional<Bytes> readScanThumb(sync::db::LibraryDb& db, storage::ObjectStore& store,
                                   const sync::SodiumSyncCrypto& crypto, library::ThumbCache& thumbCache,
                                   const std::string& fileId) {
  if (auto cached = thumbCache.read(fileId, ThumbKind::large)) return *cached;
  // Used twice, to fetch the object and as the context it is opened with, so a thumbnail moved to
  // another key does not open.
  std::string key = "files/" + fileId + "/" + std::string(thumbObjectName(ThumbKind::large));
  Bytes sealed;
  try {
    sealed = store.get(key);
  } catch (const storage::ObjectNotFound&) {
    return std::nullopt;
  }
  // The key is guarded memory, freed when it leaves scope, whatever the opening does.
  crypto::GuardedKey fileKey = crypto.fileKey(db, fileId);
  return crypto::openBlob(sealed, fileKey, key);
}

}  // namespace ombrel::search
