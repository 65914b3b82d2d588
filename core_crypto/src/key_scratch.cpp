#include "core_crypto/src/key_scratch.h"

#include <sodium.h>

#include <new>

#include "core_crypto/src/sodium.h"

namespace ombrel::crypto {

KeyScratch::KeyScratch() {
  ensureSodium();
  // Guard pages and locked pages, as for every GuardedKey; readable and writable until freed.
  data_ = static_cast<uint8_t*>(sodium_malloc(kCapacity));
  if (data_ == nullptr) throw std::bad_alloc();
  sodium_memzero(data_, kCapacity);
}

KeyScratch::~KeyScratch() {
  sodium_free(data_);  // wipes before freeing
}

void KeyScratch::wipe() noexcept {
  sodium_memzero(data_, kCapacity);
}

ByteView KeyScratch::unwrapInto(const Wrapped& wrapped, const GuardedKey& wrappingKey) {
  return {data_, unwrapKeyInto(wrapped, wrappingKey, data_, kCapacity)};
}

}  // namespace ombrel::crypto
