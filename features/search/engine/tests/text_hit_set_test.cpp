/*
 * Checks that a TextHitSet gives the same answers however its ids arrived: shuffled, repeated, or
 * as prefixes of one another. readInOrder adds ids singly and seals once, and the sealed set is
 * then asked for lookups, size, listing and equality. The large case makes the buffers grow during
 * the read.
 */
#include "features/search/engine/text_hit_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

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
  // The misses include a prefix of stored ids, a longer form of one and the empty id, so a match
  // on part of the shared characters would show.
  const std::vector<std::pair<std::string_view, bool>> cases = {{"ab", true}, {"abc", true}, {"b", true},
                                                                {"c", true},  {"a", false},  {"abcd", false},
                                                                {"", false},  {"d", false},  {"bb", false}};
  for (const auto& [id, found] : cases)
    EXPECT_EQ(set.contains(id), found) << id;
}

TEST(TextHitSet, ManyIdsReadShuffledAreFoundAndOthersAreNot) {
  auto idOf = [](int i) {
    char id[40];
    // The odd multiplier, wrapping at 32 bits, gives each i different leading digits. An id is 36
    // characters, which fits the buffer with its terminator.
    std::snprintf(id, sizeof id, "%08x-0000-4000-8000-%012d", i * 2654435761u, i);
    return std::string(id);
  };
  std::vector<std::string> read;
  for (int i = 0; i < 5000; ++i)
    read.push_back(idOf(i * 2));
  // Every tenth id twice, as a file whose text two terms matched.
  for (int i = 0; i < 5000; i += 10)
    read.push_back(idOf(i * 2));
  std::shuffle(read.begin(), read.end(), std::mt19937(7));
  TextHitSet set;
  // The 5500 ids take 198000 characters, so both buffers may move during the read; offsets survive
  // that where pointers would not.
  set.reserve(100, 100);  // less room than the ids take
  for (const auto& id : read)
    set.add(id);
  set.seal();
  EXPECT_EQ(set.size(), 5000u);
  int found = 0;
  int strays = 0;
  for (int i = 0; i < 10000; ++i) {
    const bool in = set.contains(idOf(i));
    if (i % 2 == 0)
      found += in;
    else
      strays += in;
  }
  EXPECT_EQ(found, 5000);
  EXPECT_EQ(strays, 0);
  const auto ids = set.ids();
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
  EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
}

TEST(TextHitSet, EqualByIdsNotByReadingOrderAndEmptyAfterClear) {
  EXPECT_EQ(readInOrder({"b", "a", "b"}), (TextHitSet{"a", "b"}));
  EXPECT_FALSE(readInOrder({"a"}) == (TextHitSet{"a", "b"}));
  // Both sides hold the characters ab, so only the spans tell one id from two.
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
