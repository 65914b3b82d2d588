#pragma once

#include <string_view>

#include "core_base/src/bytes.h"
#include "core_base/src/json.h"
#include "core_crypto/src/guarded_key.h"
#include "core_crypto/src/library_keys.h"

namespace ombrel::crypto {

// The keyed helpers of the sync layer's crypto service over the unlocked library's keys, which must
// outlive it. Every helper fails with LibraryKeysDisposed once the keys are disposed.
class SodiumSyncCrypto {
 public:
  explicit SodiumSyncCrypto(const LibraryKeys& keys);

  // A key wrapped under the master key ({"n", "c"}); used for collection keys.
  GuardedKey unwrapWithMasterKey(const Json& wrappedKey) const;
  // A key wrapped under `key`; used for file keys under a collection key.
  GuardedKey unwrapWith(const Json& wrappedKey, const GuardedKey& key) const;
  // The key of a collection from its `key_wrapped_json` column (empty text when the row has none).
  GuardedKey collectionKey(std::string_view keyWrappedJson) const;

  Bytes sealOpLog(ByteView plain, std::string_view context) const;
  Bytes openOpLog(ByteView blob, std::string_view context) const;
  // The same opened into `out` after its first `offset` bytes (see openBlobInto).
  void openOpLogInto(ByteView blob, std::string_view context, Bytes& out, size_t offset) const;

 protected:
  const LibraryKeys& keys() const { return keys_; }

 private:
  const LibraryKeys& keys_;
};

}  // namespace ombrel::crypto
