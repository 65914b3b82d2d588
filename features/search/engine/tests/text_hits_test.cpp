/*
 * Checks that TextHits finds the rows added and no others, whatever their order and repeats. Each
 * set is filled, sealed and only then queried, since lookup and equality both rely on the sorted,
 * repeat-free list that seal leaves.
 */
#include "features/search/engine/text_hits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace ombrel {
namespace {

TextHits readInOrder(std::initializer_list<int64_t> rowids) {
  TextHits hits;
  for (auto rowid : rowids)
    hits.add(rowid);
  hits.seal();
  return hits;
}

// A second term's rows come after the first's, out of order, and repeat the texts both terms matched.
TEST(TextHits, FindsExactlyTheRowsReadWhateverTheirOrder) {
  // The step from 12 down to 1 makes seal sort; dropping the second 9 and 3 leaves five of seven
  // rows.
  const TextHits hits = readInOrder({3, 9, 12, 1, 9, 3, 40});
  EXPECT_EQ(hits.size(), 5u);
  // The misses lie below the smallest row, above the largest and in the gaps between.
  const std::vector<std::pair<int64_t, bool>> cases = {{1, true},   {3, true},  {9, true},  {12, true},
                                                       {40, true},  {0, false}, {2, false}, {10, false},
                                                       {41, false}, {-1, false}};
  for (const auto& [rowid, found] : cases)
    EXPECT_EQ(hits.contains(rowid), found) << rowid;
}

TEST(TextHits, ManyRowsReadShuffledAreFoundAndOthersAreNot) {
  std::vector<int64_t> read;
  for (int64_t i = 0; i < 5000; ++i)
    read.push_back(i * 2);
  for (int64_t i = 0; i < 5000; i += 10)
    read.push_back(i * 2);
  std::shuffle(read.begin(), read.end(), std::mt19937(7));
  TextHits hits;
  hits.reserve(100);  // less room than the rows take
  for (auto rowid : read)
    hits.add(rowid);
  hits.seal();
  EXPECT_EQ(hits.size(), 5000u);
  int found = 0;
  int strays = 0;
  // Even numbers were added and odd ones were not, so each lookup adds 0 or 1 to the counter for
  // its parity.
  for (int64_t i = 0; i < 10000; ++i)
    (i % 2 == 0 ? found : strays) += hits.contains(i);
  EXPECT_EQ(found, 5000);
  EXPECT_EQ(strays, 0);
}

TEST(TextHits, EqualByRowsNotByReadingOrderAndEmptyAfterClear) {
  // Equality compares the lists element by element, so it ignores reading order only once both
  // sides are sealed.
  EXPECT_EQ(readInOrder({2, 1, 2}), (TextHits{1, 2}));
  EXPECT_FALSE(readInOrder({1}) == (TextHits{1, 2}));
  TextHits hits{1, 2};
  const TextHits copy = hits;
  hits.clear();
  EXPECT_TRUE(hits.empty());
  EXPECT_FALSE(hits.contains(1));
  EXPECT_TRUE(copy.contains(2));
  EXPECT_EQ(TextHits{}, hits);
}

}  // namespace
}  // namespace ombrel
