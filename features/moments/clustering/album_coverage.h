#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "features/moments/clustering/moment_clusterer.h"

namespace ombrel {

// Which albums and source collections hold which files. Collection ids are kept once each and referred
// to by number; file ids lie back to back in one text, found through an open-addressed table, and each
// file's memberships are a chain through two arrays: at a million files and two million memberships
// some 80 MB, where a map of texts to lists took twice that.
class AlbumCoverage {
 public:
  // One membership row; a row whose collection is not a source has isSource false.
  void add(std::string_view fileId, std::string_view collectionId, bool isSource);

  bool empty() const { return heads_.empty(); }
  size_t collectionCount() const { return collectionIds_.size(); }
  const std::string& collectionId(int32_t collection) const { return collectionIds_[size_t(collection)]; }
  int64_t collectionSize(int32_t collection) const { return sizes_[size_t(collection)]; }
  bool isSource(int32_t collection) const { return isSource_[size_t(collection)]; }
  // Calls `visit` with each collection holding the file, in the order the rows listed them.
  template <class F>
  void forEachCollectionOf(std::string_view fileId, F&& visit) const {
    const int32_t file = fileNumber(fileId);
    if (file < 0) return;
    for (int32_t m = heads_[size_t(file)]; m >= 0; m = nextMember_[size_t(m)])
      visit(memberCollections_[size_t(m)]);
  }

 private:
  int32_t fileNumber(std::string_view fileId) const;
  std::string_view fileIdOf(int32_t file) const;
  size_t slotOf(std::string_view fileId) const;
  void growSlots();

  std::string fileIdText_;
  std::vector<uint64_t> fileIdEnds_;
  // File numbers by hash, -1 where free; never more than half full.
  std::vector<int32_t> slots_;
  // Each file's first and last membership; each membership's collection and the file's next one (-1 last).
  std::vector<int32_t> heads_;
  std::vector<int32_t> tails_;
  std::vector<int32_t> memberCollections_;
  std::vector<int32_t> nextMember_;
  std::unordered_map<std::string, int32_t> collectionNumbers_;
  std::vector<std::string> collectionIds_;
  std::vector<int64_t> sizes_;
  std::vector<bool> isSource_;
};

// The album or source that already holds at least 80 % of the moment's files (sources much larger than
// the moment do not count), the one holding most, the first seen on a tie; none otherwise.
std::optional<std::string> coveringCollection(const Moment& moment, const AlbumCoverage& coverage);

}  // namespace ombrel
