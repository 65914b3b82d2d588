/*
 * Records which collections hold which files and picks the one that covers enough of a moment.
 * Each row appends one membership to its file's chain, and files and collections get consecutive
 * numbers that index the parallel arrays. Lookups hash the file id, probe to its slot and walk the
 * chain from there; the final choice counts one vote per membership met.
 */
#include "features/moments/clustering/album_coverage.h"

#include <algorithm>
#include <cmath>
#include <functional>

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
  // The flag only ever turns on: one source row marks the collection, whatever later rows say.
  if (isSource) isSource_[size_t(number)] = true;

  // Growing comes before the probe, which needs a non-empty table with a free slot to stop at.
  // With 1024 slots and 512 files, 513 * 2 = 1026 exceeds 1024, so the table doubles.
  if ((heads_.size() + 1) * 2 > slots_.size()) growSlots();
  size_t slot = slotOf(fileId);
  int32_t file = slots_[slot];
  if (file < 0) {
    file = int32_t(heads_.size());
    slots_[slot] = file;
    fileIdText_.append(fileId);
    fileIdEnds_.push_back(fileIdText_.size());
    heads_.push_back(-1);
    tails_.push_back(-1);
  }
  const auto member = int32_t(memberCollections_.size());
  memberCollections_.push_back(number);
  nextMember_.push_back(-1);
  if (tails_[size_t(file)] < 0)
    heads_[size_t(file)] = member;
  else
    nextMember_[size_t(tails_[size_t(file)])] = member;
  // Appending at the tail keeps the chain in row order.
  tails_[size_t(file)] = member;
}

std::string_view AlbumCoverage::fileIdOf(int32_t file) const {
  const uint64_t from = file == 0 ? 0 : fileIdEnds_[size_t(file) - 1];
  return std::string_view(fileIdText_).substr(from, fileIdEnds_[size_t(file)] - from);
}

// The slot holding the file, or the free one where it would go.
size_t AlbumCoverage::slotOf(std::string_view fileId) const {
  // The mask works as a modulo only because the slot count is a power of two: 1024, then doubled.
  const size_t mask = slots_.size() - 1;
  for (size_t slot = std::hash<std::string_view>{}(fileId)&mask;; slot = (slot + 1) & mask) {
    const int32_t file = slots_[slot];
    if (file < 0 || fileIdOf(file) == fileId) return slot;
  }
}

void AlbumCoverage::growSlots() {
  std::vector<int32_t> old = std::move(slots_);
  slots_.assign(std::max<size_t>(1024, old.size() * 2), -1);
  const size_t mask = slots_.size() - 1;
  for (int32_t file : old) {
    if (file < 0) continue;
    size_t slot = std::hash<std::string_view>{}(fileIdOf(file)) & mask;
    // Stored files are distinct, so any free slot will do and no ids are compared.
    while (slots_[slot] >= 0)
      slot = (slot + 1) & mask;
    slots_[slot] = file;
  }
}

int32_t AlbumCoverage::fileNumber(std::string_view fileId) const {
  // Without slots the mask would wrap round and the probe would read out of bounds.
  if (slots_.empty()) return -1;
  return slots_[slotOf(fileId)];
}

std::optional<std::string> coveringCollection(const Moment& moment, const AlbumCoverage& coverage) {
  if (coverage.empty()) return std::nullopt;
  const auto n = static_cast<int64_t>(moment.fileIds.size());
  const auto need = static_cast<int64_t>(std::ceil(0.8 * static_cast<double>(n)));
  std::unordered_map<int32_t, int64_t> votes;
  std::vector<int32_t> seen;
  for (const std::string& id : moment.fileIds) {
    coverage.forEachCollectionOf(id, [&](int32_t c) {
      auto [it, created] = votes.try_emplace(c, 0);
      if (created) seen.push_back(c);
      it->second += 1;
    });
  }
  std::optional<int32_t> answer;
  // Starting one below the need lets a single test serve both the threshold and the best so far:
  // for 4 files the need is 4 and the bar 3.
  int64_t bar = need - 1;
  for (int32_t c : seen) {
    const int64_t v = votes[c];
    if (v <= bar) continue;
    // For 10 files a source of 15 still counts and one of 16 is passed over, leaving the bar
    // unchanged for later candidates.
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
