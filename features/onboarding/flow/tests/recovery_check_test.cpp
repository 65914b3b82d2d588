#include "features/onboarding/flow/recovery_check.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

namespace ombrel {
namespace {

TEST(SplitMnemonic, TakesPastedPhrasesApart) {
  const std::pair<QString, QStringList> cases[] = {
      {"", {}},
      {"  \n\t ", {}},
      {"abandon ability able", {"abandon", "ability", "able"}},
      {"  Abandon\n\nABILITY \t able\r\n", {"abandon", "ability", "able"}},
      {QString::fromUtf8("abandon\u00a0ability"), {"abandon", "ability"}},
  };
  for (const auto& [text, words] : cases) {
    SCOPED_TRACE(text.toStdString());
    EXPECT_EQ(splitMnemonic(text), words);
  }
}

TEST(CheckPositions, DrawsThreeDifferentPositionsInOrder) {
  std::mt19937 seeded(20261218);
  RandomBelow random = [&seeded](uint32_t bound) { return uint32_t(seeded() % bound); };
  std::set<std::vector<int>> seen;
  for (int round = 0; round < 50; ++round) {
    auto positions = drawCheckPositions(24, random);
    ASSERT_EQ(positions.size(), 3u);
    EXPECT_LT(positions[0], positions[1]);
    EXPECT_LT(positions[1], positions[2]);
    EXPECT_GE(positions[0], 0);
    EXPECT_LT(positions[2], 24);
    seen.insert(positions);
  }
  EXPECT_GT(seen.size(), 1u);  // two checks may ask for different words

  // Repeats of the source are drawn again until the positions differ.
  std::vector<uint32_t> draws{5, 5, 1, 5, 1, 0};
  size_t next = 0;
  EXPECT_EQ(drawCheckPositions(24, [&](uint32_t) { return draws[next++]; }), (std::vector<int>{0, 1, 5}));
  EXPECT_EQ(drawCheckPositions(2, random).size(), 2u);
  EXPECT_TRUE(drawCheckPositions(0, random).empty());
  // The secure source stays below its bound.
  for (int i = 0; i < 20; ++i)
    EXPECT_LT(secureRandomBelow(24), 24u);
}

TEST(CheckPositions, TypedWordsMatchWithoutCaseOrBlanks) {
  const QStringList words = splitMnemonic("alpha bravo charlie delta echo");
  const std::vector<int> positions{0, 2, 4};
  EXPECT_TRUE(typedWordsMatch(words, positions, {"alpha", "charlie", "echo"}));
  EXPECT_TRUE(typedWordsMatch(words, positions, {" ALPHA ", "Charlie\n", "echo"}));
  EXPECT_FALSE(typedWordsMatch(words, positions, {"alpha", "bravo", "echo"}));
  EXPECT_FALSE(typedWordsMatch(words, positions, {"alpha", "charlie", ""}));
  EXPECT_FALSE(typedWordsMatch(words, positions, {"alpha", "charlie"}));
  EXPECT_FALSE(typedWordsMatch(words, {0, 9}, {"alpha", "x"}));
}

}  // namespace
}  // namespace ombrel
