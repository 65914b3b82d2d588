#include "features/files/index/name_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "core_base/src/utf16.h"

namespace ombrel::files {
namespace {

// The sort against a comparison sort by `compareUtf16`, on names built from pieces that the byte order
// and the code-unit order rank differently (U+E000 and U+FFFD above U+1F600 by code units, below it by
// bytes), that share long prefixes, and that repeat with different ids.
TEST(NameOrder, SortsAsTheCodeUnitComparisonDoes) {
  const std::vector<std::string> pieces = {"a",      "b",          "report ",    "é", "\u00ff", "\ue000",
                                           "\ufffd", "\U0001F600", "\U00010000", "0", " ",      ""};
  std::mt19937 random(7);
  struct Case {
    const char* what;
    size_t count;
    std::string prefix;
  };
  for (const auto& c : std::vector<Case>{{"short mixed names", 3000, ""},
                                         {"one in a list", 1, ""},
                                         {"none", 0, ""},
                                         // deep enough that the byte sort gives way to a comparison sort
                                         {"a shared prefix of 1000 bytes", 200, std::string(1000, 'x')}}) {
    std::vector<std::string> names, ids;
    for (size_t i = 0; i < c.count; ++i) {
      std::string name = c.prefix;
      const size_t parts = random() % 5;
      for (size_t p = 0; p < parts; ++p)
        name += pieces[random() % pieces.size()];
      names.push_back(name);
      ids.push_back(std::to_string(random() % 50));
    }
    std::vector<std::string_view> nameViews(names.begin(), names.end()), idViews(ids.begin(), ids.end());
    std::vector<uint32_t> expected(c.count);
    for (uint32_t i = 0; i < c.count; ++i)
      expected[i] = i;
    std::stable_sort(expected.begin(), expected.end(), [&](uint32_t a, uint32_t b) {
      const int byName = compareUtf16(names[a], names[b]);
      return byName != 0 ? byName < 0 : compareUtf16(ids[a], ids[b]) < 0;
    });
    const auto got = placesInNameOrder(nameViews, idViews);
    ASSERT_EQ(got.size(), expected.size()) << c.what;
    // Places with the same name and id may come either way: compare what they hold.
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(names[got[i]], names[expected[i]]) << c.what << " at " << i;
      EXPECT_EQ(ids[got[i]], ids[expected[i]]) << c.what << " at " << i;
    }
  }
}

}  // namespace
}  // namespace ombrel::files
