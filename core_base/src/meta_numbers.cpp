/*
 * Turns JSON numbers into 64-bit integers, testing the range before each narrowing cast.
 */
#include "core_base/src/meta_numbers.h"

#include <cmath>
#include <limits>

namespace ombrel {

std::optional<int64_t> metaInteger(const Json& value) {
  // Unsigned values also answer true to is_number_integer, so they must be handled first.
  if (value.is_number_unsigned()) {
    uint64_t raw = value.get<uint64_t>();
    if (raw > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return static_cast<int64_t>(raw);
  }
  if (value.is_number_integer()) return value.get<int64_t>();
  if (!value.is_number_float()) return std::nullopt;
  double number = value.get<double>();
  if (!std::isfinite(number)) return std::nullopt;
  double rounded = std::round(number);
  // The upper bound is strict because 2^63 is exact as a double but one too large for int64_t,
  // while -2^63 fits. Rounding comes first: 2.5 gives 3, -2.5 gives -3.
  if (!(rounded >= -9223372036854775808.0 && rounded < 9223372036854775808.0)) return std::nullopt;
  return static_cast<int64_t>(rounded);
}

int64_t metaQuarterTurns(const Json& value) {
  if (!value.is_number_integer()) return 0;
  if (value.is_number_unsigned()) {
    uint64_t turns = value.get<uint64_t>();
    return turns >= 1 && turns <= 3 ? static_cast<int64_t>(turns) : 0;
  }
  int64_t turns = value.get<int64_t>();
  return turns >= 1 && turns <= 3 ? turns : 0;
}

}  // namespace ombrel
