/*
 * Checks how facts and ratings are read from index rows, with malformed values next to sound ones.
 * A bad value must come back as an empty or zero field and leave the rest of its row usable.
 */
#include "features/timeline/bursts/burst_facts.h"

#include <gtest/gtest.h>

#include "features/timeline/bursts/tests/burst_fixtures.h"

namespace ombrel::bursts::facts_test {

using fixtures::BurstIndex;

TEST(BurstFacts, OnlyWellFormedPrintsRatingsAndMarksCount) {
  BurstIndex rig;
  rig.photo("ok", R"({"rating":4})", 123, "img_0001.jpg");
  rig.print("ok", Bytes(256, 7));
  // This rating is text, not a number, and its print is one byte short of 256; both are dropped,
  // yet the row still counts.
  rig.photo("short", R"({"rating":"5"})");
  rig.print("short", Bytes(255, 7));
  // A rating of 300 is read unchanged; clamping happens later, when the frames are packed.
  rig.photo("long", R"({"rating":300})");
  rig.print("long", Bytes(257, 7));
  rig.photo("fraction", R"({"rating":4.7})");
  rig.photo("a list", "[1,{\"rating\":5}]");
  // Empty and repeated frame ids are left out, so four entries come back as ok and long.
  rig.photo("merged", R"({"ext":{"burstMerge":{"v":1,"frames":["ok","","ok","long"],"ref":"ok"}}})");
  rig.photo("mark as text", R"({"ext":{"burstMerge":"{\"v\":1,\"frames\":[\"ok\"],\"ref\":\"ok\"}"}})");
  rig.photo("empty frames", R"({"ext":{"burstMerge":{"v":1,"frames":["",""],"ref":"ok"}}})");
  // The fixture's insert has no pair, so it is set afterwards.
  rig.index.exec("UPDATE files SET pair_id = 'clip' WHERE id = 'fraction'");

  const std::vector<std::string> ids = {"ok",     "short",        "long",         "fraction", "a list",
                                        "merged", "mark as text", "empty frames", "unknown"};
  BurstFactsMap facts;
  loadBurstFacts(*rig.index, ids, facts);
  // Nine ids are asked for, but unknown has no row and gets no entry.
  ASSERT_EQ(facts.size(), 8u);
  EXPECT_EQ(facts["ok"].gray, Bytes(256, 7));
  EXPECT_EQ(facts["ok"].rating, 4);
  EXPECT_EQ(facts["ok"].sizeBytes, 123);
  EXPECT_EQ(facts["ok"].fileName, "img_0001.jpg");
  EXPECT_TRUE(facts["short"].gray.empty());
  EXPECT_EQ(facts["short"].rating, 0);
  EXPECT_TRUE(facts["long"].gray.empty());
  EXPECT_EQ(facts["long"].rating, 300);
  EXPECT_EQ(facts["fraction"].rating, 4);
  EXPECT_TRUE(facts["fraction"].paired);
  EXPECT_FALSE(facts["ok"].paired);
  EXPECT_EQ(facts["a list"].rating, 0);
  EXPECT_EQ(facts["merged"].mergedFrom, (std::vector<std::string>{"ok", "long"}));
  EXPECT_TRUE(facts["mark as text"].mergedFrom.empty());
  EXPECT_TRUE(facts["empty frames"].mergedFrom.empty());

  // Without prints the same rows come back with empty grids.
  auto plain = readBurstFacts(*rig.index, {"ok"}, false);
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_TRUE(plain[0].gray.empty());
  EXPECT_TRUE(readBurstFacts(*rig.index, {}).empty());
}

TEST(BurstFacts, ReadsManyIdsInSlices) {
  BurstIndex rig;
  std::vector<std::string> ids;
  // One transaction around the inserts spares a commit for each photo.
  rig.index.exec("BEGIN");
  for (int i = 0; i < 1'201; ++i) {
    ids.push_back("p" + std::to_string(i));
    rig.photo(ids.back(), i % 2 ? R"({"rating":2})" : "{}");
  }
  rig.index.exec("COMMIT");
  EXPECT_EQ(readBurstFacts(*rig.index, ids).size(), 1'201u);
  auto ratings = readRatings(*rig.index, ids);
  ASSERT_EQ(ratings.size(), 1'201u);
  EXPECT_EQ(ratings["p1"], 2);
  // The last id has an even number, so its metadata is empty and the rating reads as 0.
  EXPECT_EQ(ratings["p1200"], 0);
}

}  // namespace ombrel::bursts::facts_test
