#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ombrel {

// Numbers written and read with a point whatever the process locale: the C library's printf and strtod
// follow LC_NUMERIC, which a German desktop sets to a decimal comma.

// `value` with exactly `decimals` decimals (0 to 20): fixedDecimals(1.25, 1) is "1.2", as printf's "%.1f".
std::string fixedDecimals(double value, int decimals);
// `value` with at most `digits` significant digits (1 to 17), as printf's "%.<digits>g": "0.5", "1e+06".
std::string generalDecimals(double value, int digits);
// A whole text such as "12.5", "-3", "+002.25" or "1e3" read as a number; nothing for anything else (a comma,
// blanks, a trailing word, an empty text, "inf").
std::optional<double> readDecimal(std::string_view text);

}  // namespace ombrel
