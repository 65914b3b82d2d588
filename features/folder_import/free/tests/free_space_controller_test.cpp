// The free-space controller on a fake engine, folder access and clock: reviews, blocks, scopes, runs that
// are cancelled or meet a lock, and the texts the screen shows for them.

#include "features/folder_import/free/free_space_controller.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <semaphore>

#include "core/tests/core_test_support.h"
#include "features/folder_import/free/tests/free_rig.h"

namespace ombrel::folder_import {
namespace free_controller_test {

using library::FreeReason;
using ombrel::testing::await;
using namespace free_rig;

// Both noun and verb follow the count: "1 file ... is", "2 files ... are". Facts that block
// nothing give an empty list, and when several apply the memory block comes before the scan block.
TEST(FreeSpaceBlocks, TheQueueBlockCountsInWords) {
  EXPECT_TRUE(blocksFor({}).empty());
  EXPECT_EQ(
      blocksFor({.queued = 1}),
      (std::vector<std::string>{"1 file of this folder is still in the upload queue. Wait until the queue "
                                "is through."}));
  EXPECT_EQ(blocksFor({.queued = 2})[0],
            "2 files of this folder are still in the upload queue. Wait until the queue is through.");
  EXPECT_EQ(blocksFor({.memoryOnly = true, .scanning = true}),
            (std::vector<std::string>{kMemoryBlock, kScanBlock}));
}

// Walks one folder through review, move and a second look. The move starts straight from the
// review, without a check before it.
TEST(FreeSpaceController, AReviewSurveysUnderTheFoldersAccessAndKeepsItsResult) {
  Rig rig;
  await(rig.controller->review("cam"));
  EXPECT_EQ(rig.state().phase, FreePhase::review);
  EXPECT_EQ(rig.runner->surveyed, (std::vector<std::string>{"/home/u/Camera"}));
  // The access opened for the survey is given back under the key "free:" plus the folder id by the
  // time the review has finished.
  EXPECT_EQ(rig.released, (std::vector<std::string>{"free:cam"}));
  // Four items were surveyed; the one marked notPushed is not among the freeable ones.
  EXPECT_EQ(freeableInScope(rig.state()).size(), 3u);
  auto view = rig.view();
  // 1000 + 2000 + 3000 bytes make 6 kB, counted in thousands. The 10 bytes of the file that is not
  // synced are left out.
  EXPECT_EQ(view["headline"].toString(), "Up to 6 kB");
  EXPECT_EQ(view["countLine"].toString(),
            "3 files. Each one is checked against your bucket, then moved to the Trash.");
  // One list per reason, then the earlier moves.
  auto lists = view["lists"].toList();
  ASSERT_EQ(lists.size(), 2);
  EXPECT_EQ(lists[0].toMap()["title"].toString(), "Not synced yet (1)");
  EXPECT_EQ(lists[1].toMap()["title"].toString(), "Moved to the Trash earlier (2)");
  // Each earlier move takes two lines, the old path and where it went. Without a known Trash path
  // the second line just says "in the Trash".
  EXPECT_EQ(lists[1].toMap()["text"].toString(),
            "/home/u/Camera/2024/old.jpg\n  in /t/old.jpg\n/home/u/Camera/e.jpg\n  in the Trash");

  // A finished move stays on show when the screen opens again; looking again surveys anew.
  await(rig.controller->move());
  EXPECT_EQ(rig.state().phase, FreePhase::finished);
  EXPECT_EQ(rig.originalsChanged, 1);
  await(rig.controller->review("cam"));
  EXPECT_EQ(rig.state().phase, FreePhase::finished);
  EXPECT_EQ(rig.view()["summary"].toString(), "3 files in the Trash. Empty it to get the space back.");
  await(rig.controller->review("cam", true));
  EXPECT_EQ(rig.state().phase, FreePhase::review);
  // Only the first review and the forced one reached the engine; the plain review after the move
  // returned to the finished result.
  EXPECT_EQ(rig.runner->surveyed.size(), 2u);
}

// Each case changes one thing on a fresh rig. Two kinds of outcome are told apart: a refusal stays
// idle and gives a notice, while a block reaches the review phase and lists what stands in the way
// of a run.
TEST(FreeSpaceController, ReviewsThatCannotStartSayWhy) {
  struct Case {
    const char* name;
    std::function<void(Rig&)> change;
    FreePhase phase;
    std::vector<std::string> blocks;
    std::optional<std::string> notice;
    // Reaching the review phase does not mean that the engine was asked: a moved folder and a
    // read-only one are shown with their block but not surveyed.
    bool surveyed;
  };
  for (const auto& c : std::vector<Case>{
           {"gone", [](Rig& r) { r.folders.clear(); }, FreePhase::idle, {}, kNoLongerWatched, false},
           {"one-time",
            [](Rig& r) { r.folders["cam"].oneTime = true; },
            FreePhase::idle,
            {},
            kNoLongerWatched,
            false},
           {"files",
            [](Rig& r) { r.folders["cam"].content = FolderContent::files; },
            FreePhase::idle,
            {},
            kNoLongerWatched,
            false},
           {"locked", [](Rig& r) { r.locked = true; }, FreePhase::idle, {}, kUnlockFirst, false},
           // Blocks keep runs from starting; the folder is still surveyed and listed.
           {"memory only",
            [](Rig& r) { r.facts.memoryOnly = true; },
            FreePhase::review,
            {kMemoryBlock},
            {},
            true},
           {"moved",
            [](Rig& r) { r.resolvedPath = "/home/u/Camera 2"; },
            FreePhase::review,
            {kMovedBlock},
            {},
            false},
           {"read only", [](Rig& r) { r.writable = false; }, FreePhase::review, {kReadOnlyBlock}, {}, false},
       }) {
    Rig rig;
    c.change(rig);
    await(rig.controller->review("cam"));
    EXPECT_EQ(rig.state().phase, c.phase) << c.name;
    EXPECT_EQ(rig.state().blocks, c.blocks) << c.name;
    EXPECT_EQ(rig.state().notice, c.notice) << c.name;
    EXPECT_EQ(rig.runner->surveyed.size(), c.surveyed ? 1u : 0u) << c.name;
    if (c.phase == FreePhase::review) {
      // Holds for the moved and the read-only folder too: their access is given back although no
      // survey took place.
      EXPECT_EQ(rig.released, (std::vector<std::string>{"free:cam"})) << c.name;
      // No run starts while blocked.
      await(rig.controller->runCheck());
      EXPECT_EQ(rig.state().phase, FreePhase::review) << c.name;
      EXPECT_FALSE(rig.state().check) << c.name;
    }
  }
}

// The scope filters three things: the surveyed items, the outcomes of a check and the earlier
// moves. It can be narrowed again between a check and the move that follows it.
TEST(FreeSpaceController, ScopesNarrowTheItemsTheResultsAndTheEarlierMoves) {
  Rig rig;
  await(rig.controller->review("cam"));
  // The choices are the directories below the watched folder that hold items, taken from the item
  // paths. The watched folder itself is not among them.
  EXPECT_EQ(scopeChoices(rig.state()),
            (std::vector<std::string>{"/home/u/Camera/2024", "/home/u/Camera/2024/Day 2"}));
  rig.controller->setScope("/home/u/Camera/2024");
  // A scope takes in its subdirectories: b.jpg lies directly in 2024 and c.jpg in 2024/Day 2.
  EXPECT_EQ(freeableInScope(rig.state()).size(), 2u);
  // old.jpg was in 2024, while e.jpg was at the top of the folder and falls outside the scope.
  EXPECT_EQ(freedEarlierInScope(rig.state()).size(), 1u);
  EXPECT_EQ(rig.view()["subtitle"].toString(), "2024");
  await(rig.controller->runCheck());
  EXPECT_EQ(rig.state().phase, FreePhase::checked);
  ASSERT_TRUE(rig.state().check);
  // The check was given the two items in scope, not all three that could be freed.
  EXPECT_EQ(rig.state().check->outcomes.size(), 2u);
  // The move after a check takes only what passed, inside the scope.
  rig.controller->setScope("/home/u/Camera/2024/Day 2");
  await(rig.controller->move());
  // The check passed b.jpg and c.jpg; narrowing the scope to Day 2 leaves c.jpg alone to be moved.
  ASSERT_EQ(rig.runner->moved.size(), 1u);
  EXPECT_EQ(rig.runner->moved[0].path, "/home/u/Camera/2024/Day 2/c.jpg");

  // Only top-level files: no choices.
  Rig flat;
  // Has to be replaced before the review, which keeps the survey it was given.
  flat.runner->surveyResult.items = {itemAt("/home/u/Camera/a.jpg")};
  await(flat.controller->review("cam"));
  EXPECT_TRUE(scopeChoices(flat.state()).empty());
}

// The check hook plays a run that is stopped after its first file. What was checked until then
// stays usable, so the screen offers both to go on checking and to free what passed.
TEST(FreeSpaceController, ACancelledCheckKeepsItsPartialResult) {
  Rig rig;
  await(rig.controller->review("cam"));
  // Starts at zero, so the hook's acquire waits until the posted lambda has run.
  std::binary_semaphore cancelled(0);
  FreeSpaceController* controller = rig.controller.get();
  rig.runner->check = [&](const std::vector<FreeItem>& items, const std::string&,
                          const cleanup::ShouldStop& stop, const cleanup::OnProgress& progress) {
    progress({.done = 1, .total = 3, .bytesDone = 1000, .bytesTotal = 6000});
    // The person presses Stop while the first file is read back.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [&] {
      controller->cancel();
      // Ignored while a run is under way.
      controller->setScope("/home/u/Camera/2024");
      cancelled.release();
    });
    // Waiting here makes sure that the cancel has been handled before stop() is asked, so the
    // result does not depend on timing.
    cancelled.acquire();
    FreeRunResult result;
    result.outcomes.push_back({.item = items[0]});
    // The remaining outcomes record what stop() says: notReached means the cancel came through to
    // the run, unexpected that it did not.
    for (size_t i = 1; i < items.size(); ++i)
      result.outcomes.push_back(
          {.item = items[i], .reason = stop() ? FreeReason::notReached : FreeReason::unexpected});
    return result;
  };
  await(rig.controller->runCheck());
  EXPECT_EQ(rig.state().phase, FreePhase::checked);
  EXPECT_EQ(rig.state().notice, kCancelled);
  EXPECT_FALSE(rig.state().cancelling);
  // The scope set from inside the run was ignored, so the whole folder is still selected.
  EXPECT_EQ(rig.state().scope, std::nullopt);
  // Only a.jpg has an outcome without a reason. Its 1000 bytes are the 1 kB that the confirmation
  // title names.
  EXPECT_EQ(passedInScope(rig.state()).size(), 1u);
  auto view = rig.view();
  EXPECT_TRUE(view["keepChecking"].toBool());
  EXPECT_TRUE(view["canFree"].toBool());
  EXPECT_EQ(view["confirmTitle"].toString(), "Free up 1 kB?");
  // Cancel in a phase that is not running changes nothing.
  rig.controller->cancel();
  EXPECT_FALSE(rig.state().cancelling);
}

