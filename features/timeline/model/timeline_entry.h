#pragma once

#include <cstdint>
#include <optional>

#include "features/timeline/model/entry_name.h"
#include "features/timeline/model/file_id.h"

namespace ombrel {

// One file as a grid cell. The timeline owns this record; the pending store only fills the fields a queued
// file has.
// The flags come last, side by side: between the optional numbers each took a word of its own, 16 bytes a
// file more in a list of every file of the library.
struct TimelineEntry {
  FileId id;
  int64_t captureMs = 0;
  std::optional<int64_t> tzOffsetMin;
  int64_t width = 0;
  int64_t height = 0;
  std::optional<int64_t> durationMs;
  std::optional<int64_t> trashedMs;
  EntryName fileName;
  bool isVideo = false;
  bool favorite = false;
  bool pending = false;
  bool operator==(const TimelineEntry&) const = default;
};
static_assert(sizeof(TimelineEntry) <= sizeof(FileId) + 4 * sizeof(int64_t) +
                                           3 * sizeof(std::optional<int64_t>) + sizeof(EntryName),
              "the flags of an entry share one word");

}  // namespace ombrel
