#pragma once

// Reads a stored original back: its encrypted bytes are decrypted and hashed on a worker thread while
// the caller keeps reading from the store, with at most 4 MiB of encrypted bytes waiting for the worker.
// The bytes are read straight into a few buffers that go round between the two, so a read back holds
// no more than that window however long the original, and allocates nothing per piece.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "core_base/src/bytes.h"
#include "core_crypto/src/guarded_key.h"

namespace ombrel {

struct ReadBackDigest {
  std::string contentHash;  // lower-case hex BLAKE2b-256 of the plain bytes, unkeyed
  int64_t plainBytes = 0;
  bool operator==(const ReadBackDigest&) const = default;
};

inline constexpr int64_t kReadBackWindow = 4'194'304;
// The size of each buffer that goes round; the window holds sixteen.
inline constexpr size_t kReadBackPiece = 262'144;

// Writes the next encrypted bytes into `out` (as many as the store has ready, at most its size) and says
// how many; 0 at the end. `ByteStream::readInto` has this form.
using EncryptedReader = std::function<size_t(std::span<uint8_t> out)>;

// Blocking (run it on a worker thread). Version 2 is the chunked file format, any other the older
// secret-stream one. `beforeChunk` runs before each chunk is handed on and may wait or throw to stop the
// read; `onPlainBytes` hears the growing count of plain bytes. A decryption failure (CryptoFailure), a
// failing source or a throwing `beforeChunk` fails the call; no worker outlives it.
ReadBackDigest readBack(const EncryptedReader& read, const crypto::GuardedKey& fileKey, int fileEncVersion,
                        const std::function<void()>& beforeChunk = nullptr,
                        const std::function<void(int64_t)>& onPlainBytes = nullptr);

}  // namespace ombrel
