#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core_base/src/bytes.h"

namespace ombrel::crypto {

// The standard English BIP39 word list (2048 words, sorted).
const std::vector<std::string_view>& bip39Words();

// Mnemonic of 16 to 32 bytes of entropy (a multiple of 4) with its checksum: words joined by single spaces.
// Throws std::invalid_argument for another entropy length.
std::string bip39EntropyToMnemonic(ByteView entropy);

enum class Bip39Error { badWordCount, unknownWord, badChecksum };

// Entropy of a mnemonic of lower-case words separated by single spaces. On failure `error` is set and the
// result is empty. The caller wipes the returned bytes.
Bytes bip39MnemonicToEntropy(std::string_view mnemonic, Bip39Error* error);

}  // namespace ombrel::crypto
