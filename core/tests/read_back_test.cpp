/*
 * Checks readBack against data encrypted in the test itself. A Sample holds random plain bytes and
 * their encrypted form, and hands the latter out through an EncryptedReader. The digest from
 * readBack is compared with a hash taken straight from the plain bytes. The failure cases use a
 * wrong key, a callback that throws and stored bytes cut short.
 */
#include "core/read_back/read_back.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <set>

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
    // Two hex digits for each of the 32 bytes, plus the terminating NUL.
    char text[65];
    sodium_bin2hex(text, sizeof text, digest, 32);
    return text;
  }
  // The stored bytes, at most `size` of them a read, as a store that delivers them in pieces gives them.
  EncryptedReader reader(size_t size) const {
    // Shared, so that copies of the reader go on from one position. The reader also holds this, so
    // the Sample must outlive it.
    auto offset = std::make_shared<size_t>(0);
    return [this, size, offset](std::span<uint8_t> out) -> size_t {
      // At the end of the stored bytes the last term is 0, and the 0 returned tells readBack that
      // nothing is left.
      size_t n = std::min({size, out.size(), stored.size() - *offset});
      std::copy_n(stored.begin() + static_cast<std::ptrdiff_t>(*offset), n, out.begin());
      *offset += n;
      return n;
    };
  }
};

TEST(ReadBack, ReadsIntoTheSameFewBuffersWhateverTheLength) {
  Sample sample(20'000'000);
  std::set<const uint8_t*> buffers;
  auto inner = sample.reader(kReadBackPiece);
  auto noting = [&](std::span<uint8_t> out) {
    // A set keeps each address once, so its size is the number of different buffers, not of reads.
    buffers.insert(out.data());
    return inner(out);
  };
  EXPECT_EQ(readBack(noting, sample.key, 2), (ReadBackDigest{sample.hash(), 20'000'000}));
  EXPECT_LE(buffers.size(), static_cast<size_t>(kReadBackWindow) / kReadBackPiece);
}

TEST(ReadBack, HashesThePlainBytesWhateverTheChunking) {
  Sample sample(3'000'000);
  // 6,000,000 is twice the plain length, so there the span that readBack offers sets the size of a
  // read.
  for (size_t size : {size_t{1000}, size_t{65'536}, size_t{6'000'000}}) {
    std::vector<int64_t> totals;
    auto digest = readBack(sample.reader(size), sample.key, 2, nullptr,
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
  auto counting = [&, inner = big.reader(100'000)](std::span<uint8_t> out) {
    ++pulled;
    return inner(out);
  };
  EXPECT_THROW(readBack(counting, wrong, 2), crypto::CryptoFailure);
  // The first 1 MiB chunk fails; the caller is at most the window ahead and then stops reading.
  EXPECT_LE(pulled, (1'048'576 + kReadBackWindow) / 100'000 + 3);

  Sample sample(500'000);

  int calls = 0;
  auto stopOnThird = [&] {
    if (++calls == 3) throw std::runtime_error("stopped");
  };
  try {
    readBack(sample.reader(10'000), sample.key, 2, stopOnThird);
    FAIL();
  } catch (const std::runtime_error& error) {
    // The text is compared as well, since another failure could also derive from
    // std::runtime_error.
    EXPECT_STREQ(error.what(), "stopped");
  }
  // The reader ends normally, only 100 bytes early, so the loss has to be noticed by the
  // decryption.
  Bytes cut(sample.stored.begin(), sample.stored.end() - 100);
  size_t given = 0;
  auto shortened = [&](std::span<uint8_t> out) -> size_t {
    if (given >= cut.size()) return 0;
    const size_t n = std::min(out.size(), cut.size() - given);
    std::copy_n(cut.begin() + static_cast<std::ptrdiff_t>(given), n, out.begin());
    given += n;
    return n;
  };
  EXPECT_THROW(readBack(shortened, sample.key, 2), crypto::CryptoFailure);
}

}  // namespace
}  // namespace ombrel
