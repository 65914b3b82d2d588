/*
 * Drives prefetchGrid through a container whose database, timers, repository, grid level and
 * thumbnail warmer are all replaced. A test pushes a snapshot into the fake repository and then
 * checks which ids the recording warmer was asked for, and in which order. The place may still be
 * on its way from the database, so tests either wait for it, remember it beforehand or hold the
 * read back at a gate. The last test checks the range arithmetic alone.
 */
#include "features/timeline/prefetch/grid_prefetch.h"

#include <gtest/gtest.h>

#include <future>
#include <set>

#include "core/providers/core_providers.h"
#include "core/settings/app_settings.h"
#include "core_sync/tests/query_fixtures.h"
#include "features/timeline/contracts/tests/fake_contracts.h"
#include "features/timeline/contracts/timeline_providers.h"
#include "features/timeline/model/tests/model_fixtures.h"
#include "testing/src/fake_ui_timers.h"
#include "testing/src/spin_until.h"

namespace ombrel {
namespace {

using namespace testing_timeline;

// Logs calls in order and holds its handles weakly, so live() counts those the prefetch still
// keeps.
class RecordingWarmer : public SmallThumbWarmer {
 public:
  std::set<std::string> cached;
  std::vector<std::string> touched;
  std::vector<std::string> kept;
  std::vector<std::weak_ptr<void>> handles;
  bool touch(const std::string& id) override {
    // Misses are not logged: touched lists cache hits, and a miss shows up in kept instead.
    if (!cached.count(id)) return false;
    touched.push_back(id);
    return true;
  }
  std::shared_ptr<void> keep(const std::string& id) override {
    kept.push_back(id);
    auto handle = std::make_shared<int>(0);
    handles.push_back(handle);
    return handle;
  }
  int live() const {
    return static_cast<int>(
        std::count_if(handles.begin(), handles.end(), [](auto& h) { return !h.expired(); }));
  }
};

// Fixes the level, so the column count doesn't hang on stored settings.
class LevelTwo : public GridLevelNotifier {
 public:
  int64_t build(Ref&) override { return 2; }
};

// Ids count from the newest file, each a second older than the one before, so "f50" stands at cell
// 50.
EntryList cells(int n) {
  std::vector<TimelineEntry> entries;
  for (int i = 0; i < n; ++i)
    entries.push_back(entry("f" + std::to_string(i), 1'700'000'000'000 - i * 1000LL));
  return listOf(entries);
}

class Prefetching : public ::testing::Test {
 protected:
  sync::db::fixtures::TestIndex index;
  std::shared_ptr<sync::db::LibraryDb> db{index.db.get(), [](sync::db::LibraryDb*) {}};
  testing::FakeUiTimers timers;
  std::shared_ptr<FakeTimelineRepository> repository = std::make_shared<FakeTimelineRepository>();
  std::shared_ptr<RecordingWarmer> warmer = std::make_shared<RecordingWarmer>();
  // Declared after the objects it is given, so it is destroyed before them; the timers are passed
  // by bare address.
  ProviderContainer container{{databaseProvider.overrideWithValue(db),
                               gridPositionTimersProvider.overrideWithValue(&timers),
                               timelineRepositoryProvider.overrideWithValue(repository),
                               smallThumbWarmerProvider.overrideWithValue(warmer),
                               gridLevelProvider.overrideWith([] { return std::make_unique<LevelTwo>(); })}};
  // 600 * 6 / 1000 is 3.6, rounded up to 4; with the extra row a prefetch covers 5 * 6 = 30 cells.
  const WindowSize window{1000, 600};  // 6 columns, 4 rows a screen
};

TEST_F(Prefetching, WarmsTheFirstScreenOnceThePlaceIsKnown) {
  warmer->cached = {"f3"};
  auto stop = prefetchGrid(container, TimelineScope::timeline(), window);
  repository->push("timeline", cells(300));
  // No place is in memory yet, so warming waits for the database read even though the snapshot is
  // there.
  ASSERT_TRUE(testing::spinUntil([&] { return !warmer->kept.empty(); }));
  // The range is f0 to f29; f3 is cached and only touched, which leaves 29 to load, last cell
  // first.
  EXPECT_EQ(warmer->kept.size(), 29u);
  EXPECT_EQ(warmer->kept.front(), "f29");
  EXPECT_EQ(warmer->kept.back(), "f0");
  EXPECT_EQ(warmer->touched, std::vector<std::string>{"f3"});
  // A second snapshot must not start another round, even though it holds a new file.
  repository->push("timeline", cells(301));
  EXPECT_EQ(warmer->kept.size(), 29u) << "warmed once";
  stop();
  stop();
  // stop() dropped the handles, and the second call changed nothing.
  EXPECT_EQ(warmer->live(), 0);
}

TEST_F(Prefetching, StartsARowAboveTheRememberedPlace) {
  // Puts the place in memory first, so warming happens within push() and the test needs no wait.
  // Cell 50 less a row of 6 gives 44, and 30 cells from there end at f73.
  container.read(gridPositionsProvider)->remember("album.x", GridPosition{"f50", 0});
  auto stop = prefetchGrid(container, TimelineScope::collection("x"), window);
  repository->push("collection:x", cells(300));
  ASSERT_EQ(warmer->kept.size(), 30u);
  EXPECT_EQ(warmer->kept.front(), "f73");
  EXPECT_EQ(warmer->kept.back(), "f44");
  stop();
}

TEST_F(Prefetching, StoppedBeforeThePlaceIsReadNeverWarms) {
  auto positions = container.read(gridPositionsProvider);
  // The database thread waits at a gate, so the place is still being read when the snapshot comes.
  std::promise<void> gate;
  auto opened = gate.get_future().share();
  // Posted before prefetchGrid, so the read of the place queues behind the gate.
  auto held = db->post([opened](sync::db::DbContext&) { opened.wait(); });
  auto stop =
      prefetchGrid(container, TimelineScope::collection("y"), window, {keepAliveOf(photoEditsProvider)});
  EXPECT_TRUE(container.exists(photoEditsProvider));
  repository->push("collection:y", cells(300));
  // Stopped with the snapshot in hand and the place still missing; opening the gate afterwards
  // lets the read finish into a stopped prefetch.
  stop();
  gate.set_value();
  // Drops providers nobody listens to any more, which shows that stop() gave up the extra
  // subscription.
  container.collect();
  EXPECT_FALSE(container.exists(photoEditsProvider)) << "what it kept goes with it";
  // The read still completes and its answer stays in the shared positions, but nothing is warmed
  // from it.
  ASSERT_TRUE(testing::spinUntil([&] { return positions->knows("album.y"); }));
  EXPECT_TRUE(warmer->kept.empty());
}

TEST_F(Prefetching, AnEmptySnapshotCountsAsWarmed) {
  auto stop = prefetchGrid(container, TimelineScope(TimelineScopeKind::favorites), window);
  repository->push("favorites", cells(0));
  // The empty snapshot used up the single run, so these ten files load nothing.
  repository->push("favorites", cells(10));
  EXPECT_TRUE(warmer->kept.empty());
  stop();
}

TEST(PrefetchRange, OneScreenAndARowAtMost160) {
  struct Case {
    int count;
    int remembered;
    int columns;
    double width;
    double height;
    std::pair<int, int> range;
  };
  // In order: from the top, from a remembered cell, fewer cells than a screen, a start near the
  // end (293 + 30 is cut to 300), the cap (13 columns need 65 rows, so 13 * 66 = 858 is cut to
  // 160), no cells, and a zero width, which leaves one row of 6.
  const Case cases[] = {
      {300, 0, 6, 1000, 600, {0, 30}},     {300, 50, 6, 1000, 600, {44, 74}},
      {20, 0, 6, 1000, 600, {0, 20}},      {300, 299, 6, 1000, 600, {293, 300}},
      {5000, 0, 13, 1000, 5000, {0, 160}}, {0, 0, 6, 1000, 600, {0, 0}},
      {300, 0, 6, 0, 600, {0, 6}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(prefetchRange(c.count, c.remembered, c.columns, c.width, c.height), c.range)
        << c.count << " " << c.remembered << " " << c.columns;
  }
}

}  // namespace
}  // namespace ombrel
