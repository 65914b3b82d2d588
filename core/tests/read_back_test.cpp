#include "core/read_back/read_back.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include "core_crypto/src/chunked_file.h"
#include "core_crypto/src/crypto_failure.h"

namespace ombrel {
namespace {

struct Sample {
  Bytes plain;
  Bytes stored;
  crypto::GuardedKey key = crypto::GuardedKey::random();
  explicit Sample(size_t size) : plain(size) {
    randombytes_buf(plain.data(), plain.size());
    crypto::ChunkedEncryptor encryptor(key);
    auto collect = [&](ByteView piece) { stored.insert(stored.end(), piece.begin(), piece.end()); };
    encryptor.write(plain, collect);
    encryptor.finish(collect);
  }
  std::string hash() const {
    uint8_t digest[32];
    crypto_generichash(digest, 32, plain.data(), plain.size(), nullptr, 0);
    char text[65];
    sodium_bin2hex(text, sizeof text, digest, 32);
    return text;
  }
  // The stored bytes in chunks of `size`.
  EncryptedChunks chunks(size_t size) const {
    auto offset = std::make_shared<size_t>(0);
    return [this, size, offset]() -> std::optional<Bytes> {
      if (*offset >= stored.size()) return std::nullopt;
      size_t n = std::min(size, stored.size() - *offset);
      Bytes chunk(stored.begin() + static_cast<std::ptrdiff_t>(*offset),
                  stored.begin() + static_cast<std::ptrdiff_t>(*offset + n));
      *offset += n;
      return chunk;
    };
  }
};

TEST(ReadBack, HashesThePlainBytesWhateverTheChunking) {
  Sample sample(3'000'000);
  for (size_t size : {size_t{1000}, size_t{65'536}, size_t{6'000'000}}) {
    std::vector<int64_t> totals;
    auto digest = readBack(sample.chunks(size), sample.key, 2, nullptr,
                           [&](int64_t total) { totals.push_back(total); });
    EXPECT_EQ(digest, (ReadBackDigest{sample.hash(), 3'000'000})) << size;
    ASSERT_FALSE(totals.empty());
    EXPECT_TRUE(std::is_sorted(totals.begin(), totals.end()));
    EXPECT_EQ(totals.back(), 3'000'000);
  }
}

TEST(ReadBack, FailsWithTheDecryptionErrorOrTheCallersOwn) {
  Sample big(12'000'000);
  auto wrong = crypto::GuardedKey::random();
  int pulled = 0;
  auto counting = [&, inner = big.chunks(100'000)]() {
    ++pulled;
    return inner();
  };
  EXPECT_THROW(readBack(counting, wrong, 2), crypto::CryptoFailure);
  // The first 1 MiB chunk fails; the caller is at most the 4 MiB window ahead and then stops reading.
  EXPECT_LT(pulled, 100);

  Sample sample(500'000);

  int calls = 0;
  auto stopOnThird = [&] {
    if (++calls == 3) throw std::runtime_error("stopped");
  };
  try {
    readBack(sample.chunks(10'000), sample.key, 2, stopOnThird);
    FAIL();
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "stopped");
  }
  Bytes cut(sample.stored.begin(), sample.stored.end() - 100);
  bool given = false;
  auto once = [&]() -> std::optional<Bytes> {
    if (given) return std::nullopt;
    given = true;
    return cut;
  };
  EXPECT_THROW(readBack(once, sample.key, 2), crypto::CryptoFailure);
}

}  // namespace
}  // namespace ombrel
