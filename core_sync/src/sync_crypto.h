#pragma once

#include <string_view>

#include "core_base/src/bytes.h"

namespace ombrel::sync {

// The sync layer's crypto over the unlocked library's keys, as the index helpers and features use it.
class SyncCrypto {
 public:
  virtual ~SyncCrypto() = default;
  // A sealed blob of `plain` under the library's index subkey, bound to `context` (usually the object key
  // it is stored under); every call uses a fresh nonce. Fails once the library keys are disposed.
  virtual Bytes sealMessage(ByteView plain, std::string_view context) const = 0;
  // Opens what sealMessage made under the same context; CryptoFailure otherwise.
  virtual Bytes openMessage(ByteView sealed, std::string_view context) const = 0;
};

}  // namespace ombrel::sync
