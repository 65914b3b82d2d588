/*
 * Runs BurstScreenController over a Rig whose services are lambdas that record each call and give
 * the answer the test has set. A test opens the controller, hands it frames through rig.shots, and
 * moves the fake clock by 1500 ms or sends looks to bring up the comparison. Finishing then goes
 * through confirmTrash, apply and leave, with the first skipped when every frame is kept. Clock
 * steps are made by hand, while coroutines and downloads need spinUntil before their effects are
 * read.
 */
#include "features/bursts/screens/burst_screen_controller.h"

#include <gtest/gtest.h>

#include <QImage>

#include <filesystem>

#include "features/bursts/screens/tests/burst_fakes.h"
#include "testing/src/fake_ui_timers.h"
#include "testing/src/spin_until.h"

namespace ombrel::bursts::controller_test {

using testing::spinUntil;

// ms is an offset from a fixed capture time, so only the distances between frames matter. All
// frames are 3:2, and equal default sizes let a single larger file stand out.
BurstShot frame(const std::string& id, int64_t ms, int64_t bytes = 1'000'000) {
  BurstShot s;
  s.id = id;
  s.captureMs = 1'709'474'700'000 + ms;
  s.width = 6000;
  s.height = 4000;
  s.sizeBytes = bytes;
  return s;
}

// The screen over fakes: shots answered when the test says, looks never (unless given), a fake clock.
struct Rig {
  testing::FakeUiTimers timers;
  std::shared_ptr<fakes::GatedFetcher> fetcher = std::make_shared<fakes::GatedFetcher>();
  std::shared_ptr<library::ThumbSource> facts;
  // Filled by open() with the controller's own callback, so calling it earlier throws
  // std::bad_function_call. A call plays one answer of the library: a list, or nullopt for a
  // failed read. It may be called again for a later change.
  std::function<void(std::optional<std::vector<BurstShot>>)> shots;
  std::function<void(std::optional<BurstLooks>)> looks;
  std::vector<std::vector<std::string>> confirmed;
  // Read when the confirm coroutine runs, so a test can change it between two finishes of the same
  // controller.
  bool confirmAnswer = true;
  std::vector<std::set<std::string>> applied;
  bool applyAnswer = true;
  std::vector<std::string> toasts;
  int left = 0;
  std::vector<std::pair<std::vector<std::string>, std::optional<std::string>>> merges;

