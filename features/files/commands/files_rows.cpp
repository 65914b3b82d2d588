/*
 * Builds the list of rows on screen and finds rows by key. Rows are added in display order, and
 * the keys and their sorted places are worked out at the first request, then kept until the next
 * add. Places count the selectable rows, so the summary row in front shifts none of them.
 */
#include "features/files/commands/files_rows.h"

#include <algorithm>

#include "features/files/commands/files_keys.h"

namespace ombrel::files {

std::string keyOf(const FilesRow& row) {
  if (const auto* folder = std::get_if<FolderRowItem>(&row)) return folderKey(folder->folder->id);
  if (const auto* file = std::get_if<PlainRowItem>(&row)) return file->file->id;
  if (const auto* waiting = std::get_if<WaitingRowItem>(&row)) return queueKey(waiting->file.id);
  return kWaitingSummaryKey;
}

void FilesListing::add(FilesRow row) {
  // Both caches describe the old rows, so they go before anything changes.
  keys_.reset();
  byKey_.reset();
  if (std::holds_alternative<WaitingCountItem>(row)) {
    if (leading_ > 0) return;
    shown_.insert(shown_.begin(), std::move(row));
    leading_ = 1;
    return;
  }
  shown_.push_back(std::move(row));
}

const std::vector<std::string>& FilesListing::keys() const {
  if (!keys_) {
    keys_.emplace();
    keys_->reserve(size());
    for (size_t i = 0; i < size(); ++i)
      keys_->push_back(keyAt(i));
  }
  return *keys_;
}

const FilesRow* FilesListing::find(std::string_view key) const {
  const auto& all = keys();
  if (!byKey_) {
    byKey_.emplace(all.size());
    for (uint32_t i = 0; i < all.size(); ++i)
      (*byKey_)[i] = i;
    // Sorts places, not keys: the keys "f3", "dir:1" give the places 1, 0. With equal keys the
    // stable sort puts the earlier row first, and the search below returns it.
    std::stable_sort(byKey_->begin(), byKey_->end(), [&](uint32_t a, uint32_t b) { return all[a] < all[b]; });
  }
  auto it = std::lower_bound(byKey_->begin(), byKey_->end(), key,
                             [&](uint32_t place, std::string_view k) { return all[place] < k; });
  if (it == byKey_->end() || all[*it] != key) return nullptr;
  // Points into the row vector, so a later add can make it invalid.
  return &at(*it);
}

}  // namespace ombrel::files
