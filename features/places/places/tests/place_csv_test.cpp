/*
 * Checks the CSV reader and the country table read from CSV by comparing parsed rows and map
 * entries with literal expectations.
 */
#include "features/places/places/place_csv.h"

#include <gtest/gtest.h>

namespace ombrel {
namespace {

using Rows = std::vector<CsvRow>;

TEST(PlaceCsv, QuotesLineEndsAndBlankLines) {
  struct Case {
    const char* text;
    Rows rows;
  };
  // A quote in the middle of a field opens a quoted stretch too: in x"y,z"w the comma is text,
  // which leaves one field, xy,zw.
  const Case cases[] = {
      {"a,\"b, \"\"c\"\"\",d\n", {{"a", "b, \"c\"", "d"}}},
      {"a\r\nb\rc\nd", {{"a"}, {"b"}, {"c"}, {"d"}}},
      {"a\n\n\r\nb\n", {{"a"}, {"b"}}},
      {"x\"y,z\"w,v", {{"xy,zw", "v"}}},
      {"\"multi\nline\",1", {{"multi\nline", "1"}}},
      {"a,\n", {{"a", ""}}},
      {"", {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parseCsv(c.text), c.rows) << c.text;
}

TEST(PlaceCsv, CountriesSkipHeaderAndShortRowsAndLaterRowsWin) {
  auto countries = parseCountries("code,name\nDE,Germany\n,Nowhere\nFR\nDE,Deutschland\nXK,Kosovo\n");
  EXPECT_EQ(countries.size(), 2u);
  EXPECT_EQ(countries["DE"], "Deutschland");
  EXPECT_EQ(countries["XK"], "Kosovo");
}

}  // namespace
}  // namespace ombrel
