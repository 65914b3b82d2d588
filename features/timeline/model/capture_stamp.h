#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "features/calendar/days/capture_day.h"

namespace ombrel {

// One file's capture time as the calendar reads it.
struct CaptureStamp {
  std::string id;
  int64_t captureMs = 0;
  std::optional<int64_t> tzOffsetMin;
  bool operator==(const CaptureStamp&) const = default;
};
// A library's stamps, shared as they are read: at a million files a copy is some 50 MB.
using CaptureStamps = std::shared_ptr<const std::vector<CaptureStamp>>;

// The earliest capture date the timeline accepts.
inline constexpr CivilDate kFirstCaptureDate{1900, 1, 1};

}  // namespace ombrel
