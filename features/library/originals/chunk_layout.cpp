/*
 * Maps plain chunks to byte positions in the stored object. chunkRanges takes the chunk count from
 * chunkedLayoutLength, which also rejects impossible lengths, and then cuts the object into
 * gapless runs using chunkOffset.
 */
#include "features/library/originals/chunk_layout.h"

#include <algorithm>

#include "core_crypto/src/chunked_file.h"
#include "core_crypto/src/crypto_failure.h"

namespace ombrel::library {

int64_t chunkedLayoutLength(ByteView headerBytes, int64_t storedLength) {
  auto header = crypto::ChunkedHeader::parse(headerBytes);
  const int64_t size = int64_t{1} << header.chunkSizeLog2();
  if (storedLength - 24 < 20) throw crypto::CryptoFailure("chunked file is too short");
  // The 44 is the 24 bytes before chunk 0 plus the 20-byte minimum of the final chunk. With
  // 65,536-byte chunks, 65,596 stored bytes give full 1, last 20 and a count of 2; one byte less
  // gives full 0 and last 65,571, which is rejected.
  const int64_t full = (storedLength - 44) / (size + 16);
  const int64_t last = storedLength - 24 - full * (size + 16);
  if (last > size + 19) throw crypto::CryptoFailure("chunked file length does not fit any layout");
  return full + 1;
}

int64_t chunkOffset(int chunkSizeLog2, int64_t index) {
  return 24 + index * ((int64_t{1} << chunkSizeLog2) + 16);
}

std::vector<ChunkRange> chunkRanges(ByteView headerBytes, int64_t storedLength) {
  const int64_t count = chunkedLayoutLength(headerBytes, storedLength);
  const int log2 = crypto::ChunkedHeader::parse(headerBytes).chunkSizeLog2();
  // Chunks larger than the range size shift to 0, so the floor of 1 keeps the loop advancing.
  const int64_t perRange = std::max<int64_t>(1, kRangePlainBytes >> log2);
  std::vector<ChunkRange> ranges;
  for (int64_t first = 0; first < count;) {
    const int64_t last = std::min(first + perRange, count) - 1;
    ranges.push_back({first, last, chunkOffset(log2, first),
                      last == count - 1 ? storedLength : chunkOffset(log2, last + 1)});
    first = last + 1;
  }
  return ranges;
}

}  // namespace ombrel::library
