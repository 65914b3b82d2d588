/*
 * Builds the lookup structures over the queued files once, in the constructor, and answers the
 * grids' questions from them. The one part filled in later is the per-album cache, which is why it
 * alone has a mutex.
 */
#include "features/timeline/model/pending_index.h"

namespace ombrel {

PendingPhase pendingPhaseOf(const std::string& status) {
  if (status == "pending") return PendingPhase::waiting;
  if (status == "failed") return PendingPhase::failed;
  // Any status other than the two above, an unknown one included, counts as uploading.
  return PendingPhase::uploading;
}

PendingIndex::PendingIndex(std::vector<PendingItem> items, std::set<std::string> landed)
    : items_(std::move(items)), landed_(std::move(landed)) {
  entries_.reserve(items_.size());
  for (size_t i = 0; i < items_.size(); ++i) {
    entries_.push_back(items_[i].entry);
    // Assignment overwrites, so of two items with one file id the later position stays; both
    // remain in items_ and entries_.
    byId_[items_[i].fileId()] = i;
  }
}

const std::shared_ptr<const PendingIndex>& PendingIndex::empty() {
  static const auto none = std::make_shared<const PendingIndex>(std::vector<PendingItem>{});
  return none;
}

std::optional<PendingItem> PendingIndex::lookup(const std::string& fileId) const {
  auto found = byId_.find(fileId);
  if (found == byId_.end()) return std::nullopt;
  return items_[found->second];
}

std::optional<PendingPhase> PendingIndex::badgePhaseOf(const std::string& fileId) const {
  if (landed_.count(fileId)) return std::nullopt;
  auto found = byId_.find(fileId);
  if (found == byId_.end()) return std::nullopt;
  return items_[found->second].phase;
}

std::shared_ptr<const std::vector<TimelineEntry>> PendingIndex::entriesFor(
    const std::string& collectionId) const {
  std::lock_guard lock(byCollectionMutex_);
  // An album without items gets an empty list, cached like the others, so the result is not null.
  auto& cached = byCollection_[collectionId];
  if (!cached) {
    auto entries = std::make_shared<std::vector<TimelineEntry>>();
    for (const auto& item : items_) {
      if (item.collectionId == collectionId) entries->push_back(item.entry);
    }
    cached = std::move(entries);
  }
  return cached;
}

}  // namespace ombrel
