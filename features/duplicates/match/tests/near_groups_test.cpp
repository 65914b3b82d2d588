#include "features/duplicates/match/near_groups.h"

#include "features/duplicates/prints/near_print.h"

#include <gtest/gtest.h>

#include <random>

namespace ombrel::duplicates::groups_test {

Bytes contrastGrid(uint32_t seed) {
  std::mt19937 random(seed);
  Bytes grid(256);
  for (auto& level : grid)
    level = static_cast<uint8_t>(30 + random() % 190);
  return grid;
}

NearInput shot(const std::string& id, int64_t w, int64_t captureMs, uint32_t look = 1) {
  NearInput input;
  input.id = id;
  input.dhash = 0x5555aaaa5555aaaaLL;
  input.gray = contrastGrid(look);
  input.width = w;
  input.height = w * 3 / 4;
  input.sizeBytes = w * 100;
  input.captureMs = captureMs;
  input.captureSource = "exif";
  input.fileName = id + ".jpg";
  input.kind = "image";
  return input;
}

std::vector<std::vector<std::string>> idsOf(const std::vector<NearGroup>& groups) {
  std::vector<std::vector<std::string>> out;
  for (const auto& group : groups) {
    std::vector<std::string> ids;
    for (const auto& file : group.files)
      ids.push_back(file.id);
    out.push_back(ids);
  }
  return out;
}

TEST(NearGroups, StarsAroundTheBestFileNewestFirst) {
  const int64_t t = 1'700'000'000'000;
  std::vector<NearInput> inputs = {
      shot("small", 1000, t),
      shot("big", 4000, t),
      shot("mid", 2000, t),
      // Another picture, a day later: its own group.
      shot("later-a", 3000, t + 86'400'000, 2),
      shot("later-b", 3000, t + 86'400'000, 2),
      shot("alone", 3000, t, 3),
  };
  auto groups = nearGroupsOf(inputs, {});
  EXPECT_EQ(idsOf(groups),
            (std::vector<std::vector<std::string>>{{"later-a", "later-b"}, {"big", "mid", "small"}}));
  EXPECT_EQ(groups[1].key(), "big|mid|small");
  EXPECT_EQ(groups[1].set, NearSet::smallerCopy);
  EXPECT_EQ(groups[0].set, NearSet::sameSize);
  NearGroup burst{groups[0].files, NearSet::burst};
  EXPECT_EQ(burst.key(), "burst:later-a|later-b");
}

TEST(NearGroups, DismissalsCountAgainstTheBestFileOnly) {
  const int64_t t = 1'700'000'000'000;
  std::vector<NearInput> inputs = {shot("a", 4000, t), shot("b", 3000, t), shot("c", 2000, t)};
  // b and c remembered as different still join a's group.
  EXPECT_EQ(idsOf(nearGroupsOf(inputs, {pairKey("c", "b")})),
            (std::vector<std::vector<std::string>>{{"a", "b", "c"}}));
  // b remembered as different from a stays out of a's group and anchors one of its own with... nothing
  // left, since c was taken by a.
  EXPECT_EQ(idsOf(nearGroupsOf(inputs, {pairKey("a", "b")})),
            (std::vector<std::vector<std::string>>{{"a", "c"}}));
  // With both of a's pairs dismissed, b anchors c.
  EXPECT_EQ(idsOf(nearGroupsOf(inputs, {pairKey("a", "b"), pairKey("a", "c")})),
            (std::vector<std::vector<std::string>>{{"b", "c"}}));
}

TEST(NearGroups, FlatGridsAndMissingPrintsNeverGroup) {
  const int64_t t = 1'700'000'000'000;
  NearInput flatA = shot("flat-a", 4000, t), flatB = shot("flat-b", 3000, t);
  // Two levels a few steps apart: a spread below 6.
  for (size_t i = 0; i < 256; ++i)
    flatA.gray[i] = flatB.gray[i] = static_cast<uint8_t>(100 + (i % 2) * 10);
  NearInput bare = shot("bare", 2000, t);
  bare.gray.clear();
  EXPECT_TRUE(nearGroupsOf({flatA, flatB, bare, shot("x", 1000, t)}, {}).empty());
  // A spread of exactly 6 is enough.
  for (size_t i = 0; i < 256; ++i)
    flatA.gray[i] = flatB.gray[i] = static_cast<uint8_t>(100 + (i % 2) * 12);
  EXPECT_EQ(nearGroupsOf({flatA, flatB}, {}).size(), 1u);
}

// Every position against every later one, the rule without its index.
std::vector<std::vector<std::string>> bruteForce(std::vector<NearInput> inputs, const PairKeys& dismissed) {
  std::vector<NearInput> kept;
  for (auto& input : inputs)
    if (greyStdDev(input.gray) >= 6.0) kept.push_back(input);
  std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return compareNearBest(a, b) < 0; });
  std::vector<bool> taken(kept.size());
  std::vector<std::pair<int64_t, std::vector<std::string>>> groups;
  for (size_t i = 0; i < kept.size(); ++i) {
    if (taken[i]) continue;
    std::vector<std::string> ids{kept[i].id};
    for (size_t d = i + 1; d < kept.size(); ++d) {
      if (taken[d] || !nearInputDistance(kept[i], kept[d]) ||
          dismissed.count(pairKey(kept[i].id, kept[d].id)))
        continue;
      taken[d] = true;
      ids.push_back(kept[d].id);
    }
    if (ids.size() > 1) groups.emplace_back(kept[i].captureMs.value_or(0), ids);
  }
  std::stable_sort(groups.begin(), groups.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<std::vector<std::string>> out;
  for (auto& group : groups)
    out.push_back(group.second);
  return out;
}

