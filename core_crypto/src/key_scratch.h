#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "core_base/src/bytes.h"
#include "core_crypto/src/guarded_key.h"
#include "core_crypto/src/wrapped.h"

namespace ombrel::crypto {

// Guarded memory for keys needed for one use only, such as a file key unwrapped to open one sealed blob.
// A GuardedKey per such key costs an allocation and several protection changes, each a system call; the
// scratch is allocated once and stays readable while it lives, and every key in it is wiped as soon as its
// use returns or throws. Used by one thread at a time.
class KeyScratch {
 public:
  static constexpr size_t kCapacity = 64;

  KeyScratch();
  KeyScratch(const KeyScratch&) = delete;
  KeyScratch& operator=(const KeyScratch&) = delete;
  ~KeyScratch();  // wipes and frees the memory

  // Unwraps `wrapped` under `wrappingKey` into the scratch and answers `use`(the key's bytes); fails as
  // unwrapKey does, and with a CryptoFailure for a key longer than the scratch.
  template <typename Use>
  auto withUnwrapped(const Wrapped& wrapped, const GuardedKey& wrappingKey, Use&& use)
      -> std::invoke_result_t<Use, ByteView> {
    Wiper wiper(*this);
    return std::forward<Use>(use)(unwrapInto(wrapped, wrappingKey));
  }

  // The key of `wrapped` under `from`, wrapped again under `to` with a fresh nonce; the plain key is only
  // ever in the scratch. Fails as unwrapKey and wrapKey do.
  Wrapped rewrap(const Wrapped& wrapped, const GuardedKey& from, const GuardedKey& to) {
    return withUnwrapped(wrapped, from, [&](ByteView key) { return wrapKeyBytes(key, to); });
  }

 private:
  class Wiper {
   public:
    explicit Wiper(KeyScratch& scratch) : scratch_(scratch) {}
    Wiper(const Wiper&) = delete;
    Wiper& operator=(const Wiper&) = delete;
    ~Wiper() { scratch_.wipe(); }

   private:
    KeyScratch& scratch_;
  };

  ByteView unwrapInto(const Wrapped& wrapped, const GuardedKey& wrappingKey);
  void wipe() noexcept;

  uint8_t* data_ = nullptr;
};

}  // namespace ombrel::crypto
