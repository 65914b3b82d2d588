#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core_base/src/json.h"
#include "core_crypto/src/guarded_key.h"
#include "core_crypto/src/key_scratch.h"
#include "core_sync/src/db/db_value.h"
#include "core_sync/src/oplog/sodium_sync_crypto.h"

namespace ombrel::sync {

// A string-keyed map from JSON text; nothing when the text is not well-formed JSON, not an object, or
// nests more than 100 levels.
std::optional<Json> decodeJsonMap(std::string_view text);

// Whether JSON text nests arrays and objects more than 100 levels (strings and escapes respected).
bool nestsTooDeep(std::string_view text);

// The files columns copied from an opened metadata object, `jsonText` being its text as decrypted: every
// derived column is written, null when the record has no usable value.
db::ColumnMap metaColumns(const Json& meta, const std::string& jsonText);

// The keys for opening a run of sealed metas (a page of pending files, a run of new files in a batch):
// each album's key unwrapped once and kept readable, and scratch memory for the file keys, each wiped
// after its one use. Without it every file paid for two guarded allocations and their protection changes.
// Lives no longer than the run, so it never outlasts a change of the rows its keys came from.
class MetaKeys {
 public:
  explicit MetaKeys(const SodiumSyncCrypto& crypto) : crypto_(crypto) {}

  // The key of `collectionId` from its wrapped-key text, unwrapped on the first call; none when the text
  // is empty, does not decode or does not open.
  const crypto::GuardedKey* collectionKey(const std::string& collectionId, std::string_view keyWrappedJson);
  // Whether the key of `collectionId` was asked for since the last forget, and that answer.
  std::optional<const crypto::GuardedKey*> known(const std::string& collectionId) const;
  void forgetCollections() { collections_.clear(); }

  // The columns of `sealed` opened with the file key wrapped under `collectionKey`; none on any failure.
  std::optional<db::ColumnMap> open(const std::string& fileId, ByteView sealed, const Json& fileKeyWrapped,
                                    const crypto::GuardedKey& collectionKey);

 private:
  struct Unwrapped {
    std::optional<crypto::GuardedKey> key;
    std::optional<crypto::GuardedKey::ReadScope> readable;  // ends before the key goes
  };

  const SodiumSyncCrypto& crypto_;
  std::map<std::string, std::unique_ptr<Unwrapped>> collections_;
  std::optional<crypto::KeyScratch> scratch_;  // made on the first file
};

}  // namespace ombrel::sync
