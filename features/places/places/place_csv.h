#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ombrel {

using CsvRow = std::vector<std::string>;

// Rows of comma-separated text. Quotes switch quoted mode wherever they stand; rows end at LF, CR or
// CRLF; a blank line adds no row, nor does a final line break.
std::vector<CsvRow> parseCsv(std::string_view text);

// Country code to name from the countries table (header skipped, later rows win).
std::unordered_map<std::string, std::string> parseCountries(std::string_view text);

}  // namespace ombrel