// The lock arrives while the move hook is on its worker. It reaches the run as a stop, and once
// the run returns the controller goes to idle with a notice and not to the finished screen.
TEST(FreeSpaceController, ALockDuringAMoveEndsItWithTheLockedNotice) {
  Rig rig;
  await(rig.controller->review("cam"));
  std::binary_semaphore locked(0);
  FreeSpaceController* controller = rig.controller.get();
  rig.runner->move = [&](const std::vector<FreeItem>& items, const std::string&,
                         const cleanup::ShouldStop& stop, const cleanup::OnProgress&) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), [&] {
      controller->sessionChanged(false);
      locked.release();
    });
    // Holds the run open until the lock has been handled, so stop() is already true for the first
    // item of the loop.
    locked.acquire();
    FreeRunResult result;
    for (const auto& item : items)
      result.outcomes.push_back(
          {.item = item,
           .reason = stop() ? std::optional<FreeReason>(FreeReason::notReached) : std::nullopt});
    return result;
  };
  await(rig.controller->move());
  EXPECT_EQ(rig.state().phase, FreePhase::idle);
  EXPECT_EQ(rig.state().notice, kLockedDuringRun);
  // The originals are reported as changed once even though the lock ended this move and no item in
  // its result was moved.
  EXPECT_EQ(rig.originalsChanged, 1);
  // Locking on the review screen: idle at once, without a notice.
  rig.controller->sessionChanged(true);
  // Forced, so that the review surveys afresh and the state starts without the notice of the
  // interrupted run.
  await(rig.controller->review("cam", true));
  rig.controller->sessionChanged(false);
  EXPECT_EQ(rig.state().phase, FreePhase::idle);
  EXPECT_EQ(rig.state().notice, std::nullopt);
}

