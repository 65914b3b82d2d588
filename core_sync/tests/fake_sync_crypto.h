#pragma once

#include <atomic>
#include <string_view>

#include "core_crypto/src/guarded_key.h"
#include "core_crypto/src/sealed_blob.h"
#include "core_sync/src/sync_crypto.h"

namespace ombrel::sync::fakes {

// Seals for real under a random key that stands in for the index subkey, and counts the seals.
class FakeSyncCrypto : public SyncCrypto {
 public:
  Bytes sealMessage(ByteView plain, std::string_view context) const override {
    ++seals;
    return crypto::sealBlob(plain, key_, context);
  }
  Bytes openMessage(ByteView sealed, std::string_view context) const override {
    return crypto::openBlob(sealed, key_, context);
  }

  mutable std::atomic<int> seals{0};

 private:
  crypto::GuardedKey key_ = crypto::GuardedKey::random();
};

}  // namespace ombrel::sync::fakes
