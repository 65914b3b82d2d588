/*
 * Decrypts a secretstream pushed in pieces of any size. write collects the header, then cuts the
 * input into full-size messages that pull authenticates into out_, and finish takes the shorter
 * last message. The plain text of one message waits in out_ and has to be emitted before the next
 * pull overwrites it. Callers use write as often as they need, then finish once. An exception,
 * also one from the emit callback, makes the decryptor unusable.
 */
#include "core_crypto/src/stream_crypto.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "core_crypto/src/crypto_failure.h"
#include "core_crypto/src/sodium.h"
#include "core_crypto/src/transform_buffer.h"

namespace ombrel::crypto {

namespace {

constexpr size_t kHeaderLength = 24;
constexpr size_t kOverhead = 17;
constexpr size_t kMessagePlain = 1048576;
// A full message is stored in 1048576 + 17 = 1048593 bytes. The stream is cut at this size, so
// only the last message may be shorter.
constexpr size_t kMessageStored = kMessagePlain + kOverhead;
}  // namespace

void checkSecretStreamLayout() {
  ensureSodium();
  if (crypto_secretstream_xchacha20poly1305_headerbytes() != kHeaderLength ||
      crypto_secretstream_xchacha20poly1305_abytes() != kOverhead)
    throw CryptoFailure("secretstream layout mismatch");
}

// The pull state holds key material derived from the file key: kept in guarded memory.
struct StreamDecryptor::PullState {
  crypto_secretstream_xchacha20poly1305_state* state;
  PullState() {
    state = static_cast<crypto_secretstream_xchacha20poly1305_state*>(sodium_malloc(sizeof(*state)));
    if (state == nullptr) throw std::bad_alloc();
  }
  ~PullState() { sodium_free(state); }
};

StreamDecryptor::StreamDecryptor(const GuardedKey& key) : key_(key) {
  checkSecretStreamLayout();
}

StreamDecryptor::~StreamDecryptor() = default;

void StreamDecryptor::checkUsable() const {
  if (failed_) throw std::logic_error("stream decryptor used after a failure");
  if (finished_) throw std::logic_error("stream decryptor already finished");
}

void StreamDecryptor::pull(ByteView message) {
  // The subtraction needs a message of at least kOverhead bytes: write passes full messages, and
  // finish checks the size first. A message of exactly 17 bytes has no plain text and leaves
  // pending_ at 0.
  ensureSize(out_, message.size() - kOverhead, kMessagePlain);
  unsigned long long length = 0;
  unsigned char tag = 0;
  int rc = crypto_secretstream_xchacha20poly1305_pull(state_->state, out_.data(), &length, &tag,
                                                      message.data(), message.size(), nullptr, 0);
  if (rc != 0) throw CryptoFailure("stream decryption failed");
  pending_ = static_cast<size_t>(length);
  if (tag == crypto_secretstream_xchacha20poly1305_TAG_FINAL) finalSeen_ = true;
}

void StreamDecryptor::write(ByteView piece, const Emit& emit) {
  checkUsable();
  try {
    if (!state_) {
      // The header may arrive split: with 20 bytes held and a piece of 10, n is min(4, 10) = 4,
      // and the other 6 bytes go on to the message loop.
      size_t n = std::min(kHeaderLength - headerFilled_, piece.size());
      copyBytes(header_.data() + headerFilled_, piece.data(), n);
      headerFilled_ += n;
      piece = piece.subspan(n);
      if (headerFilled_ < kHeaderLength) return;
      state_ = std::make_unique<PullState>();
      if (key_.length() != crypto_secretstream_xchacha20poly1305_KEYBYTES)
        throw CryptoFailure("stream decryption failed");
      int rc = key_.withBytes([&](ByteView k) {
        return crypto_secretstream_xchacha20poly1305_init_pull(state_->state, header_.data(), k.data());
      });
      if (rc != 0) throw CryptoFailure("stream decryption failed");
    }
    while (!piece.empty()) {
      if (finalSeen_) throw CryptoFailure("data after the final chunk");
      // Plain bytes of the previous message go out once more input shows it was not the last one.
      if (pending_ > 0) {
        emit(ByteView(out_).first(pending_));
        pending_ = 0;
      }
      // With nothing buffered, a full message is decrypted straight from the caller's piece,
      // without a copy through buffer_.
      if (filled_ == 0 && piece.size() >= kMessageStored) {
        pull(piece.first(kMessageStored));
        piece = piece.subspan(kMessageStored);
        continue;
      }
      size_t n = std::min(kMessageStored - filled_, piece.size());
      ensureSize(buffer_, filled_ + n, kMessageStored);
      copyBytes(buffer_.data() + filled_, piece.data(), n);
      filled_ += n;
      piece = piece.subspan(n);
      if (filled_ == kMessageStored) {
        filled_ = 0;
        pull(ByteView(buffer_).first(kMessageStored));
      }
    }
    // The plain text of the final message is held back until finish, so data after it is noticed
    // before it is emitted.
    if (pending_ > 0 && !finalSeen_) {
      emit(ByteView(out_).first(pending_));
      pending_ = 0;
    }
  } catch (...) {
    failed_ = true;
    throw;
  }
}

void StreamDecryptor::finish(const Emit& emit) {
  checkUsable();
  try {
    if (!state_) throw CryptoFailure("encrypted stream has no complete header");
    // Bytes left here are a last message below full size. A full-size last message was already
    // pulled in write, so filled_ is 0 and finalSeen_ is set.
    if (filled_ > 0) {
      if (finalSeen_) throw CryptoFailure("data after the final chunk");
      if (filled_ < kOverhead) throw CryptoFailure("encrypted stream ends in a partial chunk");
      if (pending_ > 0) {
        emit(ByteView(out_).first(pending_));
        pending_ = 0;
      }
      pull(ByteView(buffer_).first(filled_));
      filled_ = 0;
    }
    if (!finalSeen_) throw CryptoFailure("encrypted stream ended before its final chunk");
    if (pending_ > 0) emit(ByteView(out_).first(pending_));
    pending_ = 0;
    finished_ = true;
  } catch (...) {
    failed_ = true;
    throw;
  }
}

Bytes StreamCrypto::decrypt(ByteView stored, const GuardedKey& key) {
  Bytes out;
  // The plain text is shorter than the stored form, so appending never reallocates and leaves no
  // partial copies in freed memory.
  out.reserve(stored.size());
  auto append = [&out](ByteView piece) { out.insert(out.end(), piece.begin(), piece.end()); };
  StreamDecryptor decryptor(key);
  decryptor.write(stored, append);
  decryptor.finish(append);
  return out;
}

}  // namespace ombrel::crypto