// The estimate takes the rate so far, time passed over bytes done, and applies it to the bytes
// left. It needs at least 30 seconds and at least one byte done, and is none again when nothing is
// left.
TEST(FreeSpaceController, TimeLeftAppearsAfterHalfAMinuteOfProgress) {
  FreeSpaceState state;
  state.startedMs = 0;
  state.progress.bytesTotal = 100;
  state.progress.bytesDone = 0;
  // A full minute has passed, but with no bytes done there is no rate to reckon with.
  EXPECT_EQ(timeLeft(state, 60'000), std::nullopt);
  state.progress.bytesDone = 50;
  // Half the bytes are done, yet one millisecond is missing from the half minute.
  EXPECT_EQ(timeLeft(state, 29'999), std::nullopt);
  // 30 s for half: 30 s left, rounded up to a minute.
  EXPECT_EQ(timeLeft(state, 30'000), "about 1 min");
  state.progress.bytesDone = 1;
  state.progress.bytesTotal = 181;  // 180 parts left at 30 s each: 90 minutes
  EXPECT_EQ(timeLeft(state, 30'000), "about 1 h 30 min");
  // 118 bytes left at 30 s each are 3540 s, exactly 59 minutes: the longest whole-minute text
  // before hours appear.
  state.progress.bytesTotal = 119;  // 59 minutes
  EXPECT_EQ(timeLeft(state, 30'000), "about 59 min");
  // Done equals total, so there is no time left to name.
  state.progress.bytesDone = 119;
  EXPECT_EQ(timeLeft(state, 30'000), std::nullopt);
}

// The cap of 300 lines belongs to the view. The rows beneath it keep every line, which is what
// lets Copy list offer more than the screen shows.
TEST(FreeSpaceView, ALongListShowsThreeHundredLinesAndCopiesThemAll) {
  std::vector<cleanup::FreeOutcome> outcomes;
  for (int i = 0; i < 301; ++i)
    outcomes.push_back({.item = itemAt("/p/" + std::to_string(i) + ".jpg"),
                        .reason = FreeReason::trashRefused,
                        .detail = "refused 1"});
  auto rows = reasonRows(outcomes, true);
  // All outcomes share one reason, so they gather in one row whose title carries the count.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].title, "The system refused the move (301)");
  EXPECT_EQ(rows[0].lines.size(), 301u);
  // The detail follows the path in brackets.
  EXPECT_EQ(rows[0].lines[0], "/p/0.jpg (refused 1)");
  FreeSpaceState state;
  state.phase = FreePhase::finished;
  state.folderId = "cam";
  state.move = FreeRunResult{outcomes, std::nullopt};
  auto lists = freeSpaceView(state, "cam", 0)["lists"].toList();
  ASSERT_EQ(lists.size(), 1);
  // 300 lines joined by line breaks contain 299 of them; the 301st is counted in "more".
  EXPECT_EQ(lists[0].toMap()["text"].toString().count('\n'), 299);
  EXPECT_EQ(lists[0].toMap()["more"].toString(), "and 1 more. Copy list has all of them.");
  // An outcome that has a reason and was not moved counts as stayed, so none of the 301 is in the
  // Trash.
  EXPECT_EQ(freeSpaceView(state, "cam", 0)["summary"].toString(), "0 files in the Trash. 301 files stayed.");
  // Another folder's run on show: only the one-folder message.
  state.phase = FreePhase::moving;
  state.folderName = "Camera";
  // The state still belongs to "cam" while the view is asked for "phone". That mismatch during a
  // run is what selects the "other" phase.
  auto other = freeSpaceView(state, "phone", 0);
  EXPECT_EQ(other["phase"].toString(), "other");
  EXPECT_EQ(other["message"].toString(), "A run for Camera is in progress. One folder at a time.");
}

}  // namespace free_controller_test
}  // namespace ombrel::folder_import
