/*
 * Checks how the viewer treats a photo that belongs to a burst: when it knows the run's frames,
 * how it offers to compare or merge them, and what an applied decision does to its pages. The
 * fixture wires a controller to in-memory fakes; a test changes their fields, calls update() where
 * the viewer should hear of it, then reads the controller or what the fakes recorded. start()
 * hands the fakes over, so one that is swapped or reset must be changed before it. The last test
 * leaves the controller out and runs AppViewerBursts over a provider container and a real index.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "core/providers/core_providers.h"
#include "features/timeline/bars/later_actions.h"
#include "features/timeline/bursts/burst_providers.h"
#include "features/timeline/bursts/tests/burst_fixtures.h"
#include "features/timeline/contracts/timeline_providers.h"
#include "features/upload/providers/upload_providers.h"
#include "features/viewer/screen/tests/viewer_fakes.h"
#include "features/viewer/screen/viewer_bursts.h"
#include "features/viewer/screen/viewer_controller.h"
#include "testing/src/spin_until.h"

namespace ombrel::viewer::burst_test {

using Ids = std::vector<std::string>;
using ombrel::testing::spinUntil;
using namespace ombrel::viewer::testing;

// Newest first, as the grid shows them: "b3" .. "b1" are a burst, "x" stands alone.
const Ids kBurstIds = {"x", "b3", "b2", "b1"};

// Shown and stored sizes are equal, and size and capture time match the entry that SetUp makes
// with entryOf, so details and timeline agree about the photo.
sync::db::FileDetails photoDetails(const std::string& id) {
  sync::db::FileDetails d;
  d.fileName = "IMG_" + id + ".jpg";
  d.mime = "image/jpeg";
  d.width = d.storedWidth = 4000;
  d.height = d.storedHeight = 3000;
  d.captureMs = 1'700'000'000'000;
  return d;
}

// The viewer without a window over fakes of the library, its runs and its merge.
class ViewerBurstTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set on the class and not on one viewer, so it is put back here to keep one test's panel
    // state from reaching the next.
    ViewerController::setInspectorOpen(false);
    for (const auto& id : kBurstIds) {
      entries->entries[id] = entryOf(id, 4000, 3000);
      repository->details[id] = photoDetails(id);
    }
    // "x" is in no run, so index 0 is a lone photo and indexes 1 to 3 are the frames b3, b2 and
    // b1.
    bursts->runs = {{"b3", "b2", "b1"}};
    // Takes the place of the comparison screen: it notes the frames it was given and keeps the
    // callback, which a test then calls as if the user had applied a decision.
    setBurstOpener([this](Ids ids, bool picked, BurstPagesApplied onApplied) {
      EXPECT_FALSE(picked);
      compared.push_back(std::move(ids));
      applied = std::move(onApplied);
    });
  }
  // The opener is not owned by the fixture but captures it, so it must be emptied before the
  // fixture is destroyed.
  void TearDown() override { setBurstOpener({}); }

  // Passes on whatever the members hold at the time of the call: a merger reset earlier reaches
  // the viewer as null. The fetcher and the actions are new on each call, as no test here reads
  // them.
  ViewerServices services() {
    ViewerServices out;
    out.fetcher = std::make_shared<FakeFetcher>();
    out.actions = std::make_shared<FakeActions>();
    out.entriesFor = [this](const TimelineScope&) -> std::shared_ptr<ViewerEntries> { return entries; };
    out.repository = repository;
    out.bursts = bursts;
    out.merger = merger;
    out.features = ViewerFeatures{.info = true, .menu = true};
    return out;
  }

  // Replaces any earlier viewer, so a test may start several times over the same fakes. The width
  // of 800 leaves room for the Merge button, which is gone at 500.
  void start(int index, TimelineScope scope = TimelineScope::timeline()) {
    viewer = std::make_unique<ViewerController>();
    viewer->setWindowWidth(800);
    viewer->start(ViewerArgs{.ids = kBurstIds, .index = index, .scope = std::move(scope)}, services());
  }

  Ids topNames() const {
    Ids out;
    for (const auto& button : viewer->topButtons())
      out.push_back(button.toMap().value("name").toString().toStdString());
    return out;
  }
  // Looks at the top bar alone; the info row and the menu have their own ways to offer a merge.
  bool offersMerge() const {
    const auto names = topNames();
    return std::find(names.begin(), names.end(), "mergeBurst") != names.end();
  }

  // The info panel's burst row once the details are read; an empty map for none.
  QVariantMap burstRow() {
    // The details may arrive later through the event loop. Reading the rows before that could give
    // an empty map that looks like "no burst".
    EXPECT_TRUE(spinUntil([&] { return viewer->info()->loaded(); }));
    for (const auto& row : viewer->info()->right()) {
      if (row.toMap().value("kind") == "burst") return row.toMap();
    }
    return {};
  }

  // Shared with the viewer, so a test can change these after start() and the running viewer sees
  // the new values.
  std::shared_ptr<FakeEntries> entries = std::make_shared<FakeEntries>();
  std::shared_ptr<FakeDetails> repository = std::make_shared<FakeDetails>();
  std::shared_ptr<FakeBursts> bursts = std::make_shared<FakeBursts>();
  std::shared_ptr<FakeMerger> merger = std::make_shared<FakeMerger>();
  std::vector<Ids> compared;
  // Empty until the viewer opens a comparison. Calling it returns the function that puts the pages
  // back.
  BurstPagesApplied applied;
  std::unique_ptr<ViewerController> viewer;
};

TEST_F(ViewerBurstTest, FramesAreKnownOnlyInThePlainTimelineWithStackingOn) {
  struct Case {
    const char* name;
    TimelineScope scope;
    bool stacking;
    bool known;
  };
  const Case cases[] = {
      {"timeline, stacking", TimelineScope::timeline(), true, true},
      {"stacking off", TimelineScope::timeline(), false, false},
      {"favourites", TimelineScope(TimelineScopeKind::favorites), true, false},
      {"an album", TimelineScope::collection("al"), true, false},
      {"searched", TimelineScope::timeline().withFilters(SearchFilters{.text = "river"}), true, false},
  };
  for (const auto& c : cases) {
    // The fakes outlive each case, so both the switch and the counter are set again; otherwise an
    // earlier case's watch would count for this one.
    bursts->stack = c.stacking;
    bursts->watches = 0;
    // Index 2 is b2, a frame of the run, so where no frames are known the scope or the stacking is
    // the cause and not the photo.
    start(2, c.scope);
    EXPECT_EQ(viewer->burstFrames().has_value(), c.known) << c.name;
    EXPECT_EQ(viewer->burstFramesList(), c.known ? QStringList({"b3", "b2", "b1"}) : QStringList()) << c.name;
    EXPECT_EQ(offersMerge(), c.known) << c.name;
    // Only a scope that shows bursts makes the runs be computed.
    EXPECT_EQ(bursts->watches > 0, c.scope.kind() == TimelineScopeKind::timeline && !c.scope.hasFilters())
        << c.name;
  }
}

TEST_F(ViewerBurstTest, TheFramesFollowTheItemShownAndOnlyItsRunsChangesTell) {
  start(0);
  EXPECT_FALSE(viewer->burstFrames()) << "x is in no run";
  // Attached after start(), so the counts below hold only what the steps and updates cause.
  QSignalSpy told(viewer.get(), &ViewerController::burstChanged);
  viewer->step(1);
  EXPECT_EQ(viewer->burstFramesList(), QStringList({"b3", "b2", "b1"}));
  EXPECT_EQ(told.count(), 1);
  viewer->step(1);
  EXPECT_EQ(told.count(), 1) << "the same run";
  // Another run appearing changes nothing here; this run losing a frame does.
  bursts->runs.push_back({"y2", "y1"});
  // Changing the fake's runs tells nobody; update() sends the notice that makes the viewer look
  // again.
  bursts->update();
  EXPECT_EQ(told.count(), 1);
  // Two steps from x led to b2, which is still in the shortened run, so the viewer keeps frames
  // but has a new list to tell of.
  bursts->runs.front() = {"b3", "b2"};
  bursts->update();
  EXPECT_EQ(told.count(), 2);
  EXPECT_EQ(viewer->burstFramesList(), QStringList({"b3", "b2"}));
  // Stacking turned off forgets the frames.
  bursts->stack = false;
  bursts->update();
  EXPECT_FALSE(viewer->burstFrames());
  EXPECT_FALSE(offersMerge());
}

TEST_F(ViewerBurstTest, TheInfoRowLeavesMergedFramesOutAndMergesAllFramesOldestFirstOnTheFile) {
  // "m" is the newest entry of the run and is marked as merged below, so it is listed with the run
  // without counting as a frame.
  bursts->runs = {{"m", "b3", "b2", "b1"}};
  bursts->merged = {"m"};
  start(1);  // b3
  const auto row = burstRow();
  ASSERT_FALSE(row.isEmpty());
  // Without m three frames are left. Counted from the oldest, b1 is 1, b2 is 2 and b3 is 3.
  EXPECT_EQ(row.value("title").toString(), "Frame 3 of 3 of a burst");
  EXPECT_EQ(viewer->burstMergedList(), QStringList({"m"}));
  viewer->info()->runAction(QStringLiteral("mergeBurst"));
  ASSERT_EQ(merger->calls.size(), 1u);
  // The info row merges the whole run, m included, turned round from newest first to oldest first.
  EXPECT_EQ(merger->calls[0].first, (Ids{"b1", "b2", "b3", "m"}));
  // The second value is the photo on display when the merge was asked for.
  EXPECT_EQ(merger->calls[0].second, "b3");
  // A run holding a merged photo offers no Merge in the bar.
  EXPECT_FALSE(offersMerge());
}

TEST_F(ViewerBurstTest, WithoutAMergerNothingOffersToMerge) {
  // Must come before start(), which copies the pointer into the services.
  merger.reset();
  start(2);
  const auto row = burstRow();
  ASSERT_FALSE(row.isEmpty());
  EXPECT_TRUE(row.value("actions").toList().isEmpty());
  EXPECT_FALSE(offersMerge());
  // There is no recorder left to check, so the point is that both calls return without reaching
  // for a merger.
  viewer->trigger(QStringLiteral("mergeBurst"));
  viewer->info()->runAction(QStringLiteral("mergeBurst"));
}

TEST_F(ViewerBurstTest, TheBarComparesAndMergesTheFramesOldestFirst) {
  start(1);  // b3
  viewer->trigger(QStringLiteral("burstPosition"));
  ASSERT_EQ(compared.size(), 1u);
  // The viewer keeps the run as b3, b2, b1; the comparison gets it reversed.
  EXPECT_EQ(compared[0], (Ids{"b1", "b2", "b3"}));
  ASSERT_TRUE(offersMerge());
  viewer->trigger(QStringLiteral("mergeBurst"));
  ASSERT_EQ(merger->calls.size(), 1u);
  EXPECT_EQ(merger->calls[0].first, (Ids{"b1", "b2", "b3"}));
  EXPECT_EQ(merger->calls[0].second, "b3");
  // Narrow: no Merge button, and its name alone merges nothing.
  viewer->setWindowWidth(500);
  // The name is tried next as well, because trigger() can be called with a button the bar no
  // longer shows. The call count staying at 1 proves it was refused.
  EXPECT_FALSE(offersMerge());
  viewer->trigger(QStringLiteral("mergeBurst"));
  EXPECT_EQ(merger->calls.size(), 1u);
}

TEST_F(ViewerBurstTest, AnAppliedDecisionTakesTheTrashedFramesOutOfThePagesAndPutsThemBack) {
  start(1);  // b3
  viewer->trigger(QStringLiteral("burstPosition"));
  // Filled by the opener from SetUp, so this also proves that the comparison was opened with a
  // callback.
  ASSERT_TRUE(applied);
  // The current frame goes and the kept one shows; an id the viewer lacks is passed over.
  auto putBack = applied({"b3", "b1", "gone"}, "b2");
  // From x, b3, b2, b1 the two trashed frames go. "gone" was never a page and must not upset the
  // removal.
  EXPECT_EQ(viewer->ids(), QStringList({"x", "b2"}));
  EXPECT_EQ(viewer->currentId(), "b2");
  ASSERT_TRUE(putBack);
  // Both frames return to their old positions, not to the end of the list.
  putBack();
  EXPECT_EQ(viewer->ids(), QStringList({"x", "b3", "b2", "b1"}));
  // The kept frame shown from elsewhere in the pages: the viewer moves there.
  viewer->goTo(0);
  // The viewer stands on x, which is not trashed, and must still move to b3 because that is the
  // kept frame.
  putBack = applied({"b1"}, "b3");
  EXPECT_EQ(viewer->ids(), QStringList({"x", "b3", "b2"}));
  EXPECT_EQ(viewer->currentId(), "b3");
  putBack();
  EXPECT_EQ(viewer->ids(), QStringList({"x", "b3", "b2", "b1"}));
  // A viewer gone meanwhile changes nothing and gives no put-back.
  auto late = applied;
  // The copied callback and the earlier put-back both outlive the controller here, so neither may
  // count on it being alive.
  viewer.reset();
  EXPECT_FALSE(late({"b2"}, "b3"));
  // Already used once above; called again without a viewer it has to return quietly.
  putBack();
}

TEST_F(ViewerBurstTest, TheMenuOffersCompareAndMergeForABurstFrame) {
  // Opens the menu anew on each call, because the entries depend on the photo shown at that
  // moment. Dividers and other entries that are not items are skipped.
  const auto labels = [&] {
    Ids out;
    viewer->showMenu({10, 10});
    for (const auto& entry : viewer->menu()->menuEntries())
      if (entry.type == PhotoMenuEntry::Type::item) out.push_back(entry.label);
    return out;
  };
  const auto has = [](const Ids& list, const std::string& label) {
    return std::find(list.begin(), list.end(), label) != list.end();
  };
  start(0);  // x: no burst
  auto plain = labels();
  EXPECT_FALSE(has(plain, "Compare frames"));
  EXPECT_FALSE(has(plain, "Merge into one photo"));
  // Two steps from index 0 lead to index 2, which is b2.
  viewer->step(2);  // b2
  auto burst = labels();
  EXPECT_TRUE(has(burst, "Compare frames"));
  EXPECT_TRUE(has(burst, "Merge into one photo"));
  viewer->menu()->choose(static_cast<int>(PhotoMenuAction::compareFrames), 0, false);
  ASSERT_EQ(compared.size(), 1u);
  EXPECT_EQ(compared[0], (Ids{"b1", "b2", "b3"}));
  // Called only to open the menu again for the second choice; the labels are not needed.
  labels();
  viewer->menu()->choose(static_cast<int>(PhotoMenuAction::mergeFrames), 0, false);
  ASSERT_EQ(merger->calls.size(), 1u);
  EXPECT_EQ(merger->calls[0].first, (Ids{"b1", "b2", "b3"}));
  EXPECT_EQ(merger->calls[0].second, "b2");
}

// The library's runs over a real index: a burst of three frames between two lone photos.
TEST(AppViewerBursts, ReadsTheRunsOnlyOnceWatchedAndKeepsTheLastOnesWhileNewOnesCome) {
  // Fixes the time zone, so that days do not depend on the machine running the test.
  testing_timeline::ZoneScope zone("UTC");
  bursts::fixtures::BurstIndex rig;
  // The rig owns the database, hence the deleter that does nothing. The rig is declared first, so
  // it is destroyed after this pointer and the container that use it.
  std::shared_ptr<sync::db::LibraryDb> db{rig.index.db.get(), [](auto*) {}};
  auto repository = std::make_shared<testing_timeline::FakeTimelineRepository>();
  ProviderContainer container{{timelineRepositoryProvider.overrideWithValue(repository),
                               databaseProvider.overrideWithValue(db),
                               drainPaceProvider.overrideWithValue(std::shared_ptr<QueryPace>())}};
  const int64_t t = testing_timeline::utcMs(2024, 3, 5);
  std::vector<TimelineEntry> list;
  // Each photo goes both into the index, with its look, and into the timeline list. The three
  // frames share look 1, while the lone photos have 50, 60 and 70.
  const auto add = [&](const std::string& id, int64_t ms, uint32_t look) {
    rig.frame(id, look);
    list.push_back(testing_timeline::entry(id, ms));
  };
  add("lone1", t, 50);
  for (int i = 0; i < 3; ++i)
    add("f" + std::to_string(i), t - 200'000 - i * 400, 1);
  // The frames lie at 200.0, 200.4 and 200.8 seconds before t. The lone photos at 0 and 400
  // seconds are about 200 seconds away from them, and differ in look too.
  add("lone2", t - 400'000, 60);

  AppViewerBursts viewerBursts(container);
  int told = 0;
  viewerBursts.setOnChanged([&] { ++told; });
  // Building the object and setting its callback must not create the provider; watch() does that.
  EXPECT_FALSE(container.exists(bursts::burstRunsProvider)) << "nothing computes before the viewer asks";
  viewerBursts.watch();
  EXPECT_TRUE(viewerBursts.stacking());
  repository->push("timeline", testing_timeline::listOf(list));
  // The runs are computed after the push returns, so the test waits for an answer.
  ASSERT_TRUE(spinUntil([&] { return viewerBursts.framesOf("f1").has_value(); }));
  EXPECT_EQ(viewerBursts.framesOf("f1"), (Ids{"f0", "f1", "f2"}));
  EXPECT_FALSE(viewerBursts.framesOf("lone1"));
  EXPECT_FALSE(viewerBursts.isMerged("f0"));
  // At least one, since the number of notices on the way to the first result is not part of the
  // promise.
  EXPECT_GE(told, 1);

  // A new photo arrives: while the runs are computed again the last ones still answer.
  add("lone3", t - 800'000, 70);
  // Read before the push, so that a notice sent during the push counts as well.
  const int before = told;
  repository->push("timeline", testing_timeline::listOf(list));
  // Nothing is awaited between the push and this check, so it is the earlier result that has to
  // answer.
  EXPECT_EQ(viewerBursts.framesOf("f1"), (Ids{"f0", "f1", "f2"}));
  ASSERT_TRUE(spinUntil([&] { return told > before; }));
  // lone3 is 400 seconds older than lone2 and joins no run, so the new result equals the old one.
  EXPECT_EQ(viewerBursts.framesOf("f2"), (Ids{"f0", "f1", "f2"}));
}

}  // namespace ombrel::viewer::burst_test
