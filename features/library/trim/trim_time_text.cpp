/*
 * Turns milliseconds into label text with integer arithmetic; negative input counts as zero.
 */
#include "features/library/trim/trim_time_text.h"

#include <algorithm>

namespace ombrel::library {

namespace {

std::string twoDigits(int64_t value) {
  return (value < 10 ? "0" : "") + std::to_string(value);
}

}  // namespace

std::string formatTrimTime(int64_t ms) {
  // 3723456 ms is 37234 tenths: 1 hour, 62 % 60 = 2 minutes, 3 seconds and 4 tenths, so
  // "1:02:03.4".
  const int64_t tenths = std::max<int64_t>(ms, 0) / 100;
  const int64_t hours = tenths / 36000;
  const int64_t minutes = (tenths / 600) % 60;
  const std::string rest = twoDigits((tenths / 10) % 60) + "." + std::to_string(tenths % 10);
  if (hours > 0) return std::to_string(hours) + ":" + twoDigits(minutes) + ":" + rest;
  return std::to_string(minutes) + ":" + rest;
}

std::string formatTrimLength(int64_t ms) {
  ms = std::max<int64_t>(ms, 0);
  if (ms < 60'000) {
    const int64_t tenths = (ms + 50) / 100;  // one decimal, rounded
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " s";
  }
  // Whole seconds are cut here: 125900 ms gives "2 min 05 s".
  return std::to_string(ms / 60'000) + " min " + twoDigits((ms % 60'000) / 1000) + " s";
}

}  // namespace ombrel::library
