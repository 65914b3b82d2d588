/*
 * Checks the tick rule, the list shown, the pair rules and the texts of the review on hand-made
 * items. The items live in memory and their paths need not exist, since the code under test
 * handles paths as text. Time is passed in as a number, so the age limit does not depend on the
 * clock.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "features/cleanup/review/review_state.h"

namespace ombrel::cleanup {
namespace review_test {

// The defaults give an item without pair, without capture time and with 10 bytes. No live copy or
// library deletion is set here, and the tests count on such an item being ticked.
FreeItem item(const std::string& path, std::optional<std::string> pair = std::nullopt, int64_t size = 10,
              std::optional<int64_t> captureMs = std::nullopt) {
  FreeItem i;
  i.path = path;
  i.size = size;
  i.pairId = std::move(pair);
  i.captureMs = captureMs;
  return i;
}

std::vector<std::string> pathsOf(const std::vector<FreeItem>& items) {
  std::vector<std::string> out;
  for (const auto& i : items)
    out.push_back(i.path);
  return out;
}

TEST(ReviewState, TickRule) {
  struct Case {
    bool liveCopy;
    bool onlyCopy;
    std::optional<bool> manual;
    bool ticked;
  };
  // A last copy has no stored original to read back: it moves only when the user ticks it.
  const Case cases[] = {
      {false, false, std::nullopt, true}, {true, false, std::nullopt, false},
      {false, true, std::nullopt, false}, {true, true, std::nullopt, false},
      {false, true, true, true},          {true, false, true, true},
      {false, false, false, false},
  };
  for (const auto& c : cases) {
    ReviewState state;
    auto i = item("/w/a.jpg");
    i.liveCopy = c.liveCopy;
    i.deletedInLibrary = c.onlyCopy;
    if (c.manual) state.manual[i.path] = *c.manual;
    EXPECT_EQ(state.isTicked(i), c.ticked) << c.liveCopy << c.onlyCopy << c.manual.value_or(false);
  }
  EXPECT_EQ(lastCopiesSentence(1), "1 photo deleted from the library for good: this is its last copy.");
  EXPECT_EQ(lastCopiesSentence(3), "3 photos deleted from the library for good: these are the last copies.");
}

TEST(ReviewState, TogglingOneHalfOfAPairTicksBothEvenWhenHidden) {
  ReviewState state;
  state.items = {item("/w/IMG_1.HEIC", "p1"), item("/w/IMG_1.MOV", "p1"), item("/w/other.jpg")};
  // The filter is lower case and the name upper case, so the match also shows that case is
  // ignored. The second half of the pair is now hidden.
  state.filter = "heic";
  const auto now = 1'000'000;
  ASSERT_EQ(pathsOf(state.shown(now)), (std::vector<std::string>{"/w/IMG_1.HEIC"}));
  // The first item is ticked by default, so toggling it stores false for both paths of pair p1 and
  // nothing for the third item.
  state.manual = toggled(state, state.items[0]);
  EXPECT_FALSE(state.isTicked(state.items[1]));  // the hidden video follows its still
  EXPECT_TRUE(state.isTicked(state.items[2]));
  // Ticking all changes only what is shown.
  state.filter = "";
  // The pair was unticked by the toggle above. Unticking the third item as well leaves nothing for
  // selected to return.
  state.manual = tickedAll(state, {state.items[2]}, false);
  EXPECT_FALSE(state.isTicked(state.items[2]));
  EXPECT_TRUE(state.selected(now).empty());
}

TEST(ReviewState, ShownFollowsTheAgeLimitAndTheSort) {
  const int64_t day = 86'400'000;
  // Measured in days, now is 100, b was taken on day 60, A on day 90, and c has no capture time.
  // The sizes are 5, 50 and 20, so each sort gives a different reason for its order.
  const int64_t now = 100 * day;
  ReviewState state;
  state.items = {item("/w/b.jpg", std::nullopt, 5, now - 40 * day),
                 item("/w/A.jpg", std::nullopt, 50, now - 10 * day), item("/w/c.jpg", std::nullopt, 20)};
  // The default sort is folder, which keeps the order the items were given in.
  EXPECT_EQ(pathsOf(state.shown(now)), (std::vector<std::string>{"/w/b.jpg", "/w/A.jpg", "/w/c.jpg"}));
  state.sort = ReviewSort::date;
  EXPECT_EQ(pathsOf(state.shown(now)), (std::vector<std::string>{"/w/A.jpg", "/w/b.jpg", "/w/c.jpg"}));
  state.sort = ReviewSort::size;
  EXPECT_EQ(pathsOf(state.shown(now)), (std::vector<std::string>{"/w/A.jpg", "/w/c.jpg", "/w/b.jpg"}));
  state.sort = ReviewSort::name;
  EXPECT_EQ(pathsOf(state.shown(now)), (std::vector<std::string>{"/w/A.jpg", "/w/b.jpg", "/w/c.jpg"}));
  // With an age limit an item without a capture time is gone.
  state.olderThanDays = 30;
  // The cut-off is day 70: b from day 60 stays, A from day 90 is too new.
  EXPECT_EQ(pathsOf(state.shown(now)), (std::vector<std::string>{"/w/b.jpg"}));
  // The path has no leading slash and no name is known for it, so the path itself is shown.
  EXPECT_EQ(state.displayName(item("asset-7")), "asset-7");
}

TEST(ReviewState, PairsGoTogetherOrNotAtAll) {
  auto still = item("/w/s.heic", "p");
  auto video = item("/w/s.mov", "p");
  auto single = item("/w/x.jpg");
  // Pair p has two items in the full list and one among the chosen, so the still is reported. The
  // single item has no pair and cannot be partial.
  EXPECT_EQ(partialPairs({still, single}, {still, video, single}), (std::set<std::string>{"/w/s.heic"}));
  EXPECT_TRUE(partialPairs({still, video, single}, {still, video, single}).empty());
  // A reason on the video alone has to reach the still as partnerStays and must leave the unpaired
  // item without one.
  video.reason = FreeReason::uploadQueued;
  auto stays = withPartnerStays({still, video, single});
  EXPECT_EQ(stays[0].reason, FreeReason::partnerStays);
  EXPECT_EQ(stays[2].reason, std::nullopt);
  EXPECT_EQ(withPartnerStays({single}), std::vector<FreeItem>{single});
}

TEST(ReviewState, Texts) {
  EXPECT_EQ(
      removalExplanation(ReviewKind::removed, std::nullopt),
      "Each file is hashed now and held against its record. Then they go to the Trash, until you empty it.");
  EXPECT_EQ(undoRefusalText(2, 1),
            "2 came back. The system did not let the app put back 1 file. They are safe in the Trash: drag "
            "them out "
            "in the file manager.");
  // The first 45 characters are enough to show that the sentence about files that came back is
  // missing when the count is 0.
  EXPECT_EQ(undoRefusalText(0, 3).substr(0, 45), "The system did not let the app put back 3 fil");
  EXPECT_EQ(puttingBackNote(1), "Putting 1 file back.");
  EXPECT_EQ(putBackDoneNotice(3), "3 files put back.");
}

}  // namespace review_test
}  // namespace ombrel::cleanup
