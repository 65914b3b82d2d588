/*
 * Converts between entropy bytes and BIP39 word lists. Both directions work on one bit string, the
 * entropy followed by the first bits of its SHA-256 digest, cut into 11-bit word indexes with the
 * highest bit first. Working buffers that reveal the entropy are wiped on every exit.
 */
#include "core_crypto/src/bip39.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <stdexcept>

#include "core_crypto/src/sodium.h"

namespace ombrel::crypto {

namespace {

const char* const kEnglish[] = {
#include "bip39_english.inc"
};
// An 11-bit index reaches 2047, so a shorter list would be read past its end.
static_assert(sizeof(kEnglish) / sizeof(kEnglish[0]) == 2048);

std::array<uint8_t, crypto_hash_sha256_BYTES> sha256(ByteView bytes) {
  std::array<uint8_t, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), bytes.data(), bytes.size());
  return digest;
}

// Bit 0 is the top bit of byte 0; bit 9 is in byte 1, shifted down by 6.
bool bitAt(ByteView bytes, size_t bit) {
  return (bytes[bit / 8] >> (7 - bit % 8)) & 1;
}

}  // namespace

const std::vector<std::string_view>& bip39Words() {
  static const std::vector<std::string_view> words(std::begin(kEnglish), std::end(kEnglish));
  return words;
}

std::string bip39EntropyToMnemonic(ByteView entropy) {
  ensureSodium();
  if (entropy.size() < 16 || entropy.size() > 32 || entropy.size() % 4 != 0)
    throw std::invalid_argument("entropy must be 16 to 32 bytes, a multiple of 4");
  auto digest = sha256(entropy);
  WipeOnExit wipeDigest(digest.data(), digest.size());
  // Entropy followed by its checksum bits (one per 32 bits of entropy), 11 bits per word.
  Bytes bits(entropy.size() + 1);
  WipeOnExit wipeBits(bits);
  std::copy(entropy.begin(), entropy.end(), bits.begin());
  // The whole digest byte is added, but the word count limits how much is used: 4 bits for 16
  // bytes, all 8 for 32.
  bits.back() = digest[0];
  // For 16 bytes this is (128 + 4) / 11 = 12 words, for 32 bytes (256 + 8) / 11 = 24.
  size_t wordCount = (entropy.size() * 8 + entropy.size() / 4) / 11;
  const auto& words = bip39Words();
  std::string out;
  out.reserve(wordCount * 9);
  for (size_t w = 0; w < wordCount; ++w) {
    size_t index = 0;
    for (size_t b = 0; b < 11; ++b)
      index = index << 1 | static_cast<size_t>(bitAt(bits, w * 11 + b));
    if (w > 0) out.push_back(' ');
    out.append(words[index]);
  }
  return out;
}

Bytes bip39MnemonicToEntropy(std::string_view mnemonic, Bip39Error* error) {
  ensureSodium();
  std::vector<std::string_view> parts;
  size_t start = 0;
  // With <= a trailing space yields an empty last part, and so does an empty mnemonic. Twelve
  // words with one doubled space make 13 parts and fail the count check.
  while (start <= mnemonic.size()) {
    size_t end = mnemonic.find(' ', start);
    if (end == std::string_view::npos) end = mnemonic.size();
    parts.push_back(mnemonic.substr(start, end - start));
    start = end + 1;
  }
  if (parts.size() < 12 || parts.size() > 24 || parts.size() % 3 != 0) {
    *error = Bip39Error::badWordCount;
    return {};
  }
  const auto& words = bip39Words();
  size_t totalBits = parts.size() * 11;
  // Each 33 bits hold 32 of entropy and 1 of checksum: 12 words are 132 bits, 4 of them checksum,
  // leaving 16 bytes.
  size_t checksumBits = totalBits / 33;
  size_t entropyBytes = (totalBits - checksumBits) / 8;
  Bytes bits((totalBits + 7) / 8, 0);
  WipeOnExit wipeBits(bits);
  for (size_t w = 0; w < parts.size(); ++w) {
    // The binary search relies on the list being sorted.
    auto found = std::lower_bound(words.begin(), words.end(), parts[w]);
    if (found == words.end() || *found != parts[w]) {
      *error = Bip39Error::unknownWord;
      return {};
    }
    size_t index = static_cast<size_t>(found - words.begin());
    for (size_t b = 0; b < 11; ++b) {
      size_t bit = w * 11 + b;
      if ((index >> (10 - b)) & 1) bits[bit / 8] = static_cast<uint8_t>(bits[bit / 8] | (0x80 >> (bit % 8)));
    }
  }
  Bytes entropy(bits.begin(), bits.begin() + static_cast<std::ptrdiff_t>(entropyBytes));
  auto digest = sha256(entropy);
  WipeOnExit wipeDigest(digest.data(), digest.size());
  for (size_t b = 0; b < checksumBits; ++b) {
    if (bitAt(digest, b) != bitAt(bits, entropyBytes * 8 + b)) {
      wipe(entropy);
      *error = Bip39Error::badChecksum;
      return {};
    }
  }
  return entropy;
}

}  // namespace ombrel::crypto
