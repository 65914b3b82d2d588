/*
 * Checks the Clean up page wording for unknown, zero and positive figures. Expected sizes are
 * built with formatBytes, so the tests pin the sentence around a size and not the way sizes are
 * written. RowValues fills one HubFacts step by step, which makes the order of its assignments
 * matter.
 */
#include <gtest/gtest.h>

#include "core/ui/size_format.h"
#include "features/cleanup/review/hub_texts.h"

namespace ombrel::cleanup {
namespace hub_test {

TEST(HubTexts, SummaryByWhatIsKnown) {
  struct Case {
    std::optional<int64_t> removed;
    std::optional<int64_t> freeable;
    HubSummary::Form form;
    std::string headline;
  };
  // The rows cover both figures unknown, one unknown beside a zero, one unknown beside a positive
  // figure, and a zero beside a positive one.
  const Case cases[] = {
      {std::nullopt, std::nullopt, HubSummary::Form::looking, "Looking at this device"},
      // A failed removed count arrives as 0: the freeable part alone decides.
      {0, 5'000'000, HubSummary::Form::total,
       "You could free " + formatBytes(5'000'000) + " on this computer"},
      {std::nullopt, 0, HubSummary::Form::nothing, "Nothing to free on this computer"},
      {2'000'000, std::nullopt, HubSummary::Form::total,
       "You could free " + formatBytes(2'000'000) + " on this computer"},
  };
  for (const auto& c : cases) {
    HubFacts facts;
    facts.removedBytes = c.removed;
    facts.freeableBytes = c.freeable;
    const auto summary = hubSummary(facts);
    // The headline is added to the failure message because it tells which row of the table failed.
    EXPECT_EQ(summary.form, c.form) << c.headline;
    EXPECT_EQ(summary.headline, c.headline);
  }
  // The two figures differ widely, 1 and 999'000, so swapped segments would show. Freeable has to
  // come first.
  HubFacts facts;
  facts.removedBytes = 1;
  facts.freeableBytes = 999'000;
  const auto summary = hubSummary(facts);
  ASSERT_EQ(summary.segments.size(), 2u);
  EXPECT_EQ(summary.segments[0],
            (ShareSegment{formatBytes(999'000) + " in watched folders", 999'000, ShareTone::safe}));
  EXPECT_EQ(summary.segments[1], (ShareSegment{formatBytes(1) + " you removed", 1, ShareTone::other}));
  // Clearing the facts makes the removed bytes unknown again. A known freeable 0 alone must then
  // reach the nothing form, whose extra line appears on a computer and not on a phone.
  facts = {};
  facts.freeableBytes = 0;
  EXPECT_EQ(hubSummary(facts).line, "Check files looks at anything you drop here.");
  facts.onPhone = true;
  EXPECT_EQ(hubSummary(facts).line, std::nullopt);
  EXPECT_EQ(hubSummary(facts).headline, "Nothing to free on this phone");
}

TEST(HubTexts, RowValues) {
  HubFacts facts;
  EXPECT_EQ(removedValue(facts), std::nullopt);
  facts.removedCount = 0;
  EXPECT_EQ(removedValue(facts), "None");
  // The count goes through digit grouping, and 0 bytes leave out the size part together with its
  // comma.
  facts.removedCount = 1234;
  facts.removedBytes = 0;
  EXPECT_EQ(removedValue(facts), "1,234 photos");
  facts.removedBytes = 3'000'000;
  EXPECT_EQ(removedValue(facts), "1,234 photos, " + formatBytes(3'000'000));

  // The phase is still idle and the safe count 0, so there is nothing to say yet.
  EXPECT_EQ(checkFilesValue(facts), std::nullopt);
  facts.safeCount = 2;
  facts.safeBytes = 4'000;
  EXPECT_EQ(checkFilesValue(facts), "2 safe, " + formatBytes(4'000));
  const std::pair<CheckPhase, std::string> phases[] = {{CheckPhase::walking, "Looking"},
                                                       {CheckPhase::checking, "Checking 1,000 of 12,000"},
                                                       {CheckPhase::moving, "Moving to the Trash"},
                                                       {CheckPhase::undoing, "Putting back"}};
  // The safe count of 2 stays set through the loop, so these cases also prove that a running phase
  // hides it. Grouped digits are expected in both numbers.
  facts.checkDone = 1000;
  facts.checkTotal = 12000;
  for (const auto& [phase, text] : phases) {
    facts.checkPhase = phase;
    EXPECT_EQ(checkFilesValue(facts), text);
  }

  EXPECT_EQ(folderValue(std::nullopt), std::nullopt);
  EXPECT_EQ(folderValue(0), "Nothing");
  EXPECT_EQ(folderValue(7'000'000), "Up to " + formatBytes(7'000'000));

  // Absent, zero and one group are three different answers. One group also checks the singular
  // form.
  EXPECT_EQ(nearValue(facts), std::nullopt);
  facts.nearGroups = 0;
  EXPECT_EQ(nearValue(facts), "None");
  facts.nearGroups = 1;
  facts.nearBytes = 500'000;
  EXPECT_EQ(nearValue(facts), "1 group, " + formatBytes(500'000));
  EXPECT_EQ(largestValue(facts), std::nullopt);
  facts.largestFile = 90'000'000;
  EXPECT_EQ(largestValue(facts), "Up to " + formatBytes(90'000'000));
}

// The verb has to follow the count as well as the noun: 1 takes is, 3 takes are. Unknown and 0
// both give no subtitle.
TEST(HubTexts, SettingsRowSubtitleAgreesWithItsCount) {
  EXPECT_EQ(cleanupRowSubtitle(std::nullopt), std::nullopt);
  EXPECT_EQ(cleanupRowSubtitle(0), std::nullopt);
  EXPECT_EQ(cleanupRowSubtitle(1), "1 photo you removed is still on this computer");
  EXPECT_EQ(cleanupRowSubtitle(3), "3 photos you removed are still on this computer");
}

}  // namespace hub_test
}  // namespace ombrel::cleanup
