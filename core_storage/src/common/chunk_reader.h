#pragma once

#include <memory>

#include "core_storage/src/common/object_store.h"

namespace ombrel::storage {

// Cuts a byte stream into blocks of exact size, holding at most one received chunk. Used by one
// task at a time.
class ChunkReader {
 public:
  explicit ChunkReader(std::unique_ptr<ByteStream> source) : source_(std::move(source)) {}

  bool hasMore();
  // Exactly n bytes, or fewer only when the stream ended.
  Bytes read(size_t n);
  void cancel();

 private:
  bool pull();

  std::unique_ptr<ByteStream> source_;
  std::optional<Bytes> current_;
  size_t offset_ = 0;
  bool done_ = false;
};

}  // namespace ombrel::storage
