#include "features/search/engine/text_hit_set.h"

#include <gtest/gtest.h>

namespace ombrel {
namespace {

// Ids read out of order, with repeats (a file with text of two versions) and ids that are prefixes of
// one another.
TextHitSet readInOrder(std::initializer_list<std::string_view> ids) {
  TextHitSet set;
  for (auto id : ids)
    set.add(id);
  set.seal();
  return set;
}

TEST(TextHitSet, FindsExactlyTheIdsReadWhateverTheirOrder) {
  const TextHitSet set = readInOrder({"c", "abc", "b", "abc", "ab", "c"});
  EXPECT_EQ(set.size(), 4u);
  EXPECT_EQ(set.ids(), (std::vector<std::string>{"ab", "abc", "b", "c"}));
  const std::vector<std::pair<std::string_view, bool>> cases = {{"ab", true}, {"abc", true}, {"b", true},
                                                                {"c", true},  {"a", false},  {"abcd", false},
                                                                {"", false},  {"d", false},  {"bb", false}};
  for (const auto& [id, found] : cases)
    EXPECT_EQ(set.contains(id), found) << id;
}

TEST(TextHitSet, EqualByIdsNotByReadingOrderAndEmptyAfterClear) {
  EXPECT_EQ(readInOrder({"b", "a", "b"}), (TextHitSet{"a", "b"}));
  EXPECT_FALSE(readInOrder({"a"}) == (TextHitSet{"a", "b"}));
  EXPECT_FALSE(readInOrder({"ab"}) == (TextHitSet{"a", "b"}));
  TextHitSet set{"a", "b"};
  const TextHitSet copy = set;
  set.clear();
  EXPECT_TRUE(set.empty());
  EXPECT_FALSE(set.contains("a"));
  EXPECT_TRUE(copy.contains("b"));
  EXPECT_EQ(TextHitSet{}, set);
}

}  // namespace
}  // namespace ombrel
