#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ombrel {

// The figures of one collection over its visible members.
struct CollectionStats {
  int64_t count = 0;
  std::optional<int64_t> newestMs;
  // Local wall-clock capture times: their calendar reading in UTC is the date where the photo was taken.
  std::optional<int64_t> firstLocalMs;
  std::optional<int64_t> lastLocalMs;
  bool operator==(const CollectionStats&) const = default;
};

// A collection's count and the id of its newest visible member.
struct AlbumSummary {
  int64_t count = 0;
  std::optional<std::string> newestFileId;
  bool operator==(const AlbumSummary&) const = default;
};

}  // namespace ombrel
