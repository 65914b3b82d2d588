/*
 * Checks which strings parseLocation takes as locations and how it splits them, and tests
 * percentDecode on its own. Well-formed rows are compared field by field, while malformed rows
 * must give no value at all.
 */
#include "core/router/location.h"

#include <gtest/gtest.h>

namespace ombrel {
namespace {

struct GoodCase {
  const char* text;
  const char* path;
  std::vector<std::string> segments;
  std::map<std::string, std::string> query;
};

TEST(LocationTest, TakesApartWellFormedLocations) {
  // Path and segments keep their escapes while query names and values come out decoded: "a%20b"
  // stays as written in a segment, but "dir=a%2Fb" gives "a/b" and "q=red+car" gives "red car". A
  // repeated key keeps its last value, so "a=1&a=2&&" gives a = "2" and the empty pairs vanish.
  const GoodCase cases[] = {
      {"/", "/", {}, {}},
      {"/albums", "/albums", {"albums"}, {}},
      {"/day/2024-05-17", "/day/2024-05-17", {"day", "2024-05-17"}, {}},
      {"/album/a%20b", "/album/a%20b", {"album", "a%20b"}, {}},
      {"/settings/folders/compare/abc?dir=a%2Fb",
       "/settings/folders/compare/abc",
       {"settings", "folders", "compare", "abc"},
       {{"dir", "a/b"}}},
      {"/search?q=red+car&empty=&flag",
       "/search",
       {"search"},
       {{"q", "red car"}, {"empty", ""}, {"flag", ""}}},
      {"/x?a=1&a=2&&", "/x", {"x"}, {{"a", "2"}}},
      {"/?", "/", {}, {}},
      {"/caf%C3%A9/\xC3\xA9t\xC3\xA9",
       "/caf%C3%A9/\xC3\xA9t\xC3\xA9",
       {"caf%C3%A9", "\xC3\xA9t\xC3\xA9"},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto location = parseLocation(c.text);
    ASSERT_TRUE(location.has_value());
    EXPECT_EQ(location->text, c.text);
    EXPECT_EQ(location->path, c.path);
    EXPECT_EQ(location->segments, c.segments);
    EXPECT_EQ(location->query, c.query);
  }
}

TEST(LocationTest, RefusesMalformedLocations) {
  // Strings rather than char pointers, so the row with an embedded NUL keeps its 10 characters
  // instead of ending at "/album/a".
  const std::string cases[] = {
      "",
      "albums",
      "//",
      "/albums/",
      "/settings//devices",
      "/album/%",
      "/album/%4",
      "/album/%zz",
      "/album/%00",
      "/album/%C3",
      "/album/%FF",
      "/album/%C0%AF",
      "/album/%ED%A0%80",
      "/album/\xFF",
      std::string("/album/a\0b", 10),
      "/album/a\nb",
      "/albums#top",
      "/search?q=%",
      "/search?=x",
      "/search?q=%0A",
      "https://example.com/albums",
  };
  for (const auto& text : cases) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parseLocation(text).has_value());
  }
}

TEST(LocationTest, DecodesPercentEscapesAndLeavesPlusAlone) {
  // A plus becomes a space in a query but stays a plus here.
  EXPECT_EQ(percentDecode("a%2Fb+c%41"), "a/b+cA");
  EXPECT_EQ(percentDecode(""), "");
  EXPECT_FALSE(percentDecode("%2").has_value());
  EXPECT_FALSE(percentDecode("%1F").has_value());
}

}  // namespace
}  // namespace ombrel
