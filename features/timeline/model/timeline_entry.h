#pragma once

#include <cstdint>
#include <optional>

#include "features/timeline/model/entry_name.h"
#include "features/timeline/model/file_id.h"

namespace ombrel {

// One file as a grid cell. The timeline owns this record; the pending store only fills the fields a queued
// file has.
struct TimelineEntry {
  FileId id;
  int64_t captureMs = 0;
  std::optional<int64_t> tzOffsetMin;
  int64_t width = 0;
  int64_t height = 0;
  bool isVideo = false;
  std::optional<int64_t> durationMs;
  bool favorite = false;
  std::optional<int64_t> trashedMs;
  bool pending = false;
  EntryName fileName;
  bool operator==(const TimelineEntry&) const = default;
};

}  // namespace ombrel
