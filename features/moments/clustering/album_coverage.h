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
// to by number, so a library of a million memberships stays small.
class AlbumCoverage {
 public:
  // One membership row; a row whose collection is not a source has isSource false.
  void add(std::string_view fileId, std::string_view collectionId, bool isSource);

  bool empty() const { return fileCollections_.empty(); }
  size_t collectionCount() const { return collectionIds_.size(); }
  const std::string& collectionId(int32_t collection) const { return collectionIds_[size_t(collection)]; }
  int64_t collectionSize(int32_t collection) const { return sizes_[size_t(collection)]; }
  bool isSource(int32_t collection) const { return isSource_[size_t(collection)]; }
  // The collections holding a file, in the order the rows listed them.
  const std::vector<int32_t>* collectionsOf(const std::string& fileId) const;

 private:
  std::unordered_map<std::string, std::vector<int32_t>> fileCollections_;
  std::unordered_map<std::string, int32_t> collectionNumbers_;
  std::vector<std::string> collectionIds_;
  std::vector<int64_t> sizes_;
  std::vector<bool> isSource_;
};

// The album or source that already holds at least 80 % of the moment's files (sources much larger than
// the moment do not count), the one holding most, the first seen on a tie; none otherwise.
std::optional<std::string> coveringCollection(const Moment& moment, const AlbumCoverage& coverage);

}  // namespace ombrel
