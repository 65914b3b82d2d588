/*
 * Inserts commas from the right with the sign set aside, so -123456 gives -123,456 rather than
 * -,123,456.
 */
#include "core/ui/count_format.h"

namespace ombrel {

std::string formatCount(int64_t count) {
  const bool negative = count < 0;
  std::string digits = std::to_string(negative ? -count : count);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
    digits.insert(static_cast<size_t>(at), ",");
  return negative ? "-" + digits : digits;
}

}  // namespace ombrel
