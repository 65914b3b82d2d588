#pragma once

#include <array>
#include <optional>

#include "core_base/src/bytes.h"
#include "core_crypto/src/chunked_file.h"
#include "core_crypto/src/guarded_key.h"

namespace ombrel::crypto {

// CryptoFailure when libsodium's secretstream sizes are not the ones the older format was written with.
void checkSecretStreamLayout();

// Decrypts the older secretstream format (read only), pushed in pieces of any size. Plain bytes are
// emitted only after their message authenticated; the stream must end exactly with its final message.
// After a failure the decryptor refuses further input. The key must outlive it.
class StreamDecryptor {
 public:
  explicit StreamDecryptor(const GuardedKey& key);
  ~StreamDecryptor();
  StreamDecryptor(const StreamDecryptor&) = delete;
  StreamDecryptor& operator=(const StreamDecryptor&) = delete;

  void write(ByteView piece, const Emit& emit);
  void finish(const Emit& emit);
  size_t bufferedCapacity() const { return buffer_.capacity() + out_.capacity(); }

 private:
  struct PullState;
  void pull(ByteView message);
  void checkUsable() const;

  const GuardedKey& key_;
  std::array<uint8_t, 24> header_{};
  size_t headerFilled_ = 0;
  std::unique_ptr<PullState> state_;
  Bytes buffer_;
  size_t filled_ = 0;
  Bytes out_;
  size_t pending_ = 0;  // plain bytes of an authenticated message not emitted yet
  bool finalSeen_ = false;
  bool failed_ = false;
  bool finished_ = false;
};

struct StreamCrypto {
  // Whole-buffer form for small callers and tests.
  static Bytes decrypt(ByteView stored, const GuardedKey& key);
};

}  // namespace ombrel::crypto
