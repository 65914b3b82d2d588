#include "core_crypto/src/key_scratch.h"

#include <sodium.h>

#include <new>

#include "core_crypto/src/crypto_failure.h"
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
  if (wrapped.n.size() != crypto_secretbox_NONCEBYTES || wrapped.c.size() < crypto_secretbox_MACBYTES)
    throw CryptoFailure("wrapped key is malformed");
  if (wrappingKey.length() != crypto_secretbox_KEYBYTES)
    throw CryptoFailure("key unwrap received a malformed key");
  size_t length = wrapped.c.size() - crypto_secretbox_MACBYTES;
  if (length > kCapacity) throw CryptoFailure("wrapped key is too long");
  int rc = wrappingKey.withBytes([&](ByteView kek) {
    return crypto_secretbox_open_easy(data_, wrapped.c.data(), wrapped.c.size(), wrapped.n.data(),
                                      kek.data());
  });
  if (rc != 0) throw CryptoFailure("key unwrap failed");
  return {data_, length};
}

}  // namespace ombrel::crypto
