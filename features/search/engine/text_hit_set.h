#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel {

// The files whose recognised text matched a search: their ids one after another in one buffer, looked up
// by halving a list of where each lies, ordered by a hash of the id and then by the id. Tens of thousands
// of hits cost two allocations, not two an id, and a copy for the screen is two blocks.
class TextHitSet {
 public:
  TextHitSet() = default;
  TextHitSet(std::initializer_list<std::string_view> ids);

  // Room for this many ids of this many characters in all, so that a long read never moves what it
  // has so far. Room left over costs address space only.
  void reserve(size_t ids, size_t chars);
  // Ids go in as they are read, repeats allowed; `seal` orders them once all are in.
  void add(std::string_view id);
  void seal();

  bool contains(std::string_view id) const;
  size_t size() const { return spans_.size(); }
  bool empty() const { return spans_.empty(); }
  void clear();
  // Each id once, in sorted order.
  std::vector<std::string> ids() const;
  // The same ids, in whatever order each was read.
  bool operator==(const TextHitSet& other) const;

 private:
  struct Span {
    uint64_t key;  // the id's hash
    uint32_t start;
    uint32_t length;
  };
  std::string_view at(const Span& span) const { return {chars_.data() + span.start, span.length}; }

  std::string chars_;
  std::vector<Span> spans_;
};

}  // namespace ombrel
