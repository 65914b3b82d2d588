#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "core_base/src/bytes.h"
#include "core_storage/src/common/object_store.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "core_sync/src/oplog/op_batch.h"
#include "core_sync/src/sync_crypto.h"

// Result shards of the background scanners: sealed, signed JSON objects under
// "<prefix><device id>/<sequence, 12 digits>", one numbering per device and kind.
namespace ombrel::search {

struct ScanShardKeys {
  std::string prefix;  // e.g. "ml/ocr/1/shards/"
  std::string deviceId;

  std::string keyOf(int64_t seq) const;
  // The writer and sequence of a listed key under `prefix`; nothing for any other shape.
  static std::optional<std::pair<std::string, int64_t>> parse(std::string_view prefix, std::string_view key);
};

// Signs `body` (a JSON object) over its key with the device key, seals it under the index subkey and puts
// it at the next free sequence number after the counter under `counterKey`; the key is then recorded in
// ml_shards and the counter stored. A taken key is probed past. A store without conditional writes is
// listed once under this device's prefix and written above the highest shard found there, so that no
// earlier shard is replaced after the counter was lost. Store and crypto errors pass on; the counter is
// then not changed. Gives the key written.
std::string writeScanShard(sync::db::LibraryDb& db, storage::ObjectStore& store,
                           const sync::SyncCrypto& crypto, const sync::DeviceSigner& signer,
                           const ScanShardKeys& keys, ByteView body, const std::string& counterKey);

// What a reader may trust about a shard's writer.
class ShardTrust {
 public:
  virtual ~ShardTrust() = default;
  virtual bool isRevoked(const std::string& deviceId) = 0;
  // The writer's pinned public signing key; nothing while the device is not known yet.
  virtual std::optional<Bytes> pinnedKey(const std::string& deviceId) = 0;
};

enum class ShardReading {
  verified,      // body holds the signed JSON body
  missing,       // no object at the key any more: nothing to record
  waitForKey,    // the writer's key is not pinned yet: try again later, nothing recorded
  tooLarge,      // over kMaxShardBytes: recorded unread
  unopenable,    // does not open under the index subkey: recorded
  badKey,        // the key names no writer: recorded
  revoked,       // the writer was removed from the library: recorded, not applied
  unsigned_,     // carries no signature: recorded, not applied
  badSignature,  // the signature does not hold for the writer's key: recorded, not applied
};

inline constexpr int64_t kMaxShardBytes = 32LL * 1024 * 1024;

struct CheckedShard {
  ShardReading reading = ShardReading::missing;
  Bytes body;  // with verified only
  // True when the key goes into ml_shards without applying anything.
  bool recordOnly() const;
};

// Reads, opens and checks one shard; store errors other than a missing object pass on.
CheckedShard readScanShard(storage::ObjectStore& store, const sync::SyncCrypto& crypto, ShardTrust& trust,
                           std::string_view prefix, const std::string& key);

}  // namespace ombrel::search
