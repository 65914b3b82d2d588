#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "features/timeline/model/timeline_entry.h"

namespace ombrel {

// A list of entries in flat arrays, the form in which a large list crosses to a worker. The ids are joined
// with U+0000; absent numbers are stored as the sentinel. The slots are 64 bits wide so that no value is
// cut on the way.
struct PackedEntries {
  static constexpr int64_t kNone = INT64_MIN;
  static constexpr uint8_t kVideo = 1;
  static constexpr uint8_t kFavorite = 2;
  static constexpr uint8_t kPending = 4;

  std::string ids;
  std::vector<int64_t> captureMs;
  std::vector<int64_t> tzOffsetMin;
  std::vector<int64_t> width;
  std::vector<int64_t> height;
  std::vector<uint8_t> flags;
  std::vector<int64_t> durationMs;
  std::vector<int64_t> trashedMs;
  std::map<size_t, std::string> names;

  size_t size() const { return captureMs.size(); }
};

// Packs entries one at a time, so the caller can pause between them.
class EntryPacker {
 public:
  explicit EntryPacker(size_t expected);
  void add(const TimelineEntry& entry);
  PackedEntries finish() { return std::move(packed_); }

 private:
  PackedEntries packed_;
};

// Ids that themselves hold U+0000 cannot be split back: such a list fails with std::invalid_argument.
std::vector<TimelineEntry> unpackEntries(const PackedEntries& packed);

}  // namespace ombrel
