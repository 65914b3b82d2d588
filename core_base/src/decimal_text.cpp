/*
 * Wraps to_chars and from_chars, which ignore the locale, clamping the requested precision and
 * accepting only finite numbers that fill the whole text.
 */
#include "core_base/src/decimal_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace ombrel {

std::string fixedDecimals(double value, int decimals) {
  // The largest double has 309 digits before the point; a sign, the point and 20 decimals make 331
  // characters, so any finite value fits.
  char text[400];
  const auto [end, ec] =
      std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, std::clamp(decimals, 0, 20));
  if (ec != std::errc()) return "0";
  return std::string(text, end);
}

std::string generalDecimals(double value, int digits) {
  char text[64];
  const auto [end, ec] =
      std::to_chars(text, text + sizeof text, value, std::chars_format::general, std::clamp(digits, 1, 17));
  if (ec != std::errc()) return "0";
  return std::string(text, end);
}

std::optional<double> readDecimal(std::string_view text) {
  // from_chars takes no plus sign; a second sign after it is still refused.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    // from_chars accepts a minus itself, so without this "+-3" would be read as -3.
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // An `end` before the text's end means something trails the number, as in "12,5"; isfinite is
  // needed because from_chars also reads "inf" and "nan".
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace ombrel
