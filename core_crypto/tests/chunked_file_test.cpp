/*
 * Exercises the chunked encrypted file format through whole-buffer calls, the streaming encryptor
 * and decryptor, and the sealing and opening of single chunks. A stored file is a 24-byte header
 * followed by sealed chunks: full chunks first, then one final chunk that ends with optional
 * padding and a 4-byte trailer giving the padding length. A stream takes its input through write
 * calls and is closed by finish, and both hand output to the callback they are given. Failure
 * cases compare exact messages, so they also pin down which check fires first.
 */
#include <gtest/gtest.h>

#include "core_crypto/src/chunked_file.h"
#include "core_crypto/src/sodium.h"
#include "core_crypto/tests/test_support.h"

namespace ombrel::crypto {
namespace {

constexpr size_t kMiB = 1048576;
// A full non-final chunk as stored: the data plus the 16 bytes that sealing adds.
constexpr size_t kStoredChunk = kMiB + 16;

// The i / 251 term keeps the bytes from repeating every 256 positions, so chunks differ from one
// another and a misplaced chunk shows up. Byte 0 is 0, while byte 1048576 is 4177 mod 256 = 81.
Bytes pattern(size_t length) {
  Bytes out(length);
  for (size_t i = 0; i < length; ++i)
    out[i] = static_cast<uint8_t>(i * 31 + i / 251);
  return out;
}

// Pushes `input` through a transform in pieces of the given sizes (cycled).
template <typename Transform>
Bytes pushInPieces(Transform& transform, ByteView input, const std::vector<size_t>& sizes) {
  Bytes out;
  auto append = [&out](ByteView piece) { out.insert(out.end(), piece.begin(), piece.end()); };
  size_t at = 0;
  // The list of sizes must not be empty and needs at least one non-zero entry, or the loop would
  // divide by zero or never advance. The last piece is cut to what remains.
  for (size_t i = 0; at < input.size(); ++i) {
    size_t n = std::min(sizes[i % sizes.size()], input.size() - at);
    transform.write(input.subspan(at, n), append);
    at += n;
  }
  // Needed even for empty input, because the final chunk can only be closed once the end of the
  // data is known.
  transform.finish(append);
  return out;
}

TEST(ChunkedFile, StoredLengths) {
  struct Case {
    int64_t plain;
    int64_t stored;
    int64_t padding;
  };
  // The final chunk's data, padding and 4-byte trailer are rounded up to a multiple of 65536,
  // unless that would exceed 1 MiB. For 100000 bytes, 131072 - 100004 = 31068 padding, and 24 +
  // 131072 + 16 = 131112 stored. For 1048573 the sum is already 1048577, so no padding is added.
  // At exactly 1048576 the data fills a non-final chunk, and an empty, padded final chunk follows.
  const Case cases[] = {
      {0, 65576, 65532},      {1, 65576, 65531},         {65531, 65576, 1},         {65532, 65576, 0},
      {65533, 131112, 65535}, {100000, 131112, 31068},   {1048572, 1048616, 0},     {1048573, 1048617, 0},
      {1048575, 1048619, 0},  {1048576, 1114168, 65532}, {2097152, 2162760, 65532},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(chunkedCipherLength(c.plain), c.stored) << c.plain;
    EXPECT_EQ(finalChunkPadding(c.plain), c.padding) << c.plain;
  }
  EXPECT_ARGUMENT_ERROR(chunkedCipherLength(-1), "plainLength: must not be negative");
}

TEST(ChunkedFile, EncryptedLengthMatchesAndRoundTrips) {
  GuardedKey key = GuardedKey::random();
  for (size_t length : {size_t{0}, size_t{1}, size_t{65532}, size_t{65533}, size_t{1048572}, size_t{1048573},
                        kMiB - 1, kMiB, kMiB + 1, 2 * kMiB, 2 * kMiB + 777}) {
    Bytes plain = pattern(length);
    Bytes stored = encryptChunked(plain, key);
    EXPECT_EQ(static_cast<int64_t>(stored.size()), chunkedCipherLength(static_cast<int64_t>(length)))
        << length;
    EXPECT_EQ(decryptChunked(stored, key), plain) << length;
    // The number of chunks follows from the stored length alone.
    size_t chunks = (stored.size() - 44) / kStoredChunk + 1;
    // The 44 is the smallest unpadded file: 24 header, 16 tag and 4 trailer bytes. A length that
    // is an exact multiple of 1 MiB still gets an extra final chunk, so 2 MiB gives three chunks.
    EXPECT_EQ(chunks, length / kMiB + 1) << length;
  }
}

TEST(ChunkedFile, PieceSizesDoNotMatter) {
  GuardedKey key = GuardedKey::random();
  Bytes plain = pattern(2 * kMiB + 12345);
  Bytes reference = encryptChunked(plain, key);
  // The sizes fall on and around the stored chunk boundary. A final chunk can be up to three bytes
  // longer than a full non-final one (1048575 + 4 + 16 against 1048592), so a decryptor holding
  // exactly one stored chunk cannot yet tell which kind it has.
  const std::vector<std::vector<size_t>> pieces = {
      {1},
      {kMiB},
      {kMiB + 3, 5},
      {kStoredChunk},
      {kStoredChunk + 4},
      {kStoredChunk + 2, 1, 1},
      {7, 65536, 1000003},
  };
  for (const auto& sizes : pieces) {
    if (sizes == std::vector<size_t>{1}) {
      // Single bytes on a smaller object keep the test quick.
      Bytes small = pattern(70000);
      ChunkedEncryptor enc(key);
      Bytes stored = pushInPieces(enc, small, sizes);
      ChunkedDecryptor dec(key);
      EXPECT_EQ(pushInPieces(dec, stored, sizes), small);
      continue;
    }
    ChunkedEncryptor enc(key);
    Bytes stored = pushInPieces(enc, plain, sizes);
    EXPECT_EQ(stored.size(), reference.size());
    ChunkedDecryptor dec(key);
    EXPECT_EQ(pushInPieces(dec, stored, sizes), plain) << sizes[0];
    // Output of the whole-buffer call must also decrypt as a stream, so the two ways of encrypting
    // stay interchangeable.
    ChunkedDecryptor decRef(key);
    EXPECT_EQ(pushInPieces(decRef, reference, sizes), plain) << sizes[0];
  }
}

TEST(ChunkedFile, HeaderLayoutAndSingleChunks) {
  GuardedKey key = GuardedKey::random();
  Bytes plain = pattern(2 * kMiB + 100);
  Bytes stored = encryptChunked(plain, key);
  // Byte 4 is the version, byte 5 the base-2 logarithm of the chunk size (2^20 = 1 MiB), byte 6
  // the padding flag, byte 7 must be zero, and bytes 8 to 23 are the nonce prefix.
  ByteView headerBytes = ByteView(stored).first(24);
  EXPECT_EQ(toString(headerBytes.first(4)), "ZVF2");
  EXPECT_EQ(headerBytes[4], 2);
  EXPECT_EQ(headerBytes[5], 20);
  EXPECT_EQ(headerBytes[6], 1);
  EXPECT_EQ(headerBytes[7], 0);
  ChunkedHeader header = ChunkedHeader::parse(headerBytes);
  EXPECT_EQ(header.chunkSize(), kMiB);
  EXPECT_TRUE(header.padded());
  auto headerArray = header.toBytes();
  EXPECT_TRUE(std::equal(headerArray.begin(), headerArray.end(), headerBytes.begin()));
  // Ranged reading: chunk i alone gives the same bytes as that piece of the whole.
  for (int64_t i = 0; i < 3; ++i) {
    size_t begin = 24 + static_cast<size_t>(i) * kStoredChunk;
    bool final = i == 2;
    // Non-final chunks have a fixed stored size, so their offsets follow from the index; the final
    // chunk takes whatever is left. Opening it strips padding and trailer, which leaves 100 bytes
    // here.
    size_t length = final ? stored.size() - begin : kStoredChunk;
    Bytes chunk = openChunk(headerBytes, header, i, ByteView(stored).subspan(begin, length), key, final);
    size_t plainBegin = static_cast<size_t>(i) * kMiB;
    EXPECT_EQ(chunk, Bytes(plain.begin() + plainBegin, plain.begin() + plainBegin + chunk.size()));
    EXPECT_EQ(chunk.size(), final ? 100u : kMiB);
  }
  // sealChunk and openChunk agree with each other for other chunk sizes too.
  ChunkedHeader small(4, false, Bytes(16, 9));
  auto smallBytes = small.toBytes();
  Bytes sealed = sealChunk(smallBytes, small, 7, pattern(16), key, false);
  EXPECT_EQ(sealed.size(), 32u);
  EXPECT_EQ(openChunk(smallBytes, small, 7, sealed, key, false), pattern(16));
  // The index is bound into the authentication, so a chunk opens only at its own position.
  EXPECT_CRYPTO_FAILURE(openChunk(smallBytes, small, 8, sealed, key, false), "chunk failed authentication");
  EXPECT_CRYPTO_FAILURE(openChunk(smallBytes, small, 7, ByteView(sealed).first(31), key, false),
                        "chunk has an impossible length");
  // The final flag is bound in as well. The 16 plaintext bytes are a possible length for a final
  // chunk, so the length check passes and authentication is what rejects it.
  EXPECT_CRYPTO_FAILURE(openChunk(smallBytes, small, 7, sealed, key, true), "chunk failed authentication");
}

TEST(ChunkedFile, ArgumentErrors) {
  EXPECT_ARGUMENT_ERROR(ChunkedHeader(3, true, Bytes(16)), "chunkSizeLog2: must be between 4 and 24");
  // Both arguments are wrong here; the message shows that the chunk size is checked before the
  // prefix.
  EXPECT_ARGUMENT_ERROR(ChunkedHeader(25, true, Bytes(15)), "chunkSizeLog2: must be between 4 and 24");
  EXPECT_ARGUMENT_ERROR(ChunkedHeader(20, true, Bytes(15)), "noncePrefix: must be 16 bytes");
  EXPECT_ARGUMENT_ERROR(checkChunkIndex(-1), "index: must fit in 32 bits");
  // 4294967296 is 2^32, one past the largest index that fits.
  EXPECT_ARGUMENT_ERROR(checkChunkIndex(4294967296), "index: must fit in 32 bits");
  EXPECT_NO_THROW(checkChunkIndex(4294967295));
  EXPECT_NO_THROW(checkAeadLayout());
  ChunkedHeader header(20, true, Bytes(16));
  EXPECT_ARGUMENT_ERROR(sealChunk(header.toBytes(), header, 4294967296, Bytes(1), GuardedKey::random(), true),
                        "index: must fit in 32 bits");
}

TEST(ChunkedFile, HeaderParseFailures) {
  ChunkedHeader header(20, true, Bytes(16, 5));
  auto good = header.toBytes();
  EXPECT_EQ(ChunkedHeader::parse(good), header);
  struct Case {
    size_t at;
    uint8_t value;
    const char* message;
  };
  const Case cases[] = {
      {0, 'z', "not a chunked file"},
      {3, '1', "not a chunked file"},
      {4, 1, "unsupported chunked file version"},
      {5, 3, "chunked file has an unsupported chunk size"},
      {5, 25, "chunked file has an unsupported chunk size"},
      {6, 2, "chunked file header has unknown flags"},
      {7, 1, "chunked file header has unknown flags"},
  };
  for (const Case& c : cases) {
    // A fresh copy per case keeps exactly one byte wrong at a time.
    auto bytes = good;
    bytes[c.at] = c.value;
    EXPECT_CRYPTO_FAILURE(ChunkedHeader::parse(bytes), c.message);
  }
  EXPECT_CRYPTO_FAILURE(ChunkedHeader::parse(ByteView(good).first(23)),
                        "chunked file header has the wrong length");
  Bytes longer(good.begin(), good.end());
  longer.push_back(0);
  EXPECT_CRYPTO_FAILURE(ChunkedHeader::parse(longer), "chunked file header has the wrong length");
  // The stream decryptor reports the header's own failure.
  GuardedKey key = GuardedKey::random();
  Bytes stored = encryptChunked(pattern(10), key);
  stored[4] = 1;
  EXPECT_CRYPTO_FAILURE(decryptChunked(stored, key), "unsupported chunked file version");
}

TEST(ChunkedFile, TamperingAndTruncation) {
  GuardedKey key = GuardedKey::random();
  Bytes plain = pattern(3 * kMiB + 5000);
  Bytes stored = encryptChunked(plain, key);
  // Start of stored chunk i. With this input chunks 0 to 2 are full and chunkAt(3) is the start of
  // the final one.
  auto chunkAt = [](size_t i) { return 24 + i * kStoredChunk; };

  // Cut after any non-final chunk: the last complete chunk is taken as final and fails.
  for (size_t chunks : {1u, 2u, 3u}) {
    Bytes cut(stored.begin(), stored.begin() + static_cast<std::ptrdiff_t>(chunkAt(chunks)));
    EXPECT_CRYPTO_FAILURE(decryptChunked(cut, key), "chunk failed authentication");
  }
  for (size_t length : {0u, 1u, 23u}) {
    Bytes cut(stored.begin(), stored.begin() + static_cast<std::ptrdiff_t>(length));
    EXPECT_CRYPTO_FAILURE(decryptChunked(cut, key), "encrypted stream has no complete header");
  }
  // A final chunk needs at least 20 bytes, 16 for the tag and 4 for the trailer. With up to 19 the
  // stream reports a premature end and does not try to open the chunk.
  for (size_t extra : {0u, 1u, 19u}) {
    Bytes cut(stored.begin(), stored.begin() + static_cast<std::ptrdiff_t>(24 + extra));
    EXPECT_CRYPTO_FAILURE(decryptChunked(cut, key), "encrypted stream ended before its final chunk");
  }
  // Swapped chunks.
  Bytes swapped = stored;
  std::copy(stored.begin() + chunkAt(0), stored.begin() + chunkAt(1), swapped.begin() + chunkAt(1));
  std::copy(stored.begin() + chunkAt(1), stored.begin() + chunkAt(2), swapped.begin() + chunkAt(0));
  EXPECT_CRYPTO_FAILURE(decryptChunked(swapped, key), "chunk failed authentication");
  // A chunk of another file under the same key.
  Bytes otherFile = encryptChunked(pattern(2 * kMiB), key);
  Bytes mixed = stored;
  std::copy(otherFile.begin() + chunkAt(1), otherFile.begin() + chunkAt(2), mixed.begin() + chunkAt(1));
  EXPECT_CRYPTO_FAILURE(decryptChunked(mixed, key), "chunk failed authentication");
  // Header changes that still parse.
  Bytes unpadded = stored;
  // Clearing the padding flag leaves a header that parses, yet the chunks no longer open, so the
  // flag cannot be changed unnoticed.
  unpadded[6] = 0;
  EXPECT_CRYPTO_FAILURE(decryptChunked(unpadded, key), "chunk failed authentication");
  // First, middle and last byte of the nonce prefix.
  for (size_t at : {8u, 15u, 23u}) {
    Bytes prefix = stored;
    prefix[at] ^= 1;
    EXPECT_CRYPTO_FAILURE(decryptChunked(prefix, key), "chunk failed authentication");
  }
  Bytes flipped = stored;
  flipped[chunkAt(3) + 10] ^= 1;
  EXPECT_CRYPTO_FAILURE(decryptChunked(flipped, key), "chunk failed authentication");
  EXPECT_CRYPTO_FAILURE(decryptChunked(stored, GuardedKey::random()), "chunk failed authentication");
  // A key of the wrong length has its own message and is not reported as failed authentication.
  EXPECT_CRYPTO_FAILURE(decryptChunked(stored, GuardedKey::random(16)),
                        "chunk decryption received a malformed key");
  EXPECT_CRYPTO_FAILURE(encryptChunked(plain, GuardedKey::random(16)),
                        "chunk encryption received a malformed key");
}

TEST(ChunkedFile, AuthenticatedChunksComeOutBeforeAFailure) {
  GuardedKey key = GuardedKey::random();
  Bytes plain = pattern(2 * kMiB + 10);
  Bytes stored = encryptChunked(plain, key);
  stored[24 + kStoredChunk + 5] ^= 1;  // damage chunk 1
  Bytes out;
  ChunkedDecryptor dec(key);
  auto append = [&out](ByteView piece) { out.insert(out.end(), piece.begin(), piece.end()); };
  // The whole file goes in with one write: chunk 0 is emitted before chunk 1 throws. Whoever
  // consumes the output must be ready to discard what has already arrived.
  EXPECT_CRYPTO_FAILURE(dec.write(stored, append), "chunk failed authentication");
  EXPECT_EQ(out, Bytes(plain.begin(), plain.begin() + kMiB));
  // After a failure the decryptor refuses to go on, so a partial result cannot be finished as if
  // it were complete.
  EXPECT_THROW(dec.finish(append), std::logic_error);
}

// Final chunks built by hand to reach the trailer checks.
TEST(ChunkedFile, PaddingTrailerChecks) {
  GuardedKey key = GuardedKey::random();
  // Seals the given bytes unchanged as chunk 0 and final, which makes a one-chunk file whose
  // trailer can hold values the encryptor would not write.
  auto storeWithFinal = [&](bool padded, Bytes finalPlain) {
    ChunkedHeader header(20, padded, randomBytes(16));
    auto headerBytes = header.toBytes();
    Bytes out(headerBytes.begin(), headerBytes.end());
    Bytes chunk = sealChunk(headerBytes, header, 0, finalPlain, key, true);
    out.insert(out.end(), chunk.begin(), chunk.end());
    return out;
  };
  // Appends zero padding and then the trailer. The two counts are separate parameters so that they
  // can disagree.
  auto finalPlain = [](Bytes data, size_t padding, uint32_t trailer) {
    data.resize(data.size() + padding, 0);
    Bytes word(4);
    putUint32Le(word.data(), trailer);
    data.insert(data.end(), word.begin(), word.end());
    return data;
  };
  EXPECT_EQ(decryptChunked(storeWithFinal(true, finalPlain(toBytes("abc"), 5, 5)), key), toBytes("abc"));
  EXPECT_EQ(decryptChunked(storeWithFinal(false, finalPlain(toBytes("abc"), 0, 0)), key), toBytes("abc"));
  // The padding bytes themselves are not checked.
  Bytes oddPadding = finalPlain(toBytes("abc"), 2, 2);
  oddPadding[4] = 9;
  EXPECT_EQ(decryptChunked(storeWithFinal(true, oddPadding), key), toBytes("abc"));
  // Only 3 + 5 = 8 bytes precede the trailer, so a claimed padding of 9 would reach back past the
  // start of the chunk.
  EXPECT_CRYPTO_FAILURE(decryptChunked(storeWithFinal(true, finalPlain(toBytes("abc"), 5, 9)), key),
                        "final chunk has an invalid padding trailer");
  // The count matches the padding here, but a header without the padding flag requires a trailer
  // of zero.
  EXPECT_CRYPTO_FAILURE(decryptChunked(storeWithFinal(false, finalPlain(toBytes("abc"), 1, 1)), key),
                        "final chunk has an invalid padding trailer");
  // A final chunk shorter than its trailer, or longer than a chunk plus trailer, cannot exist.
  ChunkedHeader header(4, true, randomBytes(16));
  auto headerBytes = header.toBytes();
  // Three bytes cannot hold the trailer. Twenty would mean 16 data bytes beside it, but 16 bytes
  // fill a non-final chunk, so a final one holds at most 15. sealChunk accepts both lengths, which
  // leaves the refusal to openChunk.
  for (size_t plainLength : {3u, 20u}) {
    Bytes sealed = sealChunk(headerBytes, header, 0, Bytes(plainLength), key, true);
    EXPECT_CRYPTO_FAILURE(openChunk(headerBytes, header, 0, sealed, key, true),
                          "chunk has an impossible length");
  }
  // Fifteen bytes are fewer than the tag alone.
  EXPECT_CRYPTO_FAILURE(openChunk(headerBytes, header, 0, Bytes(15), key, false),
                        "chunk has an impossible length");
}

TEST(ChunkedFile, MemoryStaysBoundedByOneChunk) {
  GuardedKey key = GuardedKey::random();
  Bytes piece = pattern(300000);
  ChunkedEncryptor enc(key);
  ChunkedDecryptor dec(key);
  size_t peak = 0;
  // Runs inside the encryptor's own write or finish, so the peak is sampled while both sides are
  // in the middle of their work.
  Emit toDecryptor = [&](ByteView stored) {
    dec.write(stored, [](ByteView) {});
    peak = std::max(peak, enc.bufferedCapacity() + dec.bufferedCapacity());
  };
  for (int i = 0; i < 40; ++i)
    enc.write(piece, toDecryptor);
  enc.finish(toDecryptor);
  dec.finish([](ByteView) {});
  // 40 pieces of 300000 bytes make 12000000 bytes, about 11.4 MiB. Buffers that grew with the file
  // would pass this limit.
  EXPECT_LE(peak, 4 * kMiB + 64);
}

TEST(ChunkedFile, ASmallFileHoldsBuffersOfItsOwnSize) {
  // Uploads of many small files would otherwise touch two fresh chunk-sized buffers per file.
  GuardedKey key = GuardedKey::random();
  Bytes plain = pattern(100000);
  ChunkedEncryptor enc(key);
  Bytes stored;
  Emit collect = [&](ByteView piece) { stored.insert(stored.end(), piece.begin(), piece.end()); };
  for (size_t at = 0; at < plain.size(); at += 65536)
    enc.write(ByteView(plain).subspan(at, std::min<size_t>(65536, plain.size() - at)), collect);
  enc.finish(collect);
  // The padded final chunk has 131072 bytes, or 131088 once sealed. The limit has room for both,
  // yet stays far below one 1 MiB buffer.
  EXPECT_LE(enc.bufferedCapacity(), 300000u);
  EXPECT_EQ(decryptChunked(stored, key), plain);
}

}  // namespace
}  // namespace ombrel::crypto
