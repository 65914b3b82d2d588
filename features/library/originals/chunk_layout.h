#pragma once

#include <cstdint>
#include <vector>

#include "core_base/src/bytes.h"

namespace ombrel::library {

// Plain bytes one ranged read covers.
inline constexpr int64_t kRangePlainBytes = 8'388'608;

// A run of whole chunks read with one ranged read; `endByte` is one past its last stored byte (the stored
// length for the run holding the final chunk).
struct ChunkRange {
  int64_t firstChunk = 0;
  int64_t lastChunk = 0;
  int64_t startByte = 0;
  int64_t endByte = 0;
  bool operator==(const ChunkRange&) const = default;
};

// How many chunks a stored chunked object of `storedLength` bytes holds. CryptoFailure: "chunked file is
// too short", "chunked file length does not fit any layout", or the header's own failures.
int64_t chunkedLayoutLength(ByteView headerBytes, int64_t storedLength);
// Where chunk `index` starts in the stored object.
int64_t chunkOffset(int chunkSizeLog2, int64_t index);
std::vector<ChunkRange> chunkRanges(ByteView headerBytes, int64_t storedLength);

}  // namespace ombrel::library
