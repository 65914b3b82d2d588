/*
 * Wraps libsodium's start-up, zeroing and random generator for the package.
 */
#include "core_crypto/src/sodium.h"

#include <sodium.h>

#include <stdexcept>

namespace ombrel::crypto {

void ensureSodium() {
  // sodium_init answers 1 when the library is already initialised, so only a negative result is a
  // failure.
  static const bool ready = sodium_init() >= 0;
  if (!ready) throw std::runtime_error("libsodium could not be initialised");
}

void wipe(void* data, size_t length) {
  if (data != nullptr && length > 0) sodium_memzero(data, length);
}

Bytes randomBytes(size_t length) {
  ensureSodium();
  Bytes out(length);
  if (length > 0) randombytes_buf(out.data(), length);
  return out;
}

}  // namespace ombrel::crypto
