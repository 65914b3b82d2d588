/*
 * Checks BurstScreenState and the text and layout functions around it by direct calls, with no
 * event loop, clock or fetcher. The state is fed in steps: firstLayout picks one or two panes,
 * setShots brings the frames, and setWaited or the looks open the comparison. Looks may move the
 * panes and default marks only until the user has stepped or marked something. Keys go through
 * onKey, which either changes the state itself or returns an action for the caller to carry out.
 */
#include "features/bursts/screens/burst_screen_state.h"

#include <gtest/gtest.h>
#include <qnamespace.h>

namespace ombrel::bursts::state_test {

// ms is the offset from a fixed capture time. The equal default size means that one larger value
// is enough to decide which frame is proposed.
BurstShot shot(const std::string& id, int64_t ms, int64_t bytes = 1'000'000) {
  BurstShot s;
  s.id = id;
  s.captureMs = 1'709'474'700'000 + ms;
  s.width = 4000;
  s.height = 3000;
  s.sizeBytes = bytes;
  return s;
}

// Three frames; c is the largest file, so it is proposed until the looks say otherwise.
std::vector<BurstShot> threeFrames() {
  return {shot("a", 0), shot("b", 400), shot("c", 1000, 2'000'000)};
}

// Gives one frame 100 and the others 10, a gap wide enough to leave no doubt about the pick. An id
// outside a, b and c would make all three equal.
FrameLooks sharpest(const std::string& id) {
  FrameLooks looks;
  for (const char* f : {"a", "b", "c"})
    looks[f].sharpness = f == id ? 100 : 10;
  return looks;
}

// Builds a key without modifiers; tests that need Ctrl, Alt or the keypad set the flag on the
// result.
KeyPress press(int key, std::string text = {}, KeyPress::Type type = KeyPress::Type::down) {
  KeyPress p;
  p.key = key;
  p.text = std::move(text);
  p.type = type;
  return p;
}

// Stops with the frames in place but the looks still open, so the comparison is not shown until a
// test calls setWaited or sets looks.
BurstScreenState opened(bool wide = true) {
  BurstScreenState s({"a", "b", "c"}, false);
  s.firstLayout(wide);
  s.setShots(threeFrames());
  return s;
}

TEST(BurstScreenStateTest, PanesWaitForTheLooksThenFollowABetterSuggestion) {
  BurstScreenState s = opened();
  EXPECT_EQ(s.key(), "a|b|c");
  EXPECT_EQ(s.phase(), BurstPhase::comparing);
  EXPECT_FALSE(s.comparisonShown()) << "the looks are still measured and 1.5 s have not passed";
  s.setWaited();
  ASSERT_TRUE(s.comparisonShown());
  // The proposal is the last frame: A shows it and B the one before.
  EXPECT_EQ(s.aIndex(), 2);
  EXPECT_EQ(s.bIndex(), 1);
  // The proposal rests on file size alone here, so there is no reason to name yet.
  EXPECT_EQ(s.settledReason(), std::nullopt);
  EXPECT_EQ(s.kept(), (std::set<std::string>{"c"}));
  s.setLooks(sharpest("b"), true);
  // A moves to the new pick at 1 and B to the frame after it. Before, A was on the last frame with
  // none after it, so B had taken the one before.
  EXPECT_EQ(s.aIndex(), 1);
  EXPECT_EQ(s.bIndex(), 2);
  EXPECT_EQ(s.settledReason(), BurstReason::sharpest);
  EXPECT_EQ(s.kept(), (std::set<std::string>{"b"})) << "the default marks follow the suggestion";
}

TEST(BurstScreenStateTest, LooksArrivingInTimeShowTheirPickAtOnce) {
  BurstScreenState s = opened();
  // No setWaited here: complete looks open the comparison by themselves.
  s.setLooks(sharpest("a"), true);
  EXPECT_TRUE(s.comparisonShown());
  EXPECT_EQ(s.aIndex(), 0);
  EXPECT_EQ(s.bIndex(), 1);
}

TEST(BurstScreenStateTest, MovingOrChangingAMarkStopsTheSuggestionFromTakingOver) {
  BurstScreenState s = opened();
  s.setWaited();
  EXPECT_EQ(s.showInHighlighted(0), 0);  // B is highlighted in a wide window
  // nullopt means that the mark was changed and there is nothing to tell the user.
  EXPECT_EQ(s.toggleKeep("a"), std::nullopt);
  s.setLooks(sharpest("b"), true);
  // The looks now favour b, yet A stays on 2 and B on the chosen 0. The marks stay too: c from the
  // default plus a from the toggle, which leaves b alone with its 1,000,000 bytes for the trash.
  EXPECT_EQ(s.aIndex(), 2);
  EXPECT_EQ(s.bIndex(), 0);
  EXPECT_EQ(s.kept(), (std::set<std::string>{"a", "c"}));
  EXPECT_EQ(s.trashIds(), (std::vector<std::string>{"b"}));
  EXPECT_EQ(s.trashBytes(), 1'000'000);
}

TEST(BurstScreenStateTest, DefaultMarksAddFavouritesRatingsPairsAndMerges) {
  auto frames = threeFrames();
  frames.push_back(shot("d", 1200));
  frames[0].favorite = true;
  frames[1].rating = 2;
  frames[3].merged = true;
  BurstScreenState s({"a", "b", "c", "d"}, false, std::set<std::string>{"gone"});
  s.setShots(frames);
  // Each mark has its own cause: a is a favourite, b has a rating and d is a merge. c is still the
  // largest file, but the suggestion went to a, so nothing keeps c.
  EXPECT_EQ(s.kept(), (std::set<std::string>{"a", "b", "d"}))
      << "marks of which none still exists give way to the defaults; a favourite wins the suggestion";

  BurstScreenState given({"a", "b", "c"}, false, std::set<std::string>{"b", "gone"});
  given.setShots(threeFrames());
  // One of the given marks still exists, so the given set stands without the missing id, and the
  // default c is not added.
  EXPECT_EQ(given.kept(), (std::set<std::string>{"b"}));
}

TEST(BurstScreenStateTest, TheLastKeptFrameHasToStay) {
  for (bool picked : {false, true}) {
    BurstScreenState s({"a", "b", "c"}, picked);
    s.firstLayout(true);
    s.setShots(threeFrames());
    // A failed measurement leaves the proposal by file size in place, so c is the one kept frame.
    s.setLooksFailed();
    EXPECT_EQ(s.kept(), (std::set<std::string>{"c"}));
    // K acts on the highlighted side (B); bring the kept frame there first.
    s.showInHighlighted(2);
    const auto r = s.onKey(press(Qt::Key_K));
    EXPECT_EQ(r.toast, picked ? "One photo has to stay." : "One frame has to stay.");
    // The message comes instead of the change: the mark is still there after the key.
    EXPECT_EQ(s.kept(), (std::set<std::string>{"c"}));
  }
}

TEST(BurstScreenStateTest, WideAndNarrowWindowsStartDifferently) {
  BurstScreenState wide = opened(true);
  EXPECT_TRUE(wide.twoPanes());
  EXPECT_FALSE(wide.highlightA());
  // An entry is true for side A and false for side B, in the order they are shown.
  EXPECT_EQ(wide.shownSides(), (std::vector<bool>{true, false}));

  BurstScreenState narrow = opened(false);
  EXPECT_FALSE(narrow.twoPanes());
  EXPECT_TRUE(narrow.highlightA());
  EXPECT_EQ(narrow.shownSides(), (std::vector<bool>{true}));
  narrow.onKey(press(Qt::Key_2));
  EXPECT_EQ(narrow.shownSides(), (std::vector<bool>{true, false}));
  EXPECT_TRUE(narrow.highlightA());
  // A wide first layout would have highlighted B, so A still being highlighted shows that the
  // second call did nothing.
  narrow.firstLayout(true);
  EXPECT_TRUE(narrow.highlightA()) << "later window changes leave the layout alone";
}

TEST(BurstScreenStateTest, KeysAskTheScreenOrChangeTheState) {
  struct Case {
    const char* name;
    KeyPress key;
    BurstKeyAction action;
  };
  // Right and A work on their own, so these two show that a held Ctrl or Alt is enough to make the
  // state pass a key by.
  KeyPress ctrlRight = press(Qt::Key_Right);
  ctrlRight.ctrl = true;
  KeyPress altA = press(Qt::Key_A, "a");
  altA.alt = true;
  KeyPress keypadEnter = press(Qt::Key_Enter);
  keypadEnter.keypad = true;
  // Arrows repeat while held, but S does not, as a held swap would flip the sides back and forth.
  // A release does nothing at all.
  const Case cases[] = {
      {"Esc", press(Qt::Key_Escape), BurstKeyAction::leave},
      {"Enter", press(Qt::Key_Return), BurstKeyAction::finish},
      {"keypad Enter", keypadEnter, BurstKeyAction::finish},
      {"Z", press(Qt::Key_Z, "z"), BurstKeyAction::actualPixels},
      {"0", press(Qt::Key_0, "0"), BurstKeyAction::backToFit},
      {"+", press(Qt::Key_Plus, "+"), BurstKeyAction::zoomIn},
      {"=", press(Qt::Key_Equal, "="), BurstKeyAction::zoomIn},
      {"-", press(Qt::Key_Minus, "-"), BurstKeyAction::zoomOut},
      {"S", press(Qt::Key_S, "s"), BurstKeyAction::consumed},
      {"held →", press(Qt::Key_Right, {}, KeyPress::Type::repeat), BurstKeyAction::consumed},
      {"held S", press(Qt::Key_S, "s", KeyPress::Type::repeat), BurstKeyAction::ignored},
      {"released →", press(Qt::Key_Right, {}, KeyPress::Type::up), BurstKeyAction::ignored},
      {"Ctrl+→", ctrlRight, BurstKeyAction::ignored},
      {"Alt+A", altA, BurstKeyAction::ignored},
      {"Q", press(Qt::Key_Q, "q"), BurstKeyAction::ignored},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh state for each case, as consumed keys such as S change it. The comparison is not
    // shown yet at this point, so keys already count once the frames are there.
    BurstScreenState s = opened();
    EXPECT_EQ(s.onKey(c.key).action, c.action);
  }
  BurstScreenState loading({"a", "b"}, false);
  EXPECT_EQ(loading.onKey(press(Qt::Key_Escape)).action, BurstKeyAction::ignored) << "no keys before frames";
}

TEST(BurstScreenStateTest, ArrowsStepTheHighlightedSideAndStopAtTheEnds) {
  BurstScreenState s = opened();
  s.setWaited();  // A = 2, B = 1, B highlighted
  auto r = s.onKey(press(Qt::Key_Right));
  // Index of the frame just stepped to, so that the row of tiles can bring it into view.
  EXPECT_EQ(r.scrollTo, 2);
  EXPECT_EQ(s.bIndex(), 2);
  s.onKey(press(Qt::Key_Right, {}, KeyPress::Type::repeat));
  EXPECT_EQ(s.bIndex(), 2) << "no wrap-around";
  EXPECT_TRUE(s.moved());
  // A moves the highlight to side A, which is on 2. Three steps left give 1, 0 and 0 again, so the
  // first frame is an end as well.
  s.onKey(press(Qt::Key_A, "a"));
  s.onKey(press(Qt::Key_Left));
  s.onKey(press(Qt::Key_Left));
  s.onKey(press(Qt::Key_Left));
  EXPECT_EQ(s.aIndex(), 0);
  s.onKey(press(Qt::Key_S, "s"));
  // Swapping exchanges the frames of the two sides: A had 0 and B had 2.
  EXPECT_EQ(s.aIndex(), 2);
  EXPECT_EQ(s.bIndex(), 0);
}

TEST(BurstScreenStateTest, WithOneFrameSwapAndTabSwitchTheSideShown) {
  BurstScreenState s = opened(false);
  for (int key : {Qt::Key_S, Qt::Key_Tab}) {
    EXPECT_EQ(s.shownSides(), (std::vector<bool>{true}));
    s.onKey(press(key));
    EXPECT_EQ(s.shownSides(), (std::vector<bool>{false}));
    // Goes back to side A, so that the next key of the loop starts from the same place.
    s.onKey(press(Qt::Key_A, "a"));
  }
  // B names its side outright, where S and Tab go to whichever side is not shown.
  s.onKey(press(Qt::Key_B, "b"));
  EXPECT_EQ(s.shownSides(), (std::vector<bool>{false}));
}

TEST(BurstScreenStateTest, FramesDeletedElsewhereDropOut) {
  BurstScreenState s = opened();
  s.setWaited();
  ASSERT_EQ(s.aIndex(), 2);
  // Moves B from 1 to 2, so both sides show c. When c disappears, both have to land on 1, the last
  // frame left, or they would point past the end.
  s.stepSide(false, 1);
  s.setShots({shot("a", 0), shot("b", 400)});
  EXPECT_EQ(s.aIndex(), 1);
  EXPECT_EQ(s.bIndex(), 1);
  s.setShots({shot("a", 0)});
  EXPECT_EQ(s.phase(), BurstPhase::tooFew);
  s.setShotsFailed();
  EXPECT_EQ(s.phase(), BurstPhase::tooFew) << "a failure after an answer keeps the last frames";
  BurstScreenState failed({"a", "b"}, false);
  // No frames had ever arrived here, so there is nothing to fall back on and the failure shows.
  failed.setShotsFailed();
  EXPECT_EQ(failed.phase(), BurstPhase::failed);
}

TEST(BurstScreenStateTest, FramesAreOrderedByTimeKeepingTheGivenOrderOnTies) {
  // y and w share 0 ms, x and z share 500 ms. Each pair has to keep its given order, so a sort
  // that is not stable would break this.
  const auto ordered = orderFrames({shot("x", 500), shot("y", 0), shot("z", 500), shot("w", 0)});
  std::vector<std::string> ids;
  for (const auto& f : ordered)
    ids.push_back(f.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"y", "w", "x", "z"}));
}

