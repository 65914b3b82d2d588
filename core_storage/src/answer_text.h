#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace ombrel::storage {

// Readers of the small texts in servers' answers (headers, XML and JSON fields).

// The text without white space at either end.
std::string_view trimSpace(std::string_view text);

// A whole number written as 1 to 18 decimal digits, so it always fits; any other text is nothing.
std::optional<int64_t> decimalDigits(std::string_view text);

}  // namespace ombrel::storage
