/*
 * Converts entropy bytes to BIP39 word lists and back against fixed vectors, then checks how bad
 * input is reported. A failed decode returns empty bytes and puts the reason in the caller's error
 * variable, while the encoder throws on an entropy length it cannot use.
 */
#include <gtest/gtest.h>

#include "core_crypto/src/bip39.h"

namespace ombrel::crypto {
namespace {

// Published BIP39 vectors for 256-bit entropy.
TEST(Bip39, KnownVectors) {
  struct Case {
    const char* entropyHex;
    const char* mnemonic;
  };
  // A word carries 11 bits and the checksum adds one bit per 32 bits of entropy. 32 bytes give 256
  // + 8 = 264 bits, so 24 words; the 16-byte case gives 128 + 4 = 132 bits, so 12 words. The last
  // word holds the checksum bits, which is why it breaks the repetition.
  const Case cases[] = {
      {"0000000000000000000000000000000000000000000000000000000000000000",
       "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
       "abandon "
       "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon art"},
      {"7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f",
       "legal winner thank year wave sausage worth useful legal winner thank year wave sausage worth useful "
       "legal "
       "winner thank year wave sausage worth title"},
      {"ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
       "zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo vote"},
      {"68a79eaca2324873eacc50cb9c6eca8cc68ea5d936f98787c60c7ebc74e6ce7c",
       "hamster diagram private dutch cause delay private meat slide toddler razor book happy fancy gospel "
       "tennis "
       "maple dilemma loan word shrug inflict delay length"},
      {"00000000000000000000000000000000",
       "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about"},
  };
  for (const Case& c : cases) {
    Bytes entropy = *fromHex(c.entropyHex);
    EXPECT_EQ(bip39EntropyToMnemonic(entropy), c.mnemonic);
    Bip39Error error{};
    EXPECT_EQ(bip39MnemonicToEntropy(c.mnemonic, &error), entropy);
  }
}

TEST(Bip39, DecodeErrors) {
  // One variable serves three decodes. The expected reasons all differ, so a value left by an
  // earlier call cannot satisfy a later check.
  Bip39Error error{};
  // The word count and the words are valid here, which leaves the checksum as the reason to fail.
  EXPECT_TRUE(
      bip39MnemonicToEntropy("zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo "
                             "zoo zoo zoo zoo zoo",
                             &error)
          .empty());
  EXPECT_EQ(error, Bip39Error::badChecksum);
  EXPECT_TRUE(
      bip39MnemonicToEntropy("abandon abandon abandon abandon abandon abandon abandon abandon abandon "
                             "abandon abandon zzz",
                             &error)
          .empty());
  EXPECT_EQ(error, Bip39Error::unknownWord);
  EXPECT_TRUE(bip39MnemonicToEntropy("abandon about", &error).empty());
  EXPECT_EQ(error, Bip39Error::badWordCount);
  EXPECT_EQ(bip39Words().size(), 2048u);
  EXPECT_THROW(bip39EntropyToMnemonic(Bytes(33)), std::invalid_argument);
}

}  // namespace
}  // namespace ombrel::crypto