TEST(BurstTextsTest, TimeOffsetsShowDecimalsOnlyWhenNeeded) {
  // One offset that is not a whole second gives all the later ones a decimal, so 1000 ms reads
  // +1.0 s beside +0.4 s but +1 s beside +2 s. The first frame is plain 0 s, and 1,200,000 ms
  // shows the thousands separator.
  const std::vector<std::pair<std::vector<int64_t>, std::vector<std::string>>> cases = {
      {{0, 400, 1000}, {"0 s", "+0.4 s", "+1.0 s"}},
      {{0, 1000, 2000}, {"0 s", "+1 s", "+2 s"}},
      {{0, 1'200'000}, {"0 s", "+1,200 s"}},
  };
  for (const auto& [times, texts] : cases) {
    std::vector<BurstShot> frames;
    for (int64_t t : times)
      frames.push_back(shot("f" + std::to_string(t), t));
    EXPECT_EQ(timeOffsetTexts(frames), texts);
  }
}

TEST(BurstTextsTest, ApplyBarSaysWhatHappens) {
  // The flag picks the wording: frames for a burst, photos for pictures the user picked.
  const BurstWords frames{false}, photos{true};
  EXPECT_EQ(applyButtonLabel(1, 2), "Keep 1, move 2 to the trash");
  EXPECT_EQ(applyButtonLabel(3, 0), "Keep all 3");
  EXPECT_EQ(applyBarText(frames, 0, 0, true), "Every frame stays, and the burst is not offered again.");
  EXPECT_EQ(applyBarText(photos, 0, 0, true), "Every photo stays.");
  // Sizes count in millions of bytes, so 8,400,000 is 8.4 MB. The last argument adds the sentence
  // on albums and ratings in the next check, while above, with nothing going to the trash, it adds
  // none.
  EXPECT_EQ(applyBarText(frames, 2, 8'400'000, false), "Frees 8.4 MB once the trash is emptied.");
  EXPECT_EQ(
      applyBarText(photos, 2, 8'400'000, true),
      "Frees 8.4 MB once the trash is emptied. The kept photo takes over albums, favorite, rating, tags "
      "and captions.");
  EXPECT_EQ(withKey(applyButtonLabel(3, 0), "Enter"), "Keep all 3 (Enter)");
}

