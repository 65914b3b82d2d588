#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core_base/src/clock.h"
#include "core_media/src/local_time.h"

namespace ombrel::media {

// A date found in a file name, as wall time of the reading device's zone.
struct FilenameDateResult {
  int64_t epochMs = 0;
  LocalDateTime dateTime;
  // False when the name gave only a date (the time is then 00:00:00).
  bool hasTime = false;

  bool operator==(const FilenameDateResult& other) const {
    return epochMs == other.epochMs && hasTime == other.hasTime;
  }
  std::string toString() const;
};

class FilenameDate {
 public:
  // The capture date that a camera, phone, messenger or screenshot tool wrote into a file name.
  static std::optional<FilenameDateResult> parse(std::string_view name,
                                                 const Clock& clock = SystemClock::instance());
};

}  // namespace ombrel::media
