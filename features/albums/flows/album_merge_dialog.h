#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core_sync/src/db/library_db.h"
#include "core_sync/src/db/tables/collections_g.h"
#include "features/albums/flows/album_merge.h"

namespace ombrel {

enum class MergePhase { choose, running, partial };

// "1 item", "12 items".
std::string itemCountText(int64_t count);

// The merge dialog's state and every text it shows: the albums largest first, the survivor (the first
// until another is chosen), the phase and the progress. The drawing and the run belong to its owner.
class AlbumMergeDialogState {
 public:
  // `deviceNames`: for albums that mirror another device's folder, that device's name (possibly empty).
  AlbumMergeDialogState(std::vector<sync::db::CollectionRow> albums,
                        const std::map<std::string, int64_t>& counts,
                        std::map<std::string, std::string> deviceNames);

  const std::vector<sync::db::CollectionRow>& albums() const { return albums_; }
  int64_t countOf(const sync::db::CollectionRow& album) const;
  MergePhase phase() const { return phase_; }
  size_t survivorIndex() const { return survivor_; }
  const sync::db::CollectionRow& survivor() const { return albums_.at(survivor_); }
  // Only while choosing.
  void choose(size_t index);

  std::string title() const;
  std::string explanation() const;
  // "3 of 12 items"; the bar is indeterminate while the total is 0.
  std::string progressLine() const;
  int64_t done() const { return done_; }
  int64_t total() const { return total_; }
  const std::string& message() const { return message_; }

  // Starts the run: the ids of the others in list order.
  std::vector<std::string> start();
  void progress(int64_t done, int64_t total);
  // The text the dialog closes with after a full merge, or none when it stays open in part.
  std::optional<std::string> finish(const AlbumMergeResult& result);
  // A failed run: the dialog stays open in part with the generic text.
  void fail();

 private:
  std::string survivorQuoted() const;

  std::vector<sync::db::CollectionRow> albums_;
  std::map<std::string, int64_t> counts_;
  std::map<std::string, std::string> deviceNames_;
  MergePhase phase_ = MergePhase::choose;
  size_t survivor_ = 0;
  int64_t done_ = 0;
  int64_t total_ = 0;
  std::string message_;
};

inline constexpr const char* kMergeFailedText = "Could not merge the albums.";

}  // namespace ombrel
