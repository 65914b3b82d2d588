/*
 * Checks adding and removing recent searches, whose matching rules differ: adding ignores case,
 * removing does not.
 */
#include "features/search/saved/recent_searches.h"

#include <gtest/gtest.h>

namespace ombrel::recent_searches_test {

using List = std::vector<std::string>;

TEST(RecentSearches, AddTrimsPutsAtTheHeadAndDropsCaseRepeats) {
  struct Case {
    List before;
    std::string text;
    List after;
  };
  // A repeat takes the new spelling, a sixth entry pushes out the oldest, and ÉTÉ shows that
  // lower-casing reaches beyond ASCII.
  const std::vector<Case> cases = {
      {{}, "  cats ", {"cats"}},
      {{"cats", "dogs"}, "Cats", {"Cats", "dogs"}},
      {{"a", "b", "c", "d", "e"}, "f", {"f", "a", "b", "c", "d"}},
      {{"a", "b"}, "   ", {"a", "b"}},
      {{"ÉTÉ"}, "été", {"été"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(withRecentSearch(c.before, c.text), c.after) << c.text;
}

TEST(RecentSearches, RemoveIsExact) {
  EXPECT_EQ(withoutRecentSearch({"cats", "Cats"}, "Cats"), List{"cats"});
}

}  // namespace ombrel::recent_searches_test
