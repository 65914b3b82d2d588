#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace ombrel {

// The recognised texts that matched a search, by their row ids: a file is a text hit when one of its texts
// is among them. Which file a text belongs to is looked up only for the files shown, since finding it for
// every hit costs several times the match itself.
class TextHits {
 public:
  TextHits() = default;
  TextHits(std::initializer_list<int64_t> rowids);

  void reserve(size_t rowids) { rowids_.reserve(rowids); }
  // Row ids go in as they are read, repeats allowed (two terms may match one text); `seal` orders them
  // once all are in.
  void add(int64_t rowid) { rowids_.push_back(rowid); }
  void seal();

  bool contains(int64_t rowid) const;
  size_t size() const { return rowids_.size(); }
  bool empty() const { return rowids_.empty(); }
  void clear() { rowids_.clear(); }
  bool operator==(const TextHits&) const = default;

 private:
  std::vector<int64_t> rowids_;
};

}  // namespace ombrel
