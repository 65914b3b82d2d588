/*
 * Tests decryption of files stored as a libsodium secretstream: a 24-byte header, then messages of
 * 1 MiB of plain text, each 17 bytes longer when stored, the last one marked final. Only the
 * decryptor is under test, so helpers here write the streams, including malformed ones. The same
 * data goes through StreamCrypto::decrypt() in one call and through StreamDecryptor in pieces,
 * where write() is called repeatedly and finish() once at the end. The failure tests tell apart a
 * missing header, a cut stream, surplus data and altered bytes.
 */
#include <gtest/gtest.h>
#include <sodium.h>

#include "core_crypto/src/sodium.h"
#include "core_crypto/src/stream_crypto.h"
#include "core_crypto/tests/test_support.h"

namespace ombrel::crypto {
namespace {

constexpr size_t kMessageSize = 1048576;

Bytes streamPattern(size_t length) {
  Bytes out(length);
  for (size_t i = 0; i < length; ++i)
    out[i] = static_cast<uint8_t>(i * 7 + i / 509);
  return out;
}

// Writes the older format the way its writer did: a header, then one message per MiB, the last one final.
// `tags` overrides the tag of each message when given.
Bytes writeStream(const GuardedKey& key, const std::vector<Bytes>& messages, std::vector<uint8_t> tags = {}) {
  Bytes raw = key.extractBytes();
  WipeOnExit wipeRaw(raw);
  crypto_secretstream_xchacha20poly1305_state state;
  Bytes out(crypto_secretstream_xchacha20poly1305_HEADERBYTES);
  crypto_secretstream_xchacha20poly1305_init_push(&state, out.data(), raw.data());
  for (size_t i = 0; i < messages.size(); ++i) {
    // A given tag wins; otherwise the last message gets the final tag and the others the ordinary
    // one. With no messages at all only the 24-byte header is written.
    uint8_t tag = i < tags.size()            ? tags[i]
                  : i + 1 == messages.size() ? crypto_secretstream_xchacha20poly1305_TAG_FINAL
                                             : crypto_secretstream_xchacha20poly1305_TAG_MESSAGE;
    Bytes cipher(messages[i].size() + crypto_secretstream_xchacha20poly1305_ABYTES);
    crypto_secretstream_xchacha20poly1305_push(&state, cipher.data(), nullptr, messages[i].data(),
                                               messages[i].size(), nullptr, 0, tag);
    out.insert(out.end(), cipher.begin(), cipher.end());
  }
  return out;
}

std::vector<Bytes> split(const Bytes& plain) {
  std::vector<Bytes> messages;
  size_t at = 0;
  // Takes full messages while they last, then adds the rest as the final one: 1048577 bytes give
  // 1048576 and 1. An exact multiple of 1 MiB ends in an additional empty message, and so does
  // empty input, which becomes a single empty one.
  while (plain.size() - at >= kMessageSize) {
    messages.emplace_back(plain.begin() + at, plain.begin() + at + kMessageSize);
    at += kMessageSize;
  }
  messages.emplace_back(plain.begin() + at, plain.end());
  return messages;
}

Bytes decryptInPieces(const Bytes& stored, const GuardedKey& key, size_t pieceSize) {
  Bytes out;
  auto append = [&out](ByteView piece) { out.insert(out.end(), piece.begin(), piece.end()); };
  StreamDecryptor dec(key);
  for (size_t at = 0; at < stored.size(); at += pieceSize)
    dec.write(ByteView(stored).subspan(at, std::min(pieceSize, stored.size() - at)), append);
  // A last message shorter than a full one cannot be recognised until the input ends, so finish()
  // may still deliver plain text and needs the sink too.
  dec.finish(append);
  return out;
}

TEST(StreamCrypto, DecryptsWhateverThePieceSizes) {
  GuardedKey key = GuardedKey::random();
  EXPECT_NO_THROW(checkSecretStreamLayout());
  // Empty, tiny, one byte either side of a full message, and two full messages with a remainder.
  for (size_t length : {size_t{0}, size_t{5}, kMessageSize - 1, kMessageSize + 1, 2 * kMessageSize + 333}) {
    Bytes plain = streamPattern(length);
    Bytes stored = writeStream(key, split(plain));
    EXPECT_EQ(StreamCrypto::decrypt(stored, key), plain) << length;
    // 1000 falls at shifting places within messages. kMessageSize + 17 is one stored message, but
    // the header moves each boundary 24 bytes away from the message ends. Pieces of 7 split even
    // the header.
    for (size_t pieceSize : {size_t{1000}, kMessageSize + 17, size_t{7}}) {
      if (pieceSize == 7 && length > kMessageSize) continue;  // keep the byte-by-byte runs small
      EXPECT_EQ(decryptInPieces(stored, key, pieceSize), plain) << length << " in " << pieceSize;
    }
  }
}

TEST(StreamCrypto, EndsAndLengths) {
  GuardedKey key = GuardedKey::random();
  EXPECT_CRYPTO_FAILURE(StreamCrypto::decrypt(Bytes{}, key), "encrypted stream has no complete header");
  Bytes lone = writeStream(key, {});
  ASSERT_EQ(lone.size(), 24u);
  EXPECT_CRYPTO_FAILURE(StreamCrypto::decrypt(Bytes(lone.begin(), lone.begin() + 23), key),
                        "encrypted stream has no complete header");
  EXPECT_CRYPTO_FAILURE(StreamCrypto::decrypt(lone, key), "encrypted stream ended before its final chunk");
  Bytes partial = lone;
  // 24 header bytes and 10 more, fewer than the 17 that even an empty message takes up.
  partial.resize(34, 1);
  EXPECT_CRYPTO_FAILURE(StreamCrypto::decrypt(partial, key), "encrypted stream ends in a partial chunk");
  Bytes emptyFinal = writeStream(key, {Bytes{}});
  // 24 for the header and 17 for a message without content.
  EXPECT_EQ(emptyFinal.size(), 41u);
  EXPECT_TRUE(StreamCrypto::decrypt(emptyFinal, key).empty());

  // Two full messages, the second final: 2 MiB; one byte more is data after the final message.
  Bytes plain = streamPattern(2 * kMessageSize);
  // Written out by hand because split() would add an empty third message here.
  Bytes twoFull = writeStream(key, {Bytes(plain.begin(), plain.begin() + kMessageSize),
                                    Bytes(plain.begin() + kMessageSize, plain.end())});
  EXPECT_EQ(StreamCrypto::decrypt(twoFull, key), plain);
  Bytes extra = twoFull;
  extra.push_back(0);
  EXPECT_CRYPTO_FAILURE(StreamCrypto::decrypt(extra, key), "data after the final chunk");
  // Pieces of 1 MiB make the surplus byte arrive in a later write() than most of the final
  // message, and the error must be the same.
  EXPECT_CRYPTO_FAILURE(decryptInPieces(extra, key, kMessageSize), "data after the final chunk");
  // An empty final message after the full ones is one message too many for a full final one.
  Bytes finalTooEarly = writeStream(
      key, {streamPattern(kMessageSize), Bytes{}},
      {crypto_secretstream_xchacha20poly1305_TAG_FINAL, crypto_secretstream_xchacha20poly1305_TAG_FINAL});
  EXPECT_CRYPTO_FAILURE(StreamCrypto::decrypt(finalTooEarly, key), "data after the final chunk");

  Bytes noFinal = writeStream(key, {streamPattern(10)}, {crypto_secretstream_xchacha20poly1305_TAG_MESSAGE});
  EXPECT_CRYPTO_FAILURE(StreamCrypto::decrypt(noFinal, key), "encrypted stream ended before its final chunk");
  Bytes cutAfterFull = writeStream(key, split(streamPattern(kMessageSize + 50)));
  // Cuts exactly at the end of the first message, 24 + 1048576 + 17 bytes. What remains
  // authenticates in full, so only the missing final tag reveals that the stream was shortened.
  cutAfterFull.resize(24 + kMessageSize + 17);
  EXPECT_CRYPTO_FAILURE(StreamCrypto::decrypt(cutAfterFull, key),
                        "encrypted stream ended before its final chunk");
}

TEST(StreamCrypto, AuthenticationFailures) {
  GuardedKey key = GuardedKey::random();
  Bytes stored = writeStream(key, split(streamPattern(kMessageSize + 100)));
  // The first and last header byte, the first byte of the first message, one near that message's
  // end, and the very last byte of the stream.
  for (size_t at : {size_t{0}, size_t{23}, size_t{24}, size_t{24 + kMessageSize}, stored.size() - 1}) {
    Bytes altered = stored;
    altered[at] ^= 4;
    EXPECT_CRYPTO_FAILURE(StreamCrypto::decrypt(altered, key), "stream decryption failed");
  }
  EXPECT_CRYPTO_FAILURE(StreamCrypto::decrypt(stored, GuardedKey::random()), "stream decryption failed");
  // Reordered messages of one stream.
  Bytes messages =
      writeStream(key, {streamPattern(kMessageSize), streamPattern(kMessageSize), streamPattern(3)});
  Bytes swapped = messages;
  // Bounds of the first stored message. The second has the same length, so the two change places
  // exactly while the header and the final message stay where they were. Each message is genuine,
  // but a secretstream authenticates them in order, so the exchange is detected.
  size_t a = 24, b = 24 + kMessageSize + 17;
  std::copy(messages.begin() + a, messages.begin() + b, swapped.begin() + b);
  std::copy(messages.begin() + b, messages.begin() + b + (b - a), swapped.begin() + a);
  EXPECT_CRYPTO_FAILURE(StreamCrypto::decrypt(swapped, key), "stream decryption failed");
}

}  // namespace
}  // namespace ombrel::crypto
