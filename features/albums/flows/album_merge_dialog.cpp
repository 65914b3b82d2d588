/*
 * Holds what the merge dialog shows and builds its texts from the current phase, survivor and
 * counts. The constructor fixes the album order, choose() picks the survivor, and start() locks
 * that choice and returns the ids to merge away. progress() then updates the numbers until
 * finish() or fail() sets the outcome. The list must not be empty, because survivor() uses at()
 * and throws when there is no album.
 */
#include "features/albums/flows/album_merge_dialog.h"

#include <algorithm>

#include "core_sync/src/db/tables/collections_g.h"
#include "features/albums/data/collection_title.h"

namespace ombrel {

std::string itemCountText(int64_t count) {
  return count == 1 ? "1 item" : std::to_string(count) + " items";
}

AlbumMergeDialogState::AlbumMergeDialogState(std::vector<sync::db::CollectionRow> albums,
                                             const std::map<std::string, int64_t>& counts,
                                             std::map<std::string, std::string> deviceNames)
    : albums_(std::move(albums)), counts_(counts), deviceNames_(std::move(deviceNames)) {
  // Albums with equal counts keep the order they came in, so counts of 3, 10 and 10 put the first
  // of the two tens on top, where it is the default survivor. Sorting must come before any index
  // is handed out.
  std::stable_sort(albums_.begin(), albums_.end(),
                   [&](const auto& a, const auto& b) { return countOf(a) > countOf(b); });
}

int64_t AlbumMergeDialogState::countOf(const sync::db::CollectionRow& album) const {
  // An album without an entry counts as empty and sorts behind those with items.
  auto found = counts_.find(album.id());
  return found == counts_.end() ? 0 : found->second;
}

void AlbumMergeDialogState::choose(size_t index) {
  // Once the run has started, the ids from start() are fixed; a later change here would make the
  // result text name the wrong album.
  if (phase_ == MergePhase::choose && index < albums_.size()) survivor_ = index;
}

std::string AlbumMergeDialogState::survivorQuoted() const {
  return "\"" + collectionTitle(survivor()) + "\"";
}

std::string AlbumMergeDialogState::title() const {
  switch (phase_) {
    case MergePhase::choose:
      return "Merge " + std::to_string(albums_.size()) + " albums";
    case MergePhase::running:
      return "Merging";
    case MergePhase::partial:
      return "Merge finished in part";
  }
  return {};
}

std::string AlbumMergeDialogState::explanation() const {
  std::string text =
      "Photos from the others join " + survivorQuoted() +
      ", albums inside them move there, and the others are deleted. No photo leaves the library. "
      "There is no undo.";
  // Adds at most one sentence, for the first album in list order that mirrors a device folder and
  // is going to be deleted. The survivor is skipped because it stays.
  for (size_t i = 0; i < albums_.size(); ++i) {
    if (i == survivor_) continue;
    auto name = deviceNames_.find(albums_[i].id());
    if (name == deviceNames_.end()) continue;
    text += " New files from a folder on " +
            (name->second.empty() ? std::string("another device") : name->second) +
            " will start a new album there.";
    break;
  }
  return text;
}

std::string AlbumMergeDialogState::progressLine() const {
  // The noun follows the total, so a total of 1 reads "1 of 1 item".
  return std::to_string(done_) + " of " + itemCountText(total_);
}

// Does not check the phase itself; the caller does. With three albums and survivor 1, it returns
// the ids at 0 and 2.
std::vector<std::string> AlbumMergeDialogState::start() {
  phase_ = MergePhase::running;
  std::vector<std::string> others;
  for (size_t i = 0; i < albums_.size(); ++i)
    if (i != survivor_) others.push_back(albums_[i].id());
  return others;
}

void AlbumMergeDialogState::progress(int64_t done, int64_t total) {
  done_ = done;
  total_ = total;
}

std::optional<std::string> AlbumMergeDialogState::finish(const AlbumMergeResult& result) {
  const std::string joined = itemCountText(result.added) + " joined " + survivorQuoted();
  // Nothing was left unopened, so the text is final, such as 12 items joined "Rome", 2 albums
  // deleted. The phase is left alone on this path.
  if (result.unopened.empty()) {
    const size_t deleted = result.deleted.size();
    return joined + ", " + (deleted == 1 ? std::string("1 album") : std::to_string(deleted) + " albums") +
           " deleted.";
  }
  std::string list;
  // Walks the albums rather than the map, which gives the names in dialog order and has the titles
  // at hand. A kept album reads like 3 items in "Paris".
  for (const auto& album : albums_) {
    auto kept = result.unopened.find(album.id());
    if (kept == result.unopened.end()) continue;
    if (!list.empty()) list += ", ";
    list += itemCountText(kept->second) + " in \"" + collectionTitle(album) + "\"";
  }
  phase_ = MergePhase::partial;
  message_ = joined + ". This device could not open " + list + ", so " +
             (result.unopened.size() == 1 ? "that album stays" : "those albums stay") +
             " with only those photos in it.";
  return std::nullopt;
}

void AlbumMergeDialogState::fail() {
  // Shares the phase of a merge in part, so the dialog becomes closable again; only the message
  // tells the two apart.
  phase_ = MergePhase::partial;
  message_ = kMergeFailedText;
}

}  // namespace ombrel
