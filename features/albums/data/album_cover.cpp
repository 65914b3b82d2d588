/*
 * Picks an album's cover and counts its photos from maps and a tree the caller has already loaded;
 * nothing here queries or keeps state. Both functions answer with direct lookups when the tree is
 * null or the album has no children. Otherwise the cover search goes level by level and stops at
 * the first hit, while the count sums the descendants' summaries.
 */
#include "features/albums/data/album_cover.h"

#include <deque>
#include <set>

namespace ombrel {

std::optional<std::string> albumDisplayCover(const std::string& id,
                                             const std::map<std::string, std::string>& chosenCovers,
                                             const std::map<std::string, AlbumSummary>& summaries,
                                             const sync::CollectionTree* tree) {
  // Most albums have no albums inside: their own cover or newest file, without a walk.
  if (!tree || tree->childrenOf(id).empty()) {
    if (auto chosen = chosenCovers.find(id); chosen != chosenCovers.end()) return chosen->second;
    if (auto summary = summaries.find(id); summary != summaries.end()) return summary->second.newestFileId;
    return std::nullopt;
  }
  std::deque<std::string> queue{id};
  // Stops an album reached by two paths from being queued twice, and a loop without any cover from
  // running forever.
  std::set<std::string> seen{id};
  while (!queue.empty()) {
    const std::string current = queue.front();
    queue.pop_front();
    // Depth outranks choice: with B and C inside the album and D inside B, the order is album, B,
    // C, D, so C's newest photo beats a cover chosen for D.
    if (auto chosen = chosenCovers.find(current); chosen != chosenCovers.end()) return chosen->second;
    if (auto summary = summaries.find(current); summary != summaries.end() && summary->second.newestFileId)
      return summary->second.newestFileId;
    if (!tree) continue;
    for (const auto& child : tree->childrenOf(current))
      if (seen.insert(child).second) queue.push_back(child);
  }
  return std::nullopt;
}

int64_t albumTotalCount(const std::string& id, const std::map<std::string, AlbumSummary>* summaries,
                        const sync::CollectionTree* tree) {
  if (!summaries) return 0;
  if (!tree || tree->childrenOf(id).empty()) {
    auto found = summaries->find(id);
    return found == summaries->end() ? 0 : found->second.count;
  }
  int64_t total = 0;
  for (const auto& member : tree ? tree->descendants(id) : std::vector<std::string>{id}) {
    auto found = summaries->find(member);
    // A member without a summary adds nothing to the sum.
    if (found != summaries->end()) total += found->second.count;
  }
  return total;
}

}  // namespace ombrel
