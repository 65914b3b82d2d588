#pragma once

#include <string_view>

#include "core_base/src/bytes.h"

namespace ombrel::sync {

// What the index helpers need of the sync layer's crypto over the unlocked library's keys.
class SyncCrypto {
 public:
  virtual ~SyncCrypto() = default;
  // A sealed blob of `plain` under the library's index subkey, bound to `context` (usually the object key
  // it is stored under); every call uses a fresh nonce. Fails once the library keys are disposed.
  virtual Bytes sealMessage(ByteView plain, std::string_view context) const = 0;
};

}  // namespace ombrel::sync
