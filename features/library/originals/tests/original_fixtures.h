/*
 * Makes the data and the faults the download tests run on. The sealing helpers turn patterned
 * plain bytes into complete stored objects in either format, and readFile gives the result back
 * for comparison. FaultyStore sits between a download and a real store: it records each open and,
 * as its public fields tell it, wraps the returned stream in CutStream or SlicedStream or shortens
 * the result of a get. Tests set those fields before they start a download.
 */
#pragma once

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <sodium.h>

#include "core_crypto/src/chunked_file.h"
#include "core_crypto/src/guarded_key.h"
#include "testing/src/file_bytes.h"
#include "testing/src/forwarding_store.h"

namespace ombrel::library::fixtures {

// Plain bytes that differ at every position a test may compare.
inline Bytes patterned(size_t length, uint32_t seed = 1) {
  Bytes bytes(length);
  uint32_t state = seed * 2654435761u + 1;
  for (auto& byte : bytes) {
    state = state * 1103515245u + 12345u;
    // The low bits of such a generator repeat quickly, bit 0 merely alternating, so the byte is
    // taken from bits 16 to 23.
    byte = static_cast<uint8_t>(state >> 16);
  }
  return bytes;
}

// A chunked object with chunks of 2^log2 bytes (the format allows small ones; tests use them to get many
// chunks from little data).
inline Bytes sealChunkedWith(ByteView plain, const crypto::GuardedKey& key, int log2) {
  Bytes prefix(crypto::kChunkNoncePrefixLength, 9);
  crypto::ChunkedHeader header(log2, false, prefix);
  auto headerBytes = header.toBytes();
  Bytes out(headerBytes.begin(), headerBytes.end());
  const size_t size = size_t{1} << log2;
  size_t position = 0;
  int64_t index = 0;
  // Full chunks are taken while at least one whole chunk remains, so the final chunk always holds
  // less than that and may hold no plain bytes. With log2 12, 8192 bytes give two chunks of 4112
  // and a final one of 20, in all 24 + 8224 + 20 = 8268. The subtraction can't wrap, as position
  // grows only by bytes known to be there.
  while (plain.size() - position >= size) {
    auto sealed = crypto::sealChunk(headerBytes, header, index++, plain.subspan(position, size), key, false);
    out.insert(out.end(), sealed.begin(), sealed.end());
    position += size;
  }
  Bytes last(plain.begin() + static_cast<std::ptrdiff_t>(position), plain.end());
  // Four zero bytes are sealed along with the final chunk's data, which makes it 20 bytes longer
  // than its plain bytes instead of 16.
  last.insert(last.end(), {0, 0, 0, 0});
  auto sealed = crypto::sealChunk(headerBytes, header, index, last, key, true);
  out.insert(out.end(), sealed.begin(), sealed.end());
  return out;
}

// The older secret-stream format: messages of 1 MiB, the last one final.
inline Bytes sealStreamWith(ByteView plain, const crypto::GuardedKey& key) {
  Bytes raw = key.extractBytes();
  crypto_secretstream_xchacha20poly1305_state state;
  Bytes out(crypto_secretstream_xchacha20poly1305_HEADERBYTES);
  crypto_secretstream_xchacha20poly1305_init_push(&state, out.data(), raw.data());
  // The state has its own key material once it is initialised, so the copy of the key is wiped
  // right away.
  sodium_memzero(raw.data(), raw.size());
  size_t at = 0;
  // The body runs at least once, so empty input still gives one final message. An exact multiple
  // of 1 MiB ends with a full final message, not an empty one as in the chunked format. Each
  // message adds 17 bytes to the 24 of the header: 2 MiB + 4321 bytes make three messages and 75
  // bytes of overhead.
  do {
    const size_t length = std::min<size_t>(1'048'576, plain.size() - at);
    const bool last = at + length == plain.size();
    Bytes cipher(length + crypto_secretstream_xchacha20poly1305_ABYTES);
    crypto_secretstream_xchacha20poly1305_push(&state, cipher.data(), nullptr, plain.data() + at, length,
                                               nullptr, 0,
                                               last ? crypto_secretstream_xchacha20poly1305_TAG_FINAL
                                                    : crypto_secretstream_xchacha20poly1305_TAG_MESSAGE);
    out.insert(out.end(), cipher.begin(), cipher.end());
    at += length;
  } while (at < plain.size());
  return out;
}

inline Bytes readFile(const std::filesystem::path& path) {
  return ::ombrel::testing::fileBytes(path);
}

inline void writeFile(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A stream that hands out at most `limit` bytes of another, then ends (a connection cut short).
class CutStream : public storage::ByteStream {
 public:
  CutStream(std::unique_ptr<storage::ByteStream> inner, int64_t limit)
      : inner_(std::move(inner)), left_(limit) {}
  std::optional<Bytes> next() override {
    if (left_ <= 0) return std::nullopt;
    auto piece = inner_->next();
    if (!piece) return piece;
    // The rest of this piece is dropped, not kept for a later call.
    if (static_cast<int64_t>(piece->size()) > left_) piece->resize(static_cast<size_t>(left_));
    left_ -= static_cast<int64_t>(piece->size());
    return piece;
  }

 private:
  std::unique_ptr<storage::ByteStream> inner_;
  int64_t left_;
};

// A stream that hands out another's bytes in pieces of at most `slice` bytes.
class SlicedStream : public storage::ByteStream {
 public:
  SlicedStream(std::unique_ptr<storage::ByteStream> inner, size_t slice)
      : inner_(std::move(inner)), slice_(slice) {}
  std::optional<Bytes> next() override {
    // A loop, not a single test, so empty pieces from the inner stream are skipped and never
    // handed out.
    while (held_.size() == heldOffset_) {
      auto piece = inner_->next();
      if (!piece) return piece;
      held_ = std::move(*piece);
      heldOffset_ = 0;
    }
    // Pieces of the inner stream are cut but never joined: with a slice of 7, a piece of 10 bytes
    // comes out as 7 and 3.
    const size_t take = std::min(slice_, held_.size() - heldOffset_);
    Bytes piece(held_.begin() + static_cast<std::ptrdiff_t>(heldOffset_),
                held_.begin() + static_cast<std::ptrdiff_t>(heldOffset_ + take));
    heldOffset_ += take;
    return piece;
  }

 private:
  std::unique_ptr<storage::ByteStream> inner_;
  const size_t slice_;
  Bytes held_;
  size_t heldOffset_ = 0;
};

// Counts reads and ranged reads in flight, and can cut streams short or add a byte to the object's end.
class FaultyStore : public testing::ForwardingStore {
 public:
  using ForwardingStore::ForwardingStore;

  std::unique_ptr<storage::ByteStream> openRead(const std::string& key, std::optional<int64_t> start,
                                                std::optional<int64_t> end) override {
    {
      std::lock_guard lock(mutex_);
      // Recorded before the call is passed on, so an open that fails is listed too. A missing
      // start or end is written as -1.
      opens.emplace_back(start.value_or(-1), end.value_or(-1));
    }
    // Forwarded without the lock, so parallel ranges can open their streams at the same time.
    auto stream = ForwardingStore::openRead(key, start, end);
    std::lock_guard lock(mutex_);
    // Cutting comes before slicing: a stream is cut or sliced, never both. A negative count isn't
    // lowered and so never runs out.
    if (cutsLeft != 0) {
      if (cutsLeft > 0) --cutsLeft;
      return std::make_unique<CutStream>(std::move(stream), cutAfter);
    }
    if (sliceBytes > 0) return std::make_unique<SlicedStream>(std::move(stream), sliceBytes);
    return stream;
  }
  Bytes get(const std::string& key, std::optional<int64_t> start, std::optional<int64_t> end) override {
    ++gets;
    Bytes bytes = ForwardingStore::get(key, start, end);
    if (shortGets > 0) {
      --shortGets;
      bytes.pop_back();
    }
    return bytes;
  }

  // Guards the list of opens and the count of cuts while a download's threads are reading. Tests
  // touch the fields without it, before the download starts or after it has returned.
  std::mutex mutex_;
  std::vector<std::pair<int64_t, int64_t>> opens;
  int cutsLeft = 0;  // -1: every stream
  int64_t cutAfter = 0;
  size_t sliceBytes = 0;  // 0: pieces as the store gives them
  std::atomic<int> gets{0};
  // How many of the coming get calls lose the last byte of their result.
  std::atomic<int> shortGets{0};
};

}  // namespace ombrel::library::fixtures
