#include "features/moments/clustering/album_coverage.h"

#include <cmath>

namespace ombrel {

void AlbumCoverage::add(std::string_view fileId, std::string_view collectionId, bool isSource) {
  auto [it, created] =
      collectionNumbers_.try_emplace(std::string(collectionId), int32_t(collectionIds_.size()));
  if (created) {
    collectionIds_.emplace_back(collectionId);
    sizes_.push_back(0);
    isSource_.push_back(false);
  }
  const int32_t number = it->second;
  sizes_[size_t(number)] += 1;
  if (isSource) isSource_[size_t(number)] = true;
  fileCollections_[std::string(fileId)].push_back(number);
}

const std::vector<int32_t>* AlbumCoverage::collectionsOf(const std::string& fileId) const {
  const auto it = fileCollections_.find(fileId);
  return it == fileCollections_.end() ? nullptr : &it->second;
}

std::optional<std::string> coveringCollection(const Moment& moment, const AlbumCoverage& coverage) {
  if (coverage.empty()) return std::nullopt;
  const auto n = static_cast<int64_t>(moment.fileIds.size());
  const auto need = static_cast<int64_t>(std::ceil(0.8 * static_cast<double>(n)));
  std::unordered_map<int32_t, int64_t> votes;
  std::vector<int32_t> seen;
  for (const std::string& id : moment.fileIds) {
    const auto* collections = coverage.collectionsOf(id);
    if (collections == nullptr) continue;
    for (int32_t c : *collections) {
      auto [it, created] = votes.try_emplace(c, 0);
      if (created) seen.push_back(c);
      it->second += 1;
    }
  }
  std::optional<int32_t> answer;
  int64_t bar = need - 1;
  for (int32_t c : seen) {
    const int64_t v = votes[c];
    if (v <= bar) continue;
    if (coverage.isSource(c) &&
        static_cast<double>(coverage.collectionSize(c)) > 1.5 * static_cast<double>(n)) {
      continue;
    }
    answer = c;
    bar = v;
  }
  if (!answer) return std::nullopt;
  return coverage.collectionId(*answer);
}

}  // namespace ombrel
