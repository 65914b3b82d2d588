/*
 * Splits CSV text into rows in one pass over its bytes, and builds the country lookup from those
 * rows.
 */
#include "features/places/places/place_csv.h"

namespace ombrel {

std::vector<CsvRow> parseCsv(std::string_view text) {
  std::vector<CsvRow> rows;
  CsvRow row;
  std::string field;
  bool quoted = false;
  // A row of one empty field counts as a blank line and is dropped, so a line holding only "" is
  // dropped too.
  auto endRow = [&] {
    row.push_back(std::move(field));
    field.clear();
    if (!(row.size() == 1 && row[0].empty())) rows.push_back(std::move(row));
    row.clear();
  };
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quoted) {
      if (c != '"') {
        field.push_back(c);
      } else if (i + 1 < text.size() && text[i + 1] == '"') {
        field.push_back('"');
        ++i;
      } else {
        quoted = false;
      }
      continue;
    }
    if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      row.push_back(std::move(field));
      field.clear();
    } else if (c == '\n') {
      endRow();
    } else if (c == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      endRow();
    } else {
      field.push_back(c);
    }
  }
  // Keeps a last row that has no line break; after a final break both are empty and nothing is
  // added.
  if (!field.empty() || !row.empty()) endRow();
  return rows;
}

std::unordered_map<std::string, std::string> parseCountries(std::string_view text) {
  std::unordered_map<std::string, std::string> countries;
  auto rows = parseCsv(text);
  for (size_t i = 1; i < rows.size(); ++i) {
    const auto& row = rows[i];
    // Rows without a name column or with an empty code are skipped.
    if (row.size() < 2 || row[0].empty()) continue;
    countries[row[0]] = row[1];
  }
  return countries;
}

}  // namespace ombrel