TEST(BurstTextsTest, CaptionsTilesAndLegendUseTheScreensWords) {
  const BurstWords frames{false}, photos{true};
  EXPECT_EQ(captionTitle(frames, 0, 3), "Frame 1 of 3");
  EXPECT_EQ(captionTitle(photos, 2, 3), "Photo 3 of 3");
  EXPECT_EQ(captionDetail("+0.4 s", 2'100'000), "+0.4 s · 2.1 MB");
  EXPECT_EQ(captionNote(frames, BurstReason::sharpest, false), "Suggested: Sharpest");
  // While the measuring runs the note says so; with neither a reason nor a measurement there is no
  // note at all.
  EXPECT_EQ(captionNote(photos, std::nullopt, true), "Comparing the photos");
  EXPECT_EQ(captionNote(frames, std::nullopt, false), std::nullopt);
  EXPECT_EQ(keepSwitchText(frames, false).tooltip, "Keep this frame (K)");
  EXPECT_EQ(keepSwitchText(frames, true).label, "Keep");
  EXPECT_EQ(tileLetters(true, true, true), "A B");
  // The last argument switches the letters off, even though the second one is set.
  EXPECT_EQ(tileLetters(false, true, false), "");
  EXPECT_EQ(tileAccessibleLabel(photos, 1, false, true), "Photo 2, goes to the trash, suggested");
  EXPECT_EQ(burstCountText(frames, 12), "12 frames");
  EXPECT_EQ(burstCountText(frames, 1), std::nullopt);
  EXPECT_EQ(keyLegendIntro(frames, false), "Click a frame in the row to show it.");
  EXPECT_EQ(keyLegendEntries(false).size(), 3u);
  EXPECT_EQ(keyLegendEntries(true)[0].meaning, "step the highlighted side");
}

