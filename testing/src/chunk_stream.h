#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "core_storage/src/common/object_store.h"

namespace ombrel::testing {

// A body stream that hands out fixed chunks in order and, when given a flag, notes that it was
// cancelled.
class ChunkStream final : public storage::ByteStream {
 public:
  explicit ChunkStream(std::vector<Bytes> chunks, bool* cancelled = nullptr)
      : chunks_(std::move(chunks)), cancelled_(cancelled) {}
  std::optional<Bytes> next() override {
    if (index_ >= chunks_.size()) return std::nullopt;
    return chunks_[index_++];
  }
  void cancel() override {
    if (cancelled_) *cancelled_ = true;
  }

 private:
  std::vector<Bytes> chunks_;
  size_t index_ = 0;
  bool* cancelled_;
};

}  // namespace ombrel::testing
