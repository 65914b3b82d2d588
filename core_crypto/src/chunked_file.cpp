/*
 * Encrypts and decrypts a byte stream as a header followed by separately authenticated
 * XChaCha20-Poly1305 chunks. All but the last hold exactly one chunk of plain text; the final one
 * holds the rest, zero padding and a 4-byte padding length. ChunkedEncryptor and ChunkedDecryptor
 * accept pieces of any size through write, need one finish at the end, and hand their output to a
 * callback. Both refuse further use after a failure or a completed finish. encryptChunked and
 * decryptChunked run the same path over a whole buffer.
 */
#include "core_crypto/src/chunked_file.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "core_crypto/src/crypto_failure.h"
#include "core_crypto/src/sodium.h"
#include "core_crypto/src/transform_buffer.h"

namespace ombrel::crypto {

namespace {

constexpr uint8_t kMagic[4] = {'Z', 'V', 'F', '2'};
constexpr uint8_t kFormatVersion = 2;
constexpr size_t kNonceLength = 24;
constexpr int64_t kPadUnit = 65536;
constexpr int64_t kDefaultChunk = int64_t{1} << defaultChunkSizeLog2;

// The two trailing words of a chunk's nonce and associated data.
void writeChunkCounter(uint8_t* out, uint64_t index, bool final) {
  putUint32Le(out, static_cast<uint32_t>(index));
  putUint32Le(out + 4, final ? 1u : 0u);
}

// 16 prefix bytes, 4 of index and 4 of final flag fill the 24 bytes. Under one prefix, each pair
// of index and flag has its own nonce, so a chunk cannot be opened at another position or with the
// other flag.
std::array<uint8_t, kNonceLength> chunkNonce(ByteView prefix, uint64_t index, bool final) {
  std::array<uint8_t, kNonceLength> nonce{};
  copyBytes(nonce.data(), prefix.data(), kChunkNoncePrefixLength);
  writeChunkCounter(nonce.data() + kChunkNoncePrefixLength, index, final);
  return nonce;
}

// Putting the header bytes in the associated data ties each chunk to them: a changed header makes
// every chunk fail authentication.
Bytes chunkAssociatedData(ByteView headerBytes, uint64_t index, bool final) {
  Bytes ad(headerBytes.size() + 8);
  std::copy(headerBytes.begin(), headerBytes.end(), ad.begin());
  writeChunkCounter(ad.data() + headerBytes.size(), index, final);
  return ad;
}

// Seals `plain` into `out` (plain length + 16 bytes).
void sealChunkInto(ByteView headerBytes, const ChunkedHeader& header, int64_t index, ByteView plain,
                   const GuardedKey& key, bool final, uint8_t* out) {
  checkChunkIndex(index);
  if (key.length() != crypto_aead_xchacha20poly1305_ietf_KEYBYTES)
    throw CryptoFailure("chunk encryption received a malformed key");
  auto nonce = chunkNonce(header.noncePrefix(), static_cast<uint64_t>(index), final);
  Bytes ad = chunkAssociatedData(headerBytes, static_cast<uint64_t>(index), final);
  unsigned long long written = 0;
  int rc = key.withBytes([&](ByteView k) {
    return crypto_aead_xchacha20poly1305_ietf_encrypt(out, &written, plain.data(), plain.size(), ad.data(),
                                                      ad.size(), nullptr, nonce.data(), k.data());
  });
  if (rc != 0) throw CryptoFailure("chunk encryption failed");
}

}  // namespace

// Checks the length, authenticates, then strips the trailer and padding of a final chunk. `out`
// needs room for stored.size() - 16 bytes, because the trailer and padding are decrypted into it
// too; the returned length leaves them out.
size_t openChunkInto(ByteView headerBytes, const ChunkedHeader& header, int64_t index, ByteView stored,
                     const GuardedKey& key, bool final, uint8_t* out) {
  ensureSodium();
  checkChunkIndex(index);
  size_t chunkSize = header.chunkSize();
  bool possible = stored.size() >= kChunkTagLength;
  size_t plainLength = possible ? stored.size() - kChunkTagLength : 0;
  if (possible) {
    // A final chunk holds 4 to chunkSize + 3 bytes, since its data and padding together stay below
    // a full chunk. With 16-byte chunks that is 4 to 19, while any other chunk must hold exactly
    // 16.
    possible = final
                   ? plainLength >= kChunkTrailerLength && plainLength <= chunkSize + kChunkTrailerLength - 1
                   : plainLength == chunkSize;
  }
  if (!possible) throw CryptoFailure("chunk has an impossible length");
  if (key.length() != crypto_aead_xchacha20poly1305_ietf_KEYBYTES)
    throw CryptoFailure("chunk decryption received a malformed key");
  auto nonce = chunkNonce(header.noncePrefix(), static_cast<uint64_t>(index), final);
  Bytes ad = chunkAssociatedData(headerBytes, static_cast<uint64_t>(index), final);
  unsigned long long written = 0;
  int rc = key.withBytes([&](ByteView k) {
    return crypto_aead_xchacha20poly1305_ietf_decrypt(out, &written, nullptr, stored.data(), stored.size(),
                                                      ad.data(), ad.size(), nonce.data(), k.data());
  });
  if (rc != 0) throw CryptoFailure("chunk failed authentication");
  if (!final) return plainLength;
  // Read only after authentication, so the value is the one that was sealed. It must still fit in
  // front of the trailer, and must be 0 if the header says the file is not padded.
  uint32_t padding = readUint32Le(out + plainLength - kChunkTrailerLength);
  if (padding > plainLength - kChunkTrailerLength || (!header.padded() && padding != 0))
    throw CryptoFailure("final chunk has an invalid padding trailer");
  return plainLength - kChunkTrailerLength - padding;
}

void checkChunkSizeLog2(int64_t chunkSizeLog2) {
  // The limits allow chunks from 16 bytes to 16 MiB.
  if (chunkSizeLog2 < 4 || chunkSizeLog2 > 24)
    throw std::invalid_argument("chunkSizeLog2: must be between 4 and 24");
}

void checkChunkIndex(int64_t index) {
  if (index < 0 || static_cast<uint64_t>(index) > kMaxChunkIndex)
    throw std::invalid_argument("index: must fit in 32 bits");
}

void checkAeadLayout() {
  ensureSodium();
  if (crypto_aead_xchacha20poly1305_ietf_npubbytes() != kNonceLength ||
      crypto_aead_xchacha20poly1305_ietf_abytes() != kChunkTagLength)
    throw CryptoFailure("aead layout mismatch");
}

ChunkedHeader::ChunkedHeader(int64_t chunkSizeLog2, bool padded, ByteView noncePrefix)
    : chunkSizeLog2_(static_cast<int>(chunkSizeLog2)), padded_(padded) {
  // Checks the original 64-bit argument, not the member already narrowed to int, so a value that
  // would wrap into range still throws.
  checkChunkSizeLog2(chunkSizeLog2);
  if (noncePrefix.size() != kChunkNoncePrefixLength)
    throw std::invalid_argument("noncePrefix: must be 16 bytes");
  std::copy(noncePrefix.begin(), noncePrefix.end(), noncePrefix_.begin());
}

// Bad file content is reported as CryptoFailure. The size byte is checked here, before the
// constructor would reject it with std::invalid_argument. Layout: 4 bytes of magic, version, chunk
// size, padded flag, a zero byte, then the nonce prefix from byte 8.
ChunkedHeader ChunkedHeader::parse(ByteView bytes) {
  if (bytes.size() != kChunkedHeaderLength) throw CryptoFailure("chunked file header has the wrong length");
  if (!std::equal(std::begin(kMagic), std::end(kMagic), bytes.begin()))
    throw CryptoFailure("not a chunked file");
  if (bytes[4] != kFormatVersion) throw CryptoFailure("unsupported chunked file version");
  if (bytes[5] < 4 || bytes[5] > 24) throw CryptoFailure("chunked file has an unsupported chunk size");
  if (bytes[6] > 1 || bytes[7] != 0) throw CryptoFailure("chunked file header has unknown flags");
  return ChunkedHeader(bytes[5], bytes[6] == 1, bytes.subspan(8, kChunkNoncePrefixLength));
}

std::array<uint8_t, kChunkedHeaderLength> ChunkedHeader::toBytes() const {
  std::array<uint8_t, kChunkedHeaderLength> out{};
  std::copy(std::begin(kMagic), std::end(kMagic), out.begin());
  out[4] = kFormatVersion;
  out[5] = static_cast<uint8_t>(chunkSizeLog2_);
  out[6] = padded_ ? 1 : 0;
  out[7] = 0;
  std::copy(noncePrefix_.begin(), noncePrefix_.end(), out.begin() + 8);
  return out;
}

int64_t finalChunkPadding(int64_t plainLength) {
  if (plainLength < 0) throw std::invalid_argument("plainLength: must not be negative");
  // Brings data plus trailer up to a multiple of 65536. For 100 bytes this is 65536 - 104 = 65432.
  // For 65532 the data and trailer already fill a unit, and the outer modulo turns 65536 into 0.
  int64_t toUnit = (kPadUnit - (plainLength % kPadUnit + 4) % kPadUnit) % kPadUnit;
  // Padding must not push the final chunk past the chunk size. If the data ends within 4 bytes of
  // it, the room is 0 and the trailer alone may go over by up to 3 bytes, which openChunkInto
  // accepts.
  int64_t room = std::max<int64_t>(0, kDefaultChunk - 4 - plainLength % kDefaultChunk);
  return std::min(toUnit, room);
}

int64_t chunkedCipherLength(int64_t plainLength) {
  if (plainLength < 0) throw std::invalid_argument("plainLength: must not be negative");
  // Each full chunk adds a 16-byte tag; 44 is the 24-byte header plus the final chunk's tag and
  // trailer. The 128-bit sum cannot overflow before it is compared with the limit.
  __int128 length = static_cast<__int128>(plainLength / kDefaultChunk) * (kDefaultChunk + 16) +
                    plainLength % kDefaultChunk + finalChunkPadding(plainLength) + 44;
  if (length > std::numeric_limits<int64_t>::max()) throw std::invalid_argument("plainLength: is too large");
  return static_cast<int64_t>(length);
}

Bytes sealChunk(ByteView headerBytes, const ChunkedHeader& header, int64_t index, ByteView plain,
                const GuardedKey& key, bool final) {
  ensureSodium();
  Bytes out(plain.size() + kChunkTagLength);
  sealChunkInto(headerBytes, header, index, plain, key, final, out.data());
  return out;
}

Bytes openChunk(ByteView headerBytes, const ChunkedHeader& header, int64_t index, ByteView stored,
                const GuardedKey& key, bool final) {
  ensureSodium();
  // The maximum keeps the unsigned subtraction from wrapping on short input: 5 stored bytes give a
  // 4-byte buffer, and openChunkInto then rejects the length.
  Bytes out(std::max(stored.size(), kChunkTagLength + kChunkTrailerLength) - kChunkTagLength);
  out.resize(openChunkInto(headerBytes, header, index, stored, key, final, out.data()));
  return out;
}

// ---- encryptor

ChunkedEncryptor::ChunkedEncryptor(const GuardedKey& key)
    : key_(key), header_(defaultChunkSizeLog2, true, randomBytes(kChunkNoncePrefixLength)) {
  // Serialised once, so the emitted header and the associated data of each chunk are the same
  // bytes.
  headerBytes_ = header_.toBytes();
}

void ChunkedEncryptor::start(const Emit& emit) {
  if (failed_) throw std::logic_error("chunked encryptor used after a failure");
  if (finished_) throw std::logic_error("chunked encryptor already finished");
  // Both write and finish call this, so the header goes out once, and also for an empty stream
  // that gets no write.
  if (started_) return;
  checkAeadLayout();
  started_ = true;
  emit(headerBytes_);
}

void ChunkedEncryptor::sealInto(ByteView plain, bool final, const Emit& emit) {
  ensureSize(out_, plain.size() + kChunkTagLength,
             header_.chunkSize() + kChunkTrailerLength + kChunkTagLength);
  sealChunkInto(headerBytes_, header_, static_cast<int64_t>(index_), plain, key_, final, out_.data());
  ++index_;
  // The view points into out_, which the next chunk overwrites, so the callback must use or copy
  // the bytes before it returns.
  emit(ByteView(out_).first(plain.size() + kChunkTagLength));
}

void ChunkedEncryptor::write(ByteView piece, const Emit& emit) {
  try {
    start(emit);
    size_t chunkSize = header_.chunkSize();
    std::optional<GuardedKey::ReadScope> keyScope;
    // A piece that completes no chunk seals nothing and opens no read scope.
    if (filled_ + piece.size() >= chunkSize && !key_.isDisposed()) keyScope.emplace(key_);
    while (!piece.empty()) {
      if (filled_ == 0 && piece.size() >= chunkSize) {
        // A whole chunk in the caller's piece: seal it where it is.
        sealInto(piece.first(chunkSize), false, emit);
        piece = piece.subspan(chunkSize);
        total_ += static_cast<int64_t>(chunkSize);
        continue;
      }
      size_t n = std::min(chunkSize - filled_, piece.size());
      // A small file never makes it hold a whole chunk.
      ensureSize(buffer_, filled_ + n, chunkSize + kChunkTrailerLength);
      copyBytes(buffer_.data() + filled_, piece.data(), n);
      filled_ += n;
      total_ += static_cast<int64_t>(n);
      piece = piece.subspan(n);
      // A full buffer is sealed at once as a non-final chunk. Input that ends on a chunk boundary
      // therefore still gets a final chunk, holding only padding and trailer, and filled_ is below
      // chunkSize whenever write returns normally.
      if (filled_ == chunkSize) {
        sealInto(ByteView(buffer_).first(chunkSize), false, emit);
        filled_ = 0;
      }
    }
  } catch (...) {
    // The callback may already have received part of the output, so the stream cannot be resumed.
    failed_ = true;
    throw;
  }
}

void ChunkedEncryptor::finish(const Emit& emit) {
  try {
    start(emit);
    // total_ counts all plain bytes, and its remainder by the chunk size equals filled_, so the
    // padding fits behind the buffered data.
    auto padding = static_cast<size_t>(finalChunkPadding(total_));
    size_t length = filled_ + padding + kChunkTrailerLength;
    ensureSize(buffer_, length, length);
    // The buffer may still hold plain text of an earlier chunk, so the padding area has to be
    // cleared.
    std::memset(buffer_.data() + filled_, 0, padding);
    putUint32Le(buffer_.data() + filled_ + padding, static_cast<uint32_t>(padding));
    sealInto(ByteView(buffer_).first(length), true, emit);
    finished_ = true;
    filled_ = 0;
  } catch (...) {
    failed_ = true;
    throw;
  }
}

// ---- decryptor

ChunkedDecryptor::ChunkedDecryptor(const GuardedKey& key) : key_(key) {
  checkAeadLayout();
}

void ChunkedDecryptor::checkUsable() const {
  if (failed_) throw std::logic_error("chunked decryptor used after a failure");
  if (finished_) throw std::logic_error("chunked decryptor already finished");
}

void ChunkedDecryptor::openInto(ByteView stored, bool final, const Emit& emit) {
  ensureSize(out_, std::max(stored.size(), kChunkTagLength + kChunkTrailerLength) - kChunkTagLength,
             header_->chunkSize() + kChunkTrailerLength);
  size_t length =
      openChunkInto(headerBytes_, *header_, static_cast<int64_t>(index_), stored, key_, final, out_.data());
  if (!final) {
    // A non-final chunk at the highest index leaves no valid index for the chunk that must follow
    // it.
    if (index_ >= kMaxChunkIndex) throw CryptoFailure("chunked file has too many chunks");
    ++index_;
  }
  // Reached only after the chunk has been authenticated. Chunks go out one by one, so a stream
  // that is cut short fails in finish, after earlier chunks were already emitted.
  emit(ByteView(out_).first(length));
}

void ChunkedDecryptor::write(ByteView piece, const Emit& emit) {
  checkUsable();
  try {
    if (!header_) {
      // The header may arrive spread over several calls; it is parsed once all its bytes are
      // there.
      size_t n = std::min(kChunkedHeaderLength - headerFilled_, piece.size());
      copyBytes(headerBytes_.data() + headerFilled_, piece.data(), n);
      headerFilled_ += n;
      piece = piece.subspan(n);
      if (headerFilled_ < kChunkedHeaderLength) return;
      header_ = ChunkedHeader::parse(headerBytes_);
    }
    // A chunk is known not to be the final one once 4 more bytes follow it.
    const size_t unit = header_->chunkSize() + kChunkTagLength;
    // A stored final chunk is at most unit + 3 bytes long, so unit + 4 bytes prove that the first
    // unit is not final. With 16-byte chunks, unit is 32, the longest final chunk 35 and window
    // 36.
    const size_t window = unit + kChunkTrailerLength;
    std::optional<GuardedKey::ReadScope> keyScope;
    if (filled_ + piece.size() >= window && !key_.isDisposed()) keyScope.emplace(key_);
    while (!piece.empty()) {
      if (filled_ == 0 && piece.size() >= window) {
        openInto(piece.first(unit), false, emit);
        piece = piece.subspan(unit);
        continue;
      }
      // Too little to decide, so the bytes are kept. This may be the final chunk, which only
      // finish can tell.
      if (piece.size() < window - filled_) {
        ensureSize(buffer_, filled_ + piece.size(), window);
        copyBytes(buffer_.data() + filled_, piece.data(), piece.size());
        filled_ += piece.size();
        return;
      }
      ensureSize(buffer_, window, window);
      // The piece reaches at least to the end of the window, so 4 or more bytes follow this unit.
      // They stay in the piece and need no copying.
      if (filled_ < unit) {
        size_t n = unit - filled_;
        copyBytes(buffer_.data() + filled_, piece.data(), n);
        piece = piece.subspan(n);
        filled_ = 0;
        openInto(ByteView(buffer_).first(unit), false, emit);
      } else {
        // The buffer already holds the unit and up to 3 bytes of the next chunk. With 16-byte
        // chunks and 34 bytes held, 2 more are taken, 32 are opened, and the last 4 move to the
        // front as the start of the next chunk.
        size_t n = window - filled_;
        copyBytes(buffer_.data() + filled_, piece.data(), n);
        piece = piece.subspan(n);
        openInto(ByteView(buffer_).first(unit), false, emit);
        std::memmove(buffer_.data(), buffer_.data() + unit, kChunkTrailerLength);
        filled_ = kChunkTrailerLength;
      }
    }
  } catch (...) {
    failed_ = true;
    throw;
  }
}

void ChunkedDecryptor::finish(const Emit& emit) {
  checkUsable();
  try {
    if (!header_) throw CryptoFailure("encrypted stream has no complete header");
    // Even an empty final chunk has a 16-byte tag and a 4-byte trailer.
    if (filled_ < kChunkTagLength + kChunkTrailerLength)
      throw CryptoFailure("encrypted stream ended before its final chunk");
    // If the stream was cut at a chunk boundary, the bytes held here were sealed without the final
    // flag, so opening them as final fails authentication.
    openInto(ByteView(buffer_).first(filled_), true, emit);
    finished_ = true;
  } catch (...) {
    failed_ = true;
    throw;
  }
}

Bytes encryptChunked(ByteView plain, const GuardedKey& key) {
  Bytes out;
  // chunkedCipherLength gives the exact output size for these default settings, so appending does
  // not reallocate.
  out.reserve(static_cast<size_t>(chunkedCipherLength(static_cast<int64_t>(plain.size()))));
  auto append = [&out](ByteView piece) { out.insert(out.end(), piece.begin(), piece.end()); };
  ChunkedEncryptor encryptor(key);
  encryptor.write(plain, append);
  encryptor.finish(append);
  return out;
}

Bytes decryptChunked(ByteView stored, const GuardedKey& key) {
  Bytes out;
  // Plain text is shorter than its stored form, so this is enough. A failure throws and discards
  // the chunks collected so far.
  out.reserve(stored.size());
  auto append = [&out](ByteView piece) { out.insert(out.end(), piece.begin(), piece.end()); };
  ChunkedDecryptor decryptor(key);
  decryptor.write(stored, append);
  decryptor.finish(append);
  return out;
}

}  // namespace ombrel::crypto
