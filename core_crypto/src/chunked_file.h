#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "core_base/src/bytes.h"
#include "core_crypto/src/guarded_key.h"

namespace ombrel::crypto {

// Receives the output of a transform, piece by piece; the view is valid only during the call.
using Emit = std::function<void(ByteView)>;

inline constexpr int defaultChunkSizeLog2 = 20;
inline constexpr size_t kChunkedHeaderLength = 24;
inline constexpr size_t kChunkNoncePrefixLength = 16;
inline constexpr size_t kChunkTagLength = 16;
inline constexpr size_t kChunkTrailerLength = 4;
inline constexpr uint64_t kMaxChunkIndex = 4294967295u;

// Argument errors (std::invalid_argument naming the argument).
void checkChunkSizeLog2(int64_t chunkSizeLog2);
void checkChunkIndex(int64_t index);
// CryptoFailure when libsodium's XChaCha20-Poly1305 sizes are not the ones the format is built on.
void checkAeadLayout();

// The 24-byte header of a chunked file.
class ChunkedHeader {
 public:
  ChunkedHeader(int64_t chunkSizeLog2, bool padded, ByteView noncePrefix);

  static ChunkedHeader parse(ByteView bytes);
  std::array<uint8_t, kChunkedHeaderLength> toBytes() const;

  int chunkSizeLog2() const { return chunkSizeLog2_; }
  size_t chunkSize() const { return size_t{1} << chunkSizeLog2_; }
  bool padded() const { return padded_; }
  ByteView noncePrefix() const { return noncePrefix_; }
  bool operator==(const ChunkedHeader&) const = default;

 private:
  int chunkSizeLog2_;
  bool padded_;
  std::array<uint8_t, kChunkNoncePrefixLength> noncePrefix_{};
};

// Zero bytes added to the final chunk of a file of `plainLength` bytes.
int64_t finalChunkPadding(int64_t plainLength);
// Stored size of a file of `plainLength` bytes.
int64_t chunkedCipherLength(int64_t plainLength);

Bytes sealChunk(ByteView headerBytes, const ChunkedHeader& header, int64_t index, ByteView plain,
                const GuardedKey& key, bool final);
// For the final chunk: the file bytes without the padding and trailer.
Bytes openChunk(ByteView headerBytes, const ChunkedHeader& header, int64_t index, ByteView stored,
                const GuardedKey& key, bool final);
// The same into `out`, which holds at least the stored length − 16 bytes (a caller's own buffer, reused or
// aligned); gives the length of the file bytes.
size_t openChunkInto(ByteView headerBytes, const ChunkedHeader& header, int64_t index, ByteView stored,
                     const GuardedKey& key, bool final, uint8_t* out);

// Encrypts a file pushed in pieces of any size, holding one chunk at a time. The key must outlive it; after a
// failure the encryptor refuses further input.
class ChunkedEncryptor {
 public:
  explicit ChunkedEncryptor(const GuardedKey& key);
  void write(ByteView piece, const Emit& emit);
  void finish(const Emit& emit);
  // Bytes held by the transform's buffers.
  size_t bufferedCapacity() const { return buffer_.capacity() + out_.capacity(); }

 private:
  void start(const Emit& emit);
  void sealInto(ByteView plain, bool final, const Emit& emit);

  const GuardedKey& key_;
  ChunkedHeader header_;
  std::array<uint8_t, kChunkedHeaderLength> headerBytes_{};
  bool started_ = false;
  bool finished_ = false;
  bool failed_ = false;
  Bytes buffer_;
  size_t filled_ = 0;
  Bytes out_;
  uint64_t index_ = 0;
  int64_t total_ = 0;
};

// Decrypts a stored file pushed in pieces; a chunk's plain bytes are emitted only after it authenticated.
// After a failure the decryptor refuses further input.
class ChunkedDecryptor {
 public:
  explicit ChunkedDecryptor(const GuardedKey& key);
  void write(ByteView piece, const Emit& emit);
  void finish(const Emit& emit);
  size_t bufferedCapacity() const { return buffer_.capacity() + out_.capacity(); }

 private:
  void openInto(ByteView stored, bool final, const Emit& emit);
  void checkUsable() const;

  const GuardedKey& key_;
  std::array<uint8_t, kChunkedHeaderLength> headerBytes_{};
  size_t headerFilled_ = 0;
  std::optional<ChunkedHeader> header_;
  Bytes buffer_;
  size_t filled_ = 0;
  Bytes out_;
  uint64_t index_ = 0;
  bool failed_ = false;
  bool finished_ = false;
};

// Whole-buffer forms for small callers and tests.
Bytes encryptChunked(ByteView plain, const GuardedKey& key);
Bytes decryptChunked(ByteView stored, const GuardedKey& key);

}  // namespace ombrel::crypto
