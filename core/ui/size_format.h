#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core_base/src/decimal_text.h"

namespace ombrel {

// A byte size in decimal units: "0 MB", "740 kB", "8.4 MB", "120 MB", "2.1 GB", "1.5 TB". `decimals` applies
// to gigabytes and terabytes. Always a point, whatever the locale.
std::string formatBytes(int64_t bytes, int decimals = 1);
// As formatBytes, but nothing reads "0 kB".
std::string formatBytesOrZero(int64_t bytes);
// Binary megabytes with one decimal, for the checks' reports and the log: "3.1 MiB". Always a point.
std::string formatMebibytes(int64_t bytes);
// "1 file", "2 batches", "1,200 photos": the grouped count, a blank and the noun, plural when not exactly one
// (the given plural, else the noun with an "s").
std::string countLabel(int64_t n, const std::string& noun,
                       const std::optional<std::string>& plural = std::nullopt);
// countLabel with the plain plural: "1 file", "0 files", "2 empty folders".
inline std::string countNoun(int64_t n, const std::string& noun) {
  return countLabel(n, noun);
}

}  // namespace ombrel
