#include <cstdlib>

#include "core_crypto/src/crypto_failure.h"
#include "core_crypto/src/stream_crypto.h"
#include "fuzz/fuzz_key.h"

using namespace ombrel;

// The first byte picks the piece size the stored bytes arrive in; the rest is the stored object.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t pieceSize = size_t{data[0]} * 5 + 1;
  ByteView stored(data + 1, size - 1);
  Bytes out;
  auto append = [&out](ByteView piece) { out.insert(out.end(), piece.begin(), piece.end()); };
  try {
    crypto::StreamDecryptor decryptor(fuzz::fuzzKey());
    for (size_t at = 0; at < stored.size(); at += pieceSize)
      decryptor.write(stored.subspan(at, std::min(pieceSize, stored.size() - at)), append);
    decryptor.finish(append);
    if (out.size() + 24 + 17 > stored.size()) std::abort();
  } catch (const crypto::CryptoFailure&) {
  }
  return 0;
}
