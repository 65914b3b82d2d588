/*
 * Pins the text form of a moment's key, its start and file count joined by a dash, and how parsed
 * keys are matched against moments. A key matches on the exact start but leaves room for the file
 * count to grow. The list functions work on plain values, oldest key first, and return nothing
 * when there is no change to store.
 */
#include "features/moments/clustering/moment_keys.h"

#include <gtest/gtest.h>

namespace ombrel::moments_test {

Moment sized(int64_t startMs, size_t files) {
  Moment m;
  m.startMs = startMs;
  for (size_t i = 0; i < files; ++i)
    m.fileIds.push_back("f" + std::to_string(i));
  return m;
}

TEST(MomentKeys, KeyAndParsing) {
  EXPECT_EQ(momentKey(sized(5000, 23)), "5000-23");
  EXPECT_EQ(momentKey(sized(-86'400'000, 3)), "-86400000-3");

  // Of the two keys starting at 5000 the count 23 remains. A missing or negative count drops the
  // key, and so does a start too big for 64 bits, which is not clamped.
  const MomentKeys keys({"5000-23", "5000-12", "-86400000-3", "-5", "x-1", "7-", "7-x", "7--1", "1.5-2",
                         "+8-2", "99999999999999999999-1", "8-2"});
  EXPECT_EQ(keys.counts(), (std::map<int64_t, int64_t>{{-86'400'000, 3}, {5000, 23}, {8, 2}}));
}

TEST(MomentKeys, HeldUntilMoreThanTwiceTheSize) {
  const MomentKeys keys({"1000-12"});
  EXPECT_TRUE(keys.holds(sized(1000, 12)));
  EXPECT_TRUE(keys.holds(sized(1000, 24)));
  EXPECT_FALSE(keys.holds(sized(1000, 25)));
  EXPECT_FALSE(keys.holds(sized(1001, 12)));
  EXPECT_TRUE(MomentKeys({"-1000-12"}).holds(sized(-1000, 12)));
  // Doubling this count would overflow int64_t, so the limit has to hold without wrapping.
  EXPECT_TRUE(MomentKeys({"1-9223372036854775807"}).holds(sized(1, 3)));
}

TEST(MomentKeys, DecodeTakesOnlyArraysOfTexts) {
  struct Case {
    std::optional<std::string> text;
    std::vector<std::string> keys;
  } cases[] = {
      {std::nullopt, {}},
      {"", {}},
      {"not json", {}},
      {R"({"a":1})", {}},
      {R"("1-2")", {}},
      {R"(["1-2", 3, null, ["x"], "1-2", "4-5"])", {"1-2", "4-5"}},
      {"[" + std::string(300'000, ' ') + "]", {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(decodeKeyList(c.text), c.keys) << c.text.value_or("<none>").substr(0, 40);
  EXPECT_EQ(decodeKeySet(R"(["b","a"])"), (std::set<std::string>{"a", "b"}));
}

TEST(MomentKeys, DismissKeepsTheNewest500AndUndoFindsOnlyWhatIsThere) {
  std::vector<std::string> keys;
  // The result is dereferenced unchecked, which is valid because each key here is new.
  for (int i = 0; i < 500; ++i)
    keys = *withDismissed(keys, std::to_string(i) + "-8");
  EXPECT_FALSE(withDismissed(keys, "3-8"));
  const auto full = withDismissed(keys, "500-8");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->size(), 500u);
  // The 501st key pushes out the oldest, "0-8", so its undo below finds nothing.
  EXPECT_EQ(full->front(), "1-8");
  EXPECT_EQ(full->back(), "500-8");
  EXPECT_FALSE(withoutDismissed(*full, "0-8"));
  const auto undone = withoutDismissed(*full, "250-8");
  ASSERT_TRUE(undone);
  EXPECT_EQ(undone->size(), 499u);
  EXPECT_EQ(decodeKeyList(encodeKeyList(*undone)), *undone);
}

}  // namespace ombrel::moments_test
