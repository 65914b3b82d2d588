#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "features/timeline/model/timeline_entry.h"

namespace ombrel {

// The grid rows a list of files was read with, and the index's commit count when they were read. The
// first files stream of that list shows them at once and reads the list again only when something was
// committed since. Shared by every copy of the list's scope; safe from any thread.
class ListedRows {
 public:
  using Rows = std::shared_ptr<const std::vector<TimelineEntry>>;

  ListedRows(Rows rows, uint64_t readAtCommit) : rows_(std::move(rows)), readAt_(readAtCommit) {}

  // The rows, once: a second stream of the list reads it itself.
  Rows take() {
    std::lock_guard lock(mutex_);
    return std::move(rows_);
  }
  uint64_t readAtCommit() const { return readAt_; }

 private:
  std::mutex mutex_;
  Rows rows_;
  const uint64_t readAt_;
};

}  // namespace ombrel
