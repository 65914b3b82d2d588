#pragma once

#include <cstdint>
#include <string_view>

namespace ombrel::media {

// Calendar fields of a wall time; month 1-12.
struct LocalDateTime {
  int year = 1970;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
  bool operator==(const LocalDateTime&) const = default;
};

// The wall time read in the device's zone, as epoch milliseconds. Fields out of their range roll over
// (the 30th of February is the 1st of March); a wall time skipped by a clock change moves forward.
int64_t localToEpochMs(const LocalDateTime& wall);

// The wall time read as UTC, with the same roll-over.
int64_t utcToEpochMs(const LocalDateTime& wall);

// The wall time of an instant in the device's zone.
LocalDateTime localFieldsOf(int64_t epochMs);

// Sets the zone that counts as the device's own (an Olson id such as "Europe/Berlin"); used by tests.
void setLocalTimeZone(std::string_view olsonId);

}  // namespace ombrel::media
