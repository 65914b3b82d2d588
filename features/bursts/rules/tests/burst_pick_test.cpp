/*
 * Checks the choice of the suggested frame on small bursts whose ids, sizes, marks and looks are
 * set by hand. The table runs suggestBurstFrame through its rules, including the cases where one
 * rule gives way to the next. The tests after it call pickByLooks and bestOf directly, for limits
 * that the final suggestion would hide.
 */
#include "features/bursts/rules/burst_pick.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ombrel::bursts::pick_test {

// The defaults give an unmarked frame of 1000 bytes, so a case names only what it is about and
// equal sizes leave the size rule without a winner.
BurstShot shot(std::string id, int64_t size = 1000, bool favorite = false, int rating = 0,
               bool merged = false) {
  BurstShot s;
  s.id = std::move(id);
  // Depends on the id's length only, so "a" and "b" share a time. No rule tested here reads it.
  s.captureMs = 1000 * int64_t(s.id.size());
  s.sizeBytes = size;
  s.favorite = favorite;
  s.rating = rating;
  s.merged = merged;
  return s;
}

// Each face is a pair of quality and sharpness, in that order.
FrameLook look(double sharpness, std::vector<std::pair<double, double>> faces = {}) {
  return FrameLook{sharpness, std::move(faces)};
}

// `name` becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores.
struct PickCase {
  const char* name;
  std::vector<BurstShot> frames;
  FrameLooks looks;
  bool facesKnown;
  BurstSuggestion expected;
};

class SuggestBurstFrame : public testing::TestWithParam<PickCase> {};

