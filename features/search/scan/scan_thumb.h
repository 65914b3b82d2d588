#pragma once

#include <optional>
#include <string>

#include "core_base/src/bytes.h"
#include "core_storage/src/common/object_store.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "core_sync/src/oplog/sodium_sync_crypto.h"

namespace ombrel::library {
class ThumbCache;
}

namespace ombrel::search {

// A file's large thumbnail JPEG for a scan: from the thumbnail cache when it has it, otherwise the bucket
// object opened under the file's key (not put into the cache). Nothing when the object does not exist;
// crypto::CryptoFailure when the file key cannot be had or the thumbnail does not open; other store errors
// pass on.
std::optional<Bytes> readScanThumb(sync::db::LibraryDb& db, storage::ObjectStore& store,
                                   const sync::SodiumSyncCrypto& crypto, library::ThumbCache& thumbCache,
                                   const std::string& fileId);

}  // namespace ombrel::search
