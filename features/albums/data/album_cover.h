#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "core_sync/src/oplog/collection_tree.h"
#include "features/albums/data/album_stats.h"

namespace ombrel {

// The file shown as an album's cover: breadth first over the album and its sub-albums, the first chosen
// cover or newest photo found; nothing when none holds a photo. Without a tree the album stands alone.
std::optional<std::string> albumDisplayCover(const std::string& id,
                                             const std::map<std::string, std::string>& chosenCovers,
                                             const std::map<std::string, AlbumSummary>& summaries,
                                             const sync::CollectionTree* tree);

// Visible members of the album and all its sub-albums (a photo in two of them counts twice).
int64_t albumTotalCount(const std::string& id, const std::map<std::string, AlbumSummary>* summaries,
                        const sync::CollectionTree* tree);

}  // namespace ombrel
