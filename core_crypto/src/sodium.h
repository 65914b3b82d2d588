#pragma once

#include <cstddef>
#include <cstdint>

#include "core_base/src/bytes.h"

namespace ombrel::crypto {

// Initialises libsodium once per process; every entry point of this package calls it first.
void ensureSodium();

// Overwrites plain secret bytes with zeros in a way the compiler cannot drop.
void wipe(void* data, size_t length);
inline void wipe(Bytes& bytes) {
  wipe(bytes.data(), bytes.size());
}

// Wipes a buffer when the scope ends, on success and on every failure path.
class WipeOnExit {
 public:
  WipeOnExit(void* data, size_t length) : data_(data), length_(length) {}
  explicit WipeOnExit(Bytes& bytes) : data_(bytes.data()), length_(bytes.size()) {}
  WipeOnExit(const WipeOnExit&) = delete;
  WipeOnExit& operator=(const WipeOnExit&) = delete;
  ~WipeOnExit() { wipe(data_, length_); }

 private:
  void* data_;
  size_t length_;
};

// Fresh random bytes from libsodium's generator.
Bytes randomBytes(size_t length);

}  // namespace ombrel::crypto