  // The window size and pixel ratio are set before the controller opens, so the first layout
  // already has them. The lambdas hold this and the timers go in as a raw pointer, so the rig has
  // to outlive the controller: tests declare the rig first, and the controller is destroyed before
  // it.
  std::unique_ptr<BurstScreenController> open(bool wide = true, bool picked = false) {
    BurstServices s;
    s.shots = [this](const std::string&, auto onShots) {
      shots = std::move(onShots);
      // The handle is null and ends nothing when dropped: the callback stays in the rig and can
      // still be called after the controller has left, as the close test does.
      return std::shared_ptr<void>();
    };
    s.looks = [this](const std::string&, auto onLooks) {
      looks = std::move(onLooks);
      return std::shared_ptr<void>();
    };
    s.fetcher = fetcher;
    s.facts = facts;
    s.timers = &timers;
    s.confirmTrash = [this](QPointer<QObject>, std::vector<std::string> ids) -> QCoro::Task<bool> {
      confirmed.push_back(ids);
      co_return confirmAnswer;
    };
    // Only the kept ids are recorded. They are stored before the answer is returned, so a filled
    // list does not yet mean that the controller has seen the result.
    s.apply = [this](std::set<std::string> kept, BurstApplied, bool, std::vector<BurstShot>,
                     std::string) -> QCoro::Task<bool> {
      applied.push_back(kept);
      co_return applyAnswer;
    };
    s.merge = [this](std::vector<std::string> ids, std::optional<std::string> ref) {
      merges.emplace_back(std::move(ids), std::move(ref));
    };
    s.toast = [this](const std::string& t) { toasts.push_back(t); };
    s.leave = [this] { ++left; };
    BurstArgs args;
    args.files = {"a", "b", "c"};
    args.picked = picked;
    auto c = std::make_unique<BurstScreenController>(std::move(s), std::move(args));
    c->setWide(wide);
    c->setAreaWidth(wide ? 1212 : 400);
    c->setAreaHeight(600);
    c->setDevicePixelRatio(2);
    c->open();
    return c;
  }
};

// b is the largest file with 3 MB against 1 MB, so it is the proposal, and the only frame marked
// to keep, until looks say otherwise.
std::vector<BurstShot> threeFrames() {
  return {frame("a", 0), frame("b", 400, 3'000'000), frame("c", 1000)};
}

TEST(BurstScreenControllerTest, TheProposalShowsAfterTheWaitWhenTheLooksTakeLonger) {
  Rig rig;
  auto c = rig.open();
  EXPECT_EQ(c->phase(), "loading");
  rig.shots(threeFrames());
  EXPECT_EQ(c->phase(), "comparing");
  EXPECT_FALSE(c->comparisonShown());
  // 1499 ms and then 1 ms pin the wait to exactly 1500 ms: one step less must not show the panes.
  rig.timers.advance(std::chrono::milliseconds(1499));
  EXPECT_FALSE(c->comparisonShown());
  rig.timers.advance(std::chrono::milliseconds(1));
  ASSERT_TRUE(c->comparisonShown());
  const auto sides = c->sides();
  ASSERT_EQ(sides.size(), 2);
  // Without looks the proposal is b, at index 1. Side A takes it and side B the frame after it, c,
  // which reads as frame 3 of 3.
  EXPECT_EQ(sides[0].toMap()["fileId"], "b");
  EXPECT_EQ(sides[0].toMap()["note"], "Comparing the frames");
  EXPECT_EQ(sides[1].toMap()["title"], "Frame 3 of 3");
  EXPECT_EQ(c->subtitle(), "3 frames");
  BurstLooks looks;
  for (const char* id : {"a", "b", "c"})
    looks.looks[id].sharpness = std::string(id) == "c" ? 90 : 10;
  // Nobody has moved a pane or changed a mark, so the late looks may still take over: c has
  // sharpness 90 against 10 and replaces b on side A.
  rig.looks(looks);
  EXPECT_EQ(c->sides()[0].toMap()["fileId"], "c");
  EXPECT_EQ(c->sides()[0].toMap()["note"], "Suggested: Sharpest");
  EXPECT_EQ(c->tiles()[2].toMap()["letters"], "A");
}

TEST(BurstScreenControllerTest, FinishAsksFirstAndLeavesOnSuccess) {
  Rig rig;
  auto c = rig.open();
  rig.shots(threeFrames());
  rig.timers.advance(std::chrono::milliseconds(1500));
  EXPECT_EQ(c->applyLabel(), "Keep 1, move 2 to the trash");
  rig.confirmAnswer = false;
  EXPECT_TRUE(c->handleKey(Qt::Key_Return, "\r", 0, false));
  ASSERT_TRUE(spinUntil([&] { return !c->busy(); }));
  // Only b is kept, so the question lists the other two in frame order.
  EXPECT_EQ(rig.confirmed, (std::vector<std::vector<std::string>>{{"a", "c"}}));
  EXPECT_TRUE(rig.applied.empty()) << "declined: nothing applied";
  EXPECT_EQ(rig.left, 0);

  rig.confirmAnswer = true;
  rig.applyAnswer = false;
  c->finish();
  // The list fills before the answer gets back to the controller, so the wait also needs busy to
  // clear; otherwise the check on left could run too early to mean anything.
  ASSERT_TRUE(spinUntil([&] { return rig.applied.size() == 1 && !c->busy(); }));
  EXPECT_EQ(rig.left, 0) << "a failed decision stays";
  EXPECT_EQ(c->applyLabel(), "Keep 1, move 2 to the trash");

  rig.applyAnswer = true;
  c->finish();
  ASSERT_TRUE(spinUntil([&] { return rig.left == 1; }));
  // The failed attempt is in the list as well, so the last entry is the one that led to leaving.
  EXPECT_EQ(rig.applied.back(), (std::set<std::string>{"b"}));
}

TEST(BurstScreenControllerTest, KeepingEveryFrameDoesNotAsk) {
  Rig rig;
  auto c = rig.open();
  rig.shots(threeFrames());
  rig.timers.advance(std::chrono::milliseconds(1500));
  // b is marked by default, so two toggles make all three kept. Nothing goes to the trash then,
  // and finish has nothing to confirm.
  c->toggleKeep("a");
  c->toggleKeep("c");
  EXPECT_TRUE(c->everyKept());
  EXPECT_EQ(c->applyLabel(), "Keep all 3");
  EXPECT_EQ(c->applyText(), "Every frame stays, and the burst is not offered again.");
  c->finish();
  ASSERT_TRUE(spinUntil([&] { return rig.left == 1; }));
  EXPECT_TRUE(rig.confirmed.empty());
  EXPECT_EQ(rig.applied.back(), (std::set<std::string>{"a", "b", "c"}));
}

TEST(BurstScreenControllerTest, OriginalsAreAskedOnlyWhenTheZoomNeedsThemAndLetGoOnClose) {
  Rig rig;
  auto c = rig.open();
  rig.shots(threeFrames());
  rig.timers.advance(std::chrono::milliseconds(1500));
  // With reduced motion the zoom is at its end right after the key, which the label check below
  // relies on, as the fake clock is not moved again.
  c->setReducedMotion(true);
  // Two panes of 600 logical px at 2x show 1200 device px of a 1600 px thumbnail: no original yet.
  EXPECT_TRUE(rig.fetcher->asked.empty());
  EXPECT_EQ(c->zoomLabel(), "Fit");
  // Actual pixels means one image pixel per device pixel. A 6000 px wide frame then needs far more
  // detail than a 1600 px thumbnail has, so both shown frames ask for their originals; a is in no
  // pane and does not.
  c->handleKey(Qt::Key_Z, "z", 0, false);
  EXPECT_EQ(c->zoomLabel(), "100 %");
  // Compared as a set because the order of the two panes does not matter; the size check after it
  // catches a repeated request.
  std::set<std::string> asked(rig.fetcher->asked.begin(), rig.fetcher->asked.end());
  EXPECT_EQ(asked, (std::set<std::string>{"b", "c"}));
  EXPECT_EQ(rig.fetcher->asked.size(), 2u) << "once each";
  EXPECT_TRUE(c->picture(true)["loading"].toBool());
  const auto file = fakes::tempFile("burst-b.jpg");
  QImage source(600, 400, QImage::Format_RGB32);
  source.fill(QColor(40, 90, 200));
  ASSERT_TRUE(source.save(QString::fromStdString(file.string()), "JPEG"));
  rig.fetcher->answer("b", file);
  ASSERT_TRUE(spinUntil([&] { return !c->picture(true)["loading"].toBool(); }));
  EXPECT_TRUE(c->picture(true)["hasOriginal"].toBool());
  EXPECT_FALSE(c->picture(false)["hasOriginal"].toBool()) << "c is still coming";
  EXPECT_TRUE(c->picture(true)["crisp"].toBool());
  std::filesystem::remove(file);
  // The highlighted side B goes from c to b, whose original is already there. No third request is
  // made, and c stays the one download still running when the screen closes.
  c->handleKey(Qt::Key_Left, {}, 0, false);  // stepping keeps the region under comparison
  EXPECT_EQ(c->zoomLabel(), "100 %");

  c->leave();
  EXPECT_EQ(rig.left, 1);
  EXPECT_EQ(rig.fetcher->cancelled, (std::vector<std::string>{"c"}));
  // Each request took one hold, so as many releases are due: b's although it had finished, c's
  // although it was cancelled.
  ASSERT_TRUE(spinUntil([&] { return rig.fetcher->releaseCount() == int(rig.fetcher->asked.size()); }));
  // Answers after the close change nothing.
  rig.shots(std::vector<BurstShot>{frame("a", 0)});
  // A single frame would have turned the phase to tooFew, so an unchanged phase shows that the
  // answer was dropped.
  EXPECT_EQ(c->phase(), "comparing");
  rig.fetcher->answer("c", "/tmp/c.jpg");
  ASSERT_TRUE(spinUntil([&] { return rig.fetcher->returned == 2; }));
  EXPECT_EQ(c->originals()->fileOf("c"), std::nullopt);
}

// The files' edits and turns as the library holds them; no thumbnails.
struct Facts final : library::ThumbSource {
  Picture memoryHit(std::string_view, ThumbKind) override { return nullptr; }
  // Answers at once, inside the call, with no picture and no hold. No thumbnail is ever on its
  // way, which is why isPending can always say no.
  Hold request(const std::string&, ThumbKind, std::function<void(Picture)> done) override {
    done(nullptr);
    return nullptr;
  }
  void drop(std::string_view, ThumbKind) override {}
  bool isPending(std::string_view) override { return false; }
  // Looks the id up before indexing, as operator[] would add an entry for each unknown file. The
  // maps are keyed by std::string, so the view has to be copied into one first.
  int quarterTurns(std::string_view id) override {
    return turns.count(std::string(id)) ? turns[std::string(id)] : 0;
  }
  std::optional<media::PhotoEdit> edit(std::string_view id) override {
    auto it = edits.find(std::string(id));
    return it == edits.end() ? std::nullopt : std::optional(it->second);
  }
  std::map<std::string, media::PhotoEdit> edits;
  std::map<std::string, int> turns;
};

TEST(BurstScreenControllerTest, AnEditedFrameIsShapedAndDrawnWithItsEdit) {
  Rig rig;
  auto facts = std::make_shared<Facts>();
  // b keeps its left half, brightened; c is turned a quarter.
  facts->edits["b"] = media::PhotoEdit({0, 0, 0.5, 1}, 0, 0.5, {});
  facts->turns["c"] = 1;
  // Has to come before open(), which copies this pointer into the services; set later, the
  // controller would not see any edits.
  rig.facts = facts;
  auto c = rig.open();
  rig.shots(threeFrames());
  rig.timers.advance(std::chrono::milliseconds(1500));
  c->setReducedMotion(true);
  // The shape of the picture as the pane shows it, after crop and turn, rather than that of the
  // stored file.
  auto aspect = [&](bool sideA) {
    const auto pic = c->picture(sideA);
    return pic["width"].toDouble() / pic["height"].toDouble();
  };
  // 6000 x 4000 frames: b shows 3000 x 4000, c 4000 x 6000.
  EXPECT_NEAR(aspect(true), 0.75, 1e-6);
  EXPECT_NEAR(aspect(false), 4000.0 / 6000.0, 1e-6);
  // The pane's edited frame crops b and the pane turns c: their pictures stay whole and upright.
  const QVariantMap b = c->picture(true);
  EXPECT_EQ(b["edit"].toMap()["crop"].toList(), (QVariantList{0.0, 0.0, 0.5, 1.0}));
  // The base is the uncropped picture, 6000 / 4000 = 1.5, while the pane itself has the cropped
  // shape of 0.75.
  EXPECT_NEAR(b["baseWidth"].toDouble() / b["baseHeight"].toDouble(), 1.5, 1e-6);
  EXPECT_EQ(b["turns"].toInt(), 0);
  const QVariantMap turned = c->picture(false);
  EXPECT_FALSE(turned["edit"].isValid()) << "no crop, no angle: nothing to frame";
  EXPECT_EQ(turned["turns"].toInt(), 1);

  c->handleKey(Qt::Key_Z, "z", 0, false);
  const auto file = fakes::tempFile("burst-edited-b.jpg");
  QImage source(600, 400, QImage::Format_RGB32);
  source.fill(QColor(40, 90, 200));
  ASSERT_TRUE(source.save(QString::fromStdString(file.string()), "JPEG"));
  rig.fetcher->answer("b", file);
  ASSERT_TRUE(spinUntil([&] { return !c->originals()->pictureOf("b").isNull(); }));
  const QImage drawn = c->originals()->pictureOf("b");
  EXPECT_EQ(drawn.size(), QSize(600, 400)) << "the whole original: the pane's frame crops it";
  // A point at x = 150 of 600 lies inside the left half that the crop keeps.
  const QColor middle = drawn.pixelColor(150, 200);
  // The source is a flat 40, 90, 200. The margin of 10 keeps small JPEG colour errors from passing
  // as the brightening.
  EXPECT_GT(middle.red(), 40 + 10) << "the brightness of the edit";
  EXPECT_GT(middle.green(), 90 + 10);
  std::filesystem::remove(file);
  c->leave();
  rig.fetcher->fail("c");
  // Zooming asked for b and c. Both holds have to be back before the test ends, since the releases
  // run on other threads.
  ASSERT_TRUE(spinUntil([&] { return rig.fetcher->releaseCount() == int(rig.fetcher->asked.size()); }));
}

TEST(BurstScreenControllerTest, NarrowWindowsStartWithOneFrameAndTheChipOnlyWhileZoomed) {
  Rig rig;
  auto c = rig.open(false, true);
  rig.shots(threeFrames());
  rig.timers.advance(std::chrono::milliseconds(1500));
  EXPECT_FALSE(c->twoPanes());
  EXPECT_EQ(c->sides().size(), 1);
  // With a single pane there is nothing to tell apart, so the side carries no letter.
  EXPECT_EQ(c->sides()[0].toMap()["letter"], "");
  EXPECT_FALSE(c->zoomChipShown());
  EXPECT_EQ(c->title(), "Compare photos");
  EXPECT_EQ(c->narrowLayoutTooltip(), "Two frames, one above the other");
  c->handleKey(Qt::Key_2, "2", 0, false);
  EXPECT_EQ(c->sides().size(), 2);
  // Opening the second pane leaves the highlight on A, whereas a window that starts wide
  // highlights B.
  EXPECT_TRUE(c->sides()[0].toMap()["highlighted"].toBool());
  c->setReducedMotion(true);
  c->handleKey(Qt::Key_Plus, "+", 0, false);
  EXPECT_TRUE(c->zoomChipShown());
  c->handleKey(Qt::Key_0, "0", 0, false);
  EXPECT_FALSE(c->zoomChipShown());
  // K on the only kept photo.
  c->showInHighlighted(1);
  // Index 1 is b, the largest file and so the only default mark. Taking it away would keep
  // nothing, so K only brings up the message, worded for photos because the screen was opened with
  // picked.
  c->handleKey(Qt::Key_K, "k", 0, false);
  EXPECT_EQ(rig.toasts, (std::vector<std::string>{"One photo has to stay."}));
}

TEST(BurstScreenControllerTest, FramesReadFailureAndTooFewShowTheirEmptyStates) {
  Rig rig;
  auto c = rig.open();
  rig.shots(std::nullopt);
  EXPECT_EQ(c->phase(), "failed");
  EXPECT_EQ(c->emptyTitle(), "This burst could not be read");
  EXPECT_FALSE(c->canMerge());
  // Without frames there is nothing to finish, so the key is reported as not handled.
  EXPECT_FALSE(c->handleKey(Qt::Key_Return, "\r", 0, false));
  // The same callback goes on working after a failure: a later answer replaces the failed state,
  // first with too few frames and then with enough.
  rig.shots(std::vector<BurstShot>{frame("a", 0)});
  EXPECT_EQ(c->phase(), "tooFew");
  EXPECT_EQ(c->emptyBody(), "The other frames of this burst are no longer in the library.");
  rig.shots(threeFrames());
  ASSERT_TRUE(c->canMerge());
  c->merge();
  ASSERT_EQ(rig.merges.size(), 1u);
  EXPECT_EQ(rig.merges[0].first, (std::vector<std::string>{"a", "b", "c"}));
  // All frames are merged in frame order, and the proposed one, b as the largest file, goes along
  // as the second argument.
  EXPECT_EQ(rig.merges[0].second, "b");
}

}  // namespace ombrel::bursts::controller_test
