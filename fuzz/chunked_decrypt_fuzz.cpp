#include <cstdlib>

#include "core_crypto/src/chunked_file.h"
#include "core_crypto/src/crypto_failure.h"
#include "fuzz/fuzz_key.h"

using namespace ombrel;

// The first byte picks the piece size the stored bytes arrive in; the rest is the stored object.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t pieceSize = size_t{data[0]} * 7 + 1;
  ByteView stored(data + 1, size - 1);
  Bytes out;
  auto append = [&out](ByteView piece) { out.insert(out.end(), piece.begin(), piece.end()); };
  try {
    crypto::ChunkedDecryptor decryptor(fuzz::fuzzKey());
    for (size_t at = 0; at < stored.size(); at += pieceSize)
      decryptor.write(stored.subspan(at, std::min(pieceSize, stored.size() - at)), append);
    decryptor.finish(append);
    // Plain text never outgrows what was stored.
    if (out.size() + 44 > stored.size()) std::abort();
  } catch (const crypto::CryptoFailure&) {
  }
  // Ranged reading of the first chunk goes through the same checks.
  if (stored.size() >= crypto::kChunkedHeaderLength) {
    try {
      ByteView headerBytes = stored.first(crypto::kChunkedHeaderLength);
      crypto::ChunkedHeader header = crypto::ChunkedHeader::parse(headerBytes);
      ByteView rest = stored.subspan(crypto::kChunkedHeaderLength);
      crypto::openChunk(headerBytes, header, 0, rest, fuzz::fuzzKey(), (data[0] & 1) != 0);
    } catch (const crypto::CryptoFailure&) {
    }
  }
  return 0;
}