TEST_P(SuggestBurstFrame, TakesTheFirstRuleThatYieldsAFrame) {
  const PickCase& c = GetParam();
  EXPECT_EQ(suggestBurstFrame(c.frames, c.looks, c.facesKnown), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, SuggestBurstFrame,
    testing::Values(
        // Only the favourite rated 5 is left, so the looks that favour the other one are not asked.
        PickCase{"FavouritesRated3And5",
                 {shot("a", 5000, true, 3), shot("b", 1000, true, 5), shot("c", 9000)},
                 {{"a", look(900)}, {"b", look(10)}, {"c", look(10)}},
                 true,
                 {"b", BurstReason::favorite}},
        PickCase{"FavouriteOutranksAHigherRating",
                 {shot("a", 1000, false, 5), shot("b", 1000, true, 1)},
                 {},
                 false,
                 {"b", BurstReason::favorite}},
        PickCase{"ThreeRated4TheLooksDecide",
                 {shot("a", 9000, false, 4), shot("b", 1000, false, 4), shot("c", 1000, false, 4),
                  shot("d", 1000, false, 2)},
                 {{"a", look(10)}, {"b", look(100)}, {"c", look(10)}, {"d", look(1000)}},
                 false,
                 {"b", BurstReason::rating}},
        PickCase{"ThreeRated4NoLookDecidesTheLargestWins",
                 {shot("a", 1000, false, 4), shot("b", 3000, false, 4), shot("c", 3000, false, 4)},
                 {{"a", look(10)}, {"b", look(10)}, {"c", look(10)}},
                 false,
                 {"b", BurstReason::rating}},
        PickCase{"TwoMergedPicturesTheLaterOne",
                 {shot("a"), shot("m1", 1000, false, 0, true), shot("b"), shot("m2", 1000, false, 0, true)},
                 {},
                 false,
                 {"m2", BurstReason::merged}},
        // One frame without a look: no look pick, sizes decide.
        PickCase{"AMissingLook",
                 {shot("a", 1000), shot("b", 1000), shot("c", 1000)},
                 {{"a", look(900)}, {"b", look(10)}},
                 true,
                 {"b", BurstReason::middle}},
        // Faces not all scanned: the frame with the better face does not count, only sharpness.
        PickCase{"FacesNotAllKnown",
                 {shot("a"), shot("b")},
                 {{"a", look(100, {{0.9, 50}})}, {"b", look(200, {{0.1, 10}})}},
                 false,
                 {"b", BurstReason::sharpest}},
        PickCase{"FacesKnownTheBetterFacesWin",
                 {shot("a"), shot("b")},
                 {{"a", look(100, {{0.9, 50}})}, {"b", look(200, {{0.1, 10}})}},
                 true,
                 {"a", BurstReason::faces}},
        PickCase{"SharpnessRatio1059DoesNotStandOut",
                 {shot("a"), shot("b"), shot("c")},
                 {{"a", look(100)}, {"b", look(105.9)}, {"c", look(50)}},
                 false,
                 {"b", BurstReason::middle}},
        PickCase{"SharpnessRatio106StandsOut",
                 {shot("a"), shot("b"), shot("c")},
                 {{"a", look(106)}, {"b", look(100)}, {"c", look(50)}},
                 false,
                 {"a", BurstReason::sharpest}},
        PickCase{"FourEqualSizes",
                 {shot("a"), shot("b"), shot("c"), shot("d")},
                 {},
                 false,
                 {"c", BurstReason::middle}},
        PickCase{"SizesUnder3PercentApart",
                 {shot("a", 1000), shot("b", 1020), shot("c", 1040)},
                 {},
                 false,
                 {"b", BurstReason::middle}},
        PickCase{"SizeClearlyLargest",
                 {shot("a", 1000), shot("b", 1020), shot("c", 1051)},
                 {},
                 false,
                 {"c", BurstReason::largest}}),
    [](const testing::TestParamInfo<PickCase>& info) { return std::string(info.param.name); });

// In the first call the scores are 0.97 and 1.0. The sharpest is "a", as the first of equals, and
// 0.97 is within 5 % of the best; the lead of 1 / 0.97, about 1.031, stays under 1.05.
TEST(PickByLooks, FacesCloseToTheSharpestNeedAClearLeadToDecide) {
  const std::vector<BurstShot> frames{shot("a"), shot("b")};
  // Equal sharpness, the faces of "b" only 3 % better: nothing stands out.
  EXPECT_EQ(pickByLooks(frames, {{"a", look(100, {{0.97, 10}})}, {"b", look(100, {{1.0, 10}})}}, true),
            std::nullopt);
  // A sharper frame whose faces are within 5 % keeps the pick as the sharpest.
  auto sharp = pickByLooks(frames, {{"a", look(200, {{0.97, 10}})}, {"b", look(100, {{1.0, 10}})}}, true);
  // The sharpness ratio is 200 / 100 = 2, and the face score of 0.97 reaches the 0.95 it needs.
  ASSERT_TRUE(sharp);
  EXPECT_EQ(*sharp, std::make_pair(std::string("a"), BurstReason::sharpest));
  // A frame that misses the face the other has scores lower.
  auto faces =
      pickByLooks(frames, {{"a", look(100, {{0.8, 10}})}, {"b", look(100, {{0.8, 10}, {0.8, 10}})}}, true);
  // Both sums are divided by two faces: "a" gets 0.8 / 2 = 0.4 and "b" 1.6 / 2 = 0.8. As 0.4 is
  // below 0.95 * 0.8 = 0.76, the faces decide at once.
  ASSERT_TRUE(faces);
  EXPECT_EQ(*faces, std::make_pair(std::string("b"), BurstReason::faces));
}

TEST(BestOf, FirstOfEqualMaximaAndInfinityWithoutARunnerUp) {
  // The second 5 is the runner-up of the first, so the ratio is 1 and not 5 / 3.
  EXPECT_EQ(bestOf({3, 5, 5}), std::make_pair(size_t(1), 1.0));
  // The order of the values does not matter to the ratio: 8 / 2.
  EXPECT_EQ(bestOf({2, 8}).second, 4.0);
  EXPECT_TRUE(std::isinf(bestOf({7}).second));
  // A runner-up of 0 is treated like none, which avoids a division by 0.
  EXPECT_TRUE(std::isinf(bestOf({7, 0, -1}).second));
}

// Spelled out for each reason, because the screen prints these texts as they are.
TEST(BurstReasonLabel, TheScreensTexts) {
  EXPECT_EQ(burstReasonLabel(BurstReason::favorite), "Your favorite");
  EXPECT_EQ(burstReasonLabel(BurstReason::rating), "Rated highest");
  EXPECT_EQ(burstReasonLabel(BurstReason::merged), "Merged from the frames");
  EXPECT_EQ(burstReasonLabel(BurstReason::faces), "Faces look best");
  EXPECT_EQ(burstReasonLabel(BurstReason::sharpest), "Sharpest");
  EXPECT_EQ(burstReasonLabel(BurstReason::largest), "Largest file");
  EXPECT_EQ(burstReasonLabel(BurstReason::middle), "Middle frame");
}

}  // namespace ombrel::bursts::pick_test
