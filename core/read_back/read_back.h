#pragma once

// Reads a stored original back: its encrypted bytes are decrypted and hashed on a worker thread while
// the caller keeps pulling chunks from the store, with at most 4 MiB of encrypted bytes waiting for the
// worker (plus the chunk just sent).

#include <cstdint>
#include <functional>
#include <optional>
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

// The next encrypted chunk as the store delivers it; none at the end.
using EncryptedChunks = std::function<std::optional<Bytes>()>;

// Blocking (run it on a worker thread). Version 2 is the chunked file format, any other the older
// secret-stream one. `beforeChunk` runs before each chunk is handed on and may wait or throw to stop the
// read; `onPlainBytes` hears the growing count of plain bytes. A decryption failure (CryptoFailure), a
// failing source or a throwing `beforeChunk` fails the call; no worker outlives it.
ReadBackDigest readBack(const EncryptedChunks& chunks, const crypto::GuardedKey& fileKey, int fileEncVersion,
                        const std::function<void()>& beforeChunk = nullptr,
                        const std::function<void(int64_t)>& onPlainBytes = nullptr);

}  // namespace ombrel