TEST(BurstTextsTest, ZoomChipReadsTheShareOfActualPixels) {
  // The fit is 1500 wide at a pixel ratio of 2, so it shows 3000 device pixels of a 6000 px frame,
  // or half. Zoom 2 makes that 6000 of 6000, hence 100 %.
  const PaneFit fit{{1500, 1000}, 1.5, 6000, 2};
  BurstView view;
  EXPECT_EQ(zoomChipLabel(view, fit), "Fit");
  view.setView({0.5, 0.5}, 2);
  EXPECT_EQ(zoomChipLabel(view, fit), "100 %");
  // Without a known fit no share can be worked out, so the chip says Fit although the view is
  // zoomed.
  EXPECT_EQ(zoomChipLabel(view, std::nullopt), "Fit");
  EXPECT_EQ(zoomChipTooltip(true), "Back to the fit (0)");
  EXPECT_EQ(zoomChipTooltip(false), "Actual pixels (Z)");
}

TEST(BurstLayoutTest, PanesShareOneBoxSideBySideOrStacked) {
  BurstLayoutInput in;
  in.area = {1212, 600};
  in.minAspect = 1.5;
  const auto wide = layBurstPanes(in);
  ASSERT_EQ(wide.size(), 2u);
  const double capH = burstCaptionHeight(1);
  EXPECT_DOUBLE_EQ(capH, 62);
  // The gap of 12 leaves 1200 for two panes of 600, and 600 / 1.5 gives the height of 400. The 530
  // is what remains of 600 after the caption of 62 and its distance of 8.
  EXPECT_DOUBLE_EQ(wide[0].pane.width, 600);  // w = 600, the height allows 530 x 1.5 = 795
  EXPECT_DOUBLE_EQ(wide[0].pane.height, 400);
  EXPECT_DOUBLE_EQ(wide[1].pane.left, wide[0].pane.right() + 12);
  EXPECT_DOUBLE_EQ(wide[0].caption.top, wide[0].pane.bottom() + 8);

  in.wide = false;
  in.area = {400, 900};
  const auto narrow = layBurstPanes(in);
  ASSERT_EQ(narrow.size(), 2u);
  EXPECT_TRUE(narrow[0].sideA);
  EXPECT_GT(narrow[1].pane.top, narrow[0].caption.bottom());
  // Stacked panes can use the full width: 400 / 1.5 is about 267, and with 70 for the caption and
  // its distance two of them need about 673 of the 900.
  EXPECT_DOUBLE_EQ(narrow[0].pane.width, 400);

  in.twoPanes = false;
  in.highlightA = false;
  const auto one = layBurstPanes(in);
  ASSERT_EQ(one.size(), 1u);
  // A single pane shows the highlighted side, which is B here.
  EXPECT_FALSE(one[0].sideA);
  EXPECT_DOUBLE_EQ(burstCaptionHeight(2), 48 + 44);
}

TEST(BurstLayoutTest, RowScrollsOnlyWhenTheTileIsOutOfView) {
  // Ten tiles of 80 in a 400 wide viewport: extent 400.
  EXPECT_EQ(stripScrollTarget(400, 400, 0, 10, 2), std::nullopt);
  // Tile 6 spans 480 to 560. Its right edge less the viewport of 400 is 160, and 40 more, half a
  // tile, keeps it off the edge.
  EXPECT_EQ(stripScrollTarget(400, 400, 0, 10, 6), 200);
  // The same sum for tile 9 gives 440, which is cut to the extent of 400.
  EXPECT_EQ(stripScrollTarget(400, 400, 0, 10, 9), 400);
  // Tile 1 starts at 80, left of the offset of 300, so the row goes back to 80 less the same 40.
  EXPECT_EQ(stripScrollTarget(400, 400, 300, 10, 1), 40);
}

}  // namespace ombrel::bursts::state_test
