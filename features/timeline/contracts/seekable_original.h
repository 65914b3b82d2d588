#pragma once

// Random access to an original's plain bytes, for the viewer's video range server. Plain C++: the library
// side implements it on worker threads, and its calls block.

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "core_base/src/bytes.h"

namespace ombrel {

// A run of plain bytes: a view into a decrypted piece that the block keeps alive, so it stays valid after
// the reader dropped that piece or was closed.
struct OriginalBlock {
  std::shared_ptr<const Bytes> piece;
  size_t offset = 0;
  size_t length = 0;
  ByteView view() const { return ByteView(piece->data() + offset, length); }
};

// The blocks of one read, in order; next() blocks until the next block is there and gives none at the end.
// Failures are thrown.
class OriginalBlocks {
 public:
  virtual ~OriginalBlocks() = default;
  virtual std::optional<OriginalBlock> next() = 0;
};

// A read of a closed reader.
class ReaderClosed : public std::logic_error {
 public:
  ReaderClosed() : std::logic_error("closed") {}
};

class SeekableOriginal {
 public:
  virtual ~SeekableOriginal() = default;
  virtual int64_t length() const = 0;
  virtual std::string mime() const = 0;
  // The plain bytes from `start` (inclusive) to `end` (exclusive); the caller keeps 0 <= start <= end <=
  // length().
  virtual std::unique_ptr<OriginalBlocks> read(int64_t start, int64_t end) = 0;
  // Final: later reads fail with ReaderClosed.
  virtual void close() = 0;
};

}  // namespace ombrel
