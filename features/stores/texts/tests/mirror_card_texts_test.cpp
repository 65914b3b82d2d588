/*
 * Checks how mirrorCardView turns a MirrorCardInput into the card's status, attention flag,
 * progress, figures, notes and release label. The status cases start from finishedState(), where
 * both sides hold the same, and change a field or two, so each expected text follows from that
 * change. The second test keeps one input and alters it step by step, so its later expectations
 * rest on the assignments before them.
 */
#include "features/stores/texts/mirror_card_texts.h"

#include <gtest/gtest.h>

namespace ombrel::stores::mirror_card_test {

using storage::DeleteHold;
using storage::MirrorProblem;
using storage::MirrorState;

// The card takes its "now" from the input, so a fixed value keeps the texts the same whenever the
// tests run. The other times here are offsets from it.
constexpr int64_t kNow = 1'800'000'000'000;

// Left as it is, this state reads "Up to date": the last pass ended and completed a minute before
// kNow, and source and target have equal counts. Both tests build on it, and the figures "1,200
// objects, 3.0 MB" come straight from these numbers.
MirrorState finishedState() {
  MirrorState state;
  state.lastFinishedMs = kNow - 60'000;
  state.lastCompleteMs = kNow - 60'000;
  state.sourceObjects = 1'200;
  state.sourceBytes = 3'000'000;
  state.targetObjects = 1'200;
  state.targetBytes = 3'000'000;
  return state;
}

TEST(MirrorCard, StatusLines) {
  // The cases also fix which condition wins when two apply: a running pass outranks a problem, and
  // a problem outranks a missing finish time.
  struct Case {
    std::function<void(MirrorCardInput&)> change;
    const char* status;
    bool attention;
  } cases[] = {
      {[](MirrorCardInput& in) { in.state.reset(); }, "Not copied yet", false},
      {[](MirrorCardInput& in) {
         // Without a finish time alone the card would read "Not copied yet"; the problem replaces
         // that and asks for attention.
         in.state->lastFinishedMs.reset();
         in.state->problem = MirrorProblem::targetUnreachable;
       },
       "Needs attention", true},
      {[](MirrorCardInput& in) {
         // While the store copies, the problem of an earlier pass neither shows nor asks for
         // attention.
         in.active = true;
         in.state->problem = MirrorProblem::copyFailed;
       },
       "Copying now", false},
      {[](MirrorCardInput&) {}, "Up to date", false},
      // A pass began after the last ended and never ended itself: the app was killed part way.
      {[](MirrorCardInput& in) { in.state->lastStartedMs = *in.state->lastFinishedMs + 1; },
       "Stopped part way", false},
      {[](MirrorCardInput& in) {
         // The start time is read from lastFinishedMs, so this line has to run before the reset
         // below. With a start but no finish on record, the store counts as never copied, not as
         // stopped part way.
         in.state->lastStartedMs = *in.state->lastFinishedMs + 1;
         in.state->lastFinishedMs.reset();
       },
       "Not copied yet", false},
      {[](MirrorCardInput& in) { in.state->lastStartedMs = *in.state->lastFinishedMs - 5'000; }, "Up to date",
       false},
      {[](MirrorCardInput& in) { in.state->conflicts = 1; }, "Needs attention", true},
      {[](MirrorCardInput& in) { in.state->hold = DeleteHold::tooMany; }, "Needs attention", true},
      {[](MirrorCardInput& in) {
         // Being behind is no reason for attention. Sizes are decimal, so 2'000'000 bytes read as
         // 2.0 MB.
         in.state->missingObjects = 3;
         in.state->missingBytes = 2'000'000;
       },
       "2.0 MB behind, 3 objects to copy", false},
      {[](MirrorCardInput& in) { in.state->failedObjects = 1; }, "0 MB behind, 0 objects to copy", false},
      // Counts from a damaged state never read below zero.
      {[](MirrorCardInput& in) {
         // Each count is clamped by itself: the bytes rise from -5 to 0 while the 2 objects stay.
         in.state->missingObjects = 2;
         in.state->missingBytes = -5;
       },
       "0 MB behind, 2 objects to copy", false},
  };
  for (const auto& c : cases) {
    // Built anew for each case, so a change cannot leak into the next one.
    MirrorCardInput input{finishedState(), false, false, std::nullopt, false, std::nullopt, kNow};
    c.change(input);
    const auto view = mirrorCardView(input);
    EXPECT_EQ(view.status, c.status);
    EXPECT_EQ(view.attention, c.attention) << c.status;
  }
  EXPECT_EQ(objectsText(-4), "0 objects");
  EXPECT_EQ(objectsText(1), "1 object");
}

TEST(MirrorCard, ProgressFiguresAndHolds) {
  MirrorCardInput input{
      finishedState(),
      true,
      true,
      storage::MirrorProgress{storage::MirrorPhase::copying, 40, 4'000'000, 10, 1'000'000, 0},
      true,
      std::string("Paused"),
      kNow};
  auto view = mirrorCardView(input);
  EXPECT_TRUE(view.progressShown);
  // 1'000'000 of 4'000'000 bytes are copied, which gives 0.25.
  EXPECT_DOUBLE_EQ(view.progress, 0.25);
  EXPECT_EQ(view.progressLine, "1.0 MB of 4.0 MB, 10 of 40 objects");
  EXPECT_FALSE(view.canCopy);
  // While this store copies, the waits and notes are not shown.
  EXPECT_EQ(view.lines.size(), 2u);
  // While listing there is no total to measure against, so the progress is -1 instead of a share,
  // and the line gives the 1'500 objects compared so far.
  input.progress = storage::MirrorProgress{storage::MirrorPhase::listing, 0, 0, 0, 0, 1'500};
  EXPECT_EQ(mirrorCardView(input).progressLine, "Comparing both stores, 1,500 objects so far");
  EXPECT_DOUBLE_EQ(mirrorCardView(input).progress, -1);

  // With no copy running, the waiting text "Paused" set above comes into view, as do the notes.
  input.active = false;
  input.anyActive = false;
  input.state->hold = DeleteHold::primaryShrunk;
  input.state->heldDeletes = 420;
  // The note counts both entries. Its expected text stops before the day, and rfind with position
  // 0 matches at the start only, so the day's wording stays open.
  input.state->pendingDeletes = {{"a", kNow}, {"b", kNow - 86'400'000}};
  input.state->lastError = "copy: StoreNetworkFailure";
  view = mirrorCardView(input);
  EXPECT_EQ(view.lines.back().text, "Paused.");
  EXPECT_EQ(view.figures,
            (std::vector<std::pair<std::string, std::string>>{{"This store", "1,200 objects, 3.0 MB"},
                                                              {"The home", "1,200 objects, 3.0 MB"}}));
  // The checks below index up to notes[2]; the assertion ends the test before a shorter list could
  // be read past its end.
  ASSERT_EQ(view.notes.size(), 3u);
  EXPECT_EQ(view.notes[0].text.rfind("2 objects gone from the home leave this store, the first on ", 0), 0u);
  EXPECT_EQ(view.notes[1].text,
            "The home holds less than half of what it once did. 420 objects stay here until you "
            "say otherwise.");
  EXPECT_EQ(view.notes[1].tone, MirrorCardLine::Tone::error);
  EXPECT_EQ(view.notes[2], (MirrorCardLine{"copy: StoreNetworkFailure", MirrorCardLine::Tone::muted}));
  // The label's number comes from heldDeletes, 420, and not from the two pending deletes.
  EXPECT_EQ(view.releaseLabel, "Let 420 objects go after 30 days");
  EXPECT_TRUE(view.canCopy);
  // An empty home gets no release label, so the held objects cannot be let go from the card,
  // although heldDeletes is still 420.
  input.state->hold = DeleteHold::primaryEmpty;
  EXPECT_EQ(mirrorCardView(input).releaseLabel, "");
}

}  // namespace ombrel::stores::mirror_card_test
