#include <cstdlib>

#include "core_crypto/src/crypto_failure.h"
#include "core_crypto/src/key_bundle.h"

using namespace ombrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    crypto::KeyBundleV1 bundle = crypto::KeyBundleV1::parse(ByteView(data, size));
    // What the reader accepts, the writer writes back to bytes that read as the same record.
    Bytes written = bundle.toBytes();
    if (!(crypto::KeyBundleV1::parse(written) == bundle)) std::abort();
  } catch (const crypto::CryptoFailure&) {
  }
  return 0;
}
