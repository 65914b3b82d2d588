#include "core_base/src/json_scan.h"

#include <locale.h>

#include <cmath>
#include <cstdlib>

namespace ombrel {

std::optional<double> jsonFloatOf(const std::string& text) {
  // The library's parser reads the number with strtod under the device's locale, its decimal point put in
  // first: the C locale's strtod reads the same value from the text as written.
  static const locale_t plain = newlocale(LC_ALL_MASK, "C", locale_t{});
  const double value = strtod_l(text.c_str(), nullptr, plain);
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace ombrel