TEST(NearGroups, TheBandIndexMissesNothingThatBruteForceFinds) {
  std::mt19937_64 random(79);
  std::vector<NearInput> inputs;
  PairKeys dismissed;
  // 2,000 prints: 400 pictures, each with copies a few bits and levels away, some within an hour.
  for (int picture = 0; picture < 400; ++picture) {
    NearInput base = shot("p" + std::to_string(picture), 4000, 1'600'000'000'000 + picture * 60'000,
                          static_cast<uint32_t>(picture + 10));
    base.dhash = static_cast<int64_t>(random());
    for (int copy = 0; copy < 5; ++copy) {
      NearInput input = base;
      input.id = base.id + "-" + std::to_string(copy);
      input.width = 4000 - copy * 500;
      input.height = input.width * 3 / 4;
      for (int flip = 0; flip < static_cast<int>(random() % 7); ++flip)
        input.dhash ^= int64_t{1} << (random() % 64);
      for (int cell = 0; cell < static_cast<int>(random() % 4); ++cell) {
        auto& level = input.gray[random() % 256];
        level = static_cast<uint8_t>(level + random() % 14);
      }
      if (random() % 5 == 0) *input.captureMs += 3'600'000;
      if (random() % 7 == 0) input.captureSource = "importTime";
      inputs.push_back(input);
    }
    if (picture % 9 == 0) dismissed.insert(pairKey(base.id + "-0", base.id + "-1"));
  }
  auto groups = nearGroupsOf(inputs, dismissed);
  EXPECT_GT(groups.size(), 300u);
  EXPECT_EQ(idsOf(groups), bruteForce(inputs, dismissed));
}

// Many hashes sharing one band's bits (skies and walls print alike) take the long-run path; it finds the same
// groups.
TEST(NearGroups, LongRunsOfOneBandFindWhatBruteForceFinds) {
  std::mt19937_64 random(31);
  std::vector<NearInput> inputs;
  for (int picture = 0; picture < 1400; ++picture) {
    NearInput base = shot("s" + std::to_string(picture), 4000, 1'600'000'000'000 + picture * 1000,
                          static_cast<uint32_t>(picture + 5000));
    // The lowest band all zero, and mostly one value in the second.
    base.dhash = static_cast<int64_t>(random() & ~uint64_t{0x3ff});
    if (picture % 3) base.dhash &= ~int64_t{0x1ffc00};
    inputs.push_back(base);
    if (picture % 4 == 0) {
      NearInput copy = base;
      copy.id += "-copy";
      copy.width = 2000;
      copy.height = 1500;
      copy.dhash ^= int64_t{1} << (random() % 64);
      inputs.push_back(copy);
    }
  }
  auto groups = nearGroupsOf(inputs, {});
  EXPECT_GE(groups.size(), 350u);
  EXPECT_EQ(idsOf(groups), bruteForce(inputs, {}));
}

}  // namespace ombrel::duplicates::groups_test
