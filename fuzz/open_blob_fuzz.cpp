/*
 * Opens arbitrary bytes as a sealed blob: either a CryptoFailure, or a plain text exactly
 * kSealedBlobMinLength bytes shorter than the input.
 */
#include <cstdlib>

#include "core_crypto/src/crypto_failure.h"
#include "core_crypto/src/sealed_blob.h"
#include "fuzz/fuzz_key.h"

using namespace ombrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    Bytes plain = crypto::openBlob(ByteView(data, size), fuzz::fuzzKey(), "fuzz");
    if (plain.size() + crypto::kSealedBlobMinLength != size) std::abort();
  } catch (const crypto::CryptoFailure&) {
  }
  return 0;
}
