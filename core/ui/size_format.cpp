/*
 * Turns byte counts and item counts into short display text. The unit follows the number as it
 * will read once rounded, not the raw count, so a value never shows as 1000 of a unit.
 */
#include "core/ui/size_format.h"

#include <charconv>
#include <cmath>

#include "core/ui/count_format.h"

namespace ombrel {
namespace {

std::string wholeOf(double value) {
  return std::to_string(static_cast<int64_t>(std::llround(value)));
}

}  // namespace

std::string formatBytes(int64_t bytes, int decimals) {
  if (bytes < 1) return "0 MB";
  const double b = static_cast<double>(bytes);
  if (bytes < 1'000'000) {
    const int64_t kb = (bytes + 999) / 1000;
    // Rounded up, so 1 byte reads 1 kB; 999,001 bytes make 1000 here and go on to read 1.0 MB.
    if (kb < 1000) return std::to_string(kb) + " kB";
  }
  if (bytes < 1'000'000'000) {
    const double mb = b / 1e6;
    if (mb < 9.95) return fixedDecimals(mb, 1) + " MB";
    if (std::llround(mb) < 1000) return wholeOf(mb) + " MB";
  }
  if (bytes < 1'000'000'000'000) {
    const std::string gb = fixedDecimals(b / 1e9, decimals);
    // The rounded text is read back: 999.96 with one decimal became 1000.0, which must read 1.0 TB
    // instead.
    double written = 0;
    std::from_chars(gb.data(), gb.data() + gb.size(), written);
    if (written < 1000) return gb + " GB";
  }
  return fixedDecimals(b / 1e12, decimals) + " TB";
}

std::string formatBytesOrZero(int64_t bytes) {
  return bytes > 0 ? formatBytes(bytes) : "0 kB";
}

std::string formatMebibytes(int64_t bytes) {
  return fixedDecimals(static_cast<double>(bytes) / 1'048'576.0, 1) + " MiB";
}

std::string countLabel(int64_t n, const std::string& noun, const std::optional<std::string>& plural) {
  return formatCount(n) + " " + (n == 1 ? noun : plural ? *plural : noun + "s");
}

}  // namespace ombrel
