/*
 * Pulls chunks from the source on demand and copies them out in the sizes the caller asks for,
 * with offset_ marking how much of the current chunk is used.
 */
#include "core_storage/src/common/chunk_reader.h"

#include <algorithm>

namespace ombrel::storage {

// Takes the next non-empty chunk; false at the end of the stream.
bool ChunkReader::pull() {
  while (!done_) {
    auto next = source_->next();
    if (!next) {
      done_ = true;
      current_.reset();
      return false;
    }
    // An empty chunk is not the end; returning it would make hasMore() promise bytes that do not
    // exist.
    if (next->empty()) continue;
    current_ = std::move(*next);
    offset_ = 0;
    return true;
  }
  return false;
}

bool ChunkReader::hasMore() {
  if (current_ && offset_ < current_->size()) return true;
  if (done_) return false;
  return pull();
}

Bytes ChunkReader::read(size_t n) {
  Bytes out;
  out.reserve(n);
  while (n >= 1) {
    if (!current_ || offset_ >= current_->size()) {
      if (!pull()) break;
    }
    // With chunks of 5 and 5 bytes, read(8) takes 5, then 3, and leaves offset_ at 3 for the next
    // call.
    size_t c = std::min(n, current_->size() - offset_);
    out.insert(out.end(), current_->begin() + static_cast<std::ptrdiff_t>(offset_),
               current_->begin() + static_cast<std::ptrdiff_t>(offset_ + c));
    offset_ += c;
    n -= c;
  }
  return out;
}

void ChunkReader::cancel() {
  source_->cancel();
}

}  // namespace ombrel::storage
