#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core_sync/src/oplog/collection_tree.h"
#include "features/albums/data/album_stats.h"

namespace ombrel {

// The texts of a span of photos, most detailed first: the screen shows the first that fits.
struct AlbumSpan {
  std::vector<std::string> texts;
  bool operator==(const AlbumSpan&) const = default;
};

// Both times are local wall-clock times, read as UTC calendar fields.
std::vector<std::string> spanTexts(int64_t firstLocalMs, int64_t lastLocalMs);

// The album's own span, or, when it has no dated photo, the span over its sub-albums; nothing while
// the tree is missing or when nothing is dated.
std::optional<AlbumSpan> albumSpan(const std::string& id, const std::map<std::string, CollectionStats>& stats,
                                   const sync::CollectionTree* tree);

}  // namespace ombrel
