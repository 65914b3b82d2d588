/*
 * Exercises GridPositions against the fixture's index database: places are remembered in memory,
 * written to a key-value row after a delay, and read back. UI timers are fake and move only by
 * advance(), while writes finish on their own time, so a test advances the timers, waits for the
 * write and then looks at the row. The later tests cover rows that can't be parsed, a database
 * that can't be read, and a place remembered during a read.
 */
#include "features/timeline/positions/grid_positions.h"

#include <gtest/gtest.h>

#include <future>

#include "core/providers/core_providers.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/tests/query_fixtures.h"
#include "features/timeline/contracts/tests/fake_contracts.h"
#include "testing/src/fake_ui_timers.h"
#include "testing/src/spin_until.h"

namespace ombrel {
namespace {

using namespace std::chrono_literals;
using testing_timeline::runTask;

class Positions : public ::testing::Test {
 protected:
  // Reads the row straight from the index, past any place GridPositions holds in memory.
  std::optional<std::string> stored(const std::string& key) {
    return sync::db::getKv(*index, gridPositionKvKey(key));
  }
  // Passes at once when no write has started, so call it after the timer has fired or after
  // flush(). A failed ASSERT here leaves this helper, not the calling test.
  void settle(GridPositions& positions) {
    ASSERT_TRUE(testing::spinUntil([&] { return positions.writing() == 0; }));
  }

  sync::db::fixtures::TestIndex index;
  // The empty deleter leaves ownership with index, which is declared first and so outlives this
  // pointer.
  std::shared_ptr<sync::db::LibraryDb> db{index.db.get(), [](sync::db::LibraryDb*) {}};
  testing::FakeUiTimers timers;
};

// The first change at 0 ms starts the timer and the changes at 500 ms join it: nothing is out at
// 799 ms, and at 800 ms one firing writes both keys, with the later timeline place.
TEST_F(Positions, WritesEach800MillisecondsWhateverTheScrolling) {
  GridPositions positions(db, timers);
  positions.remember("timeline", GridPosition{"a", 10});
  timers.advance(500ms);
  positions.remember("timeline", GridPosition{"b", 20});
  positions.remember("album.x", GridPosition{"c", 30});
  EXPECT_EQ(positions.writing(), 0);
  timers.advance(299ms);
  EXPECT_EQ(positions.writing(), 0) << "a running timer is not restarted by later changes";
  timers.advance(1ms);
  settle(positions);
  EXPECT_EQ(stored("timeline"), R"({"v":1,"id":"b","ms":20})");
  EXPECT_EQ(stored("album.x"), R"({"v":1,"id":"c","ms":30})");
  EXPECT_EQ(timers.pending(), 0u);

  // Remembering no place removes the row rather than storing an empty one, and leaves the other
  // key's row alone.
  positions.remember("timeline", std::nullopt);  // back at the very top
  timers.advance(800ms);
  settle(positions);
  EXPECT_EQ(stored("timeline"), std::nullopt);
  EXPECT_TRUE(stored("album.x"));
}

TEST_F(Positions, LettingTheProviderGoWritesAtOnce) {
  {
    ProviderContainer container(
        {databaseProvider.overrideWithValue(db), gridPositionTimersProvider.overrideWithValue(&timers)});
    auto positions = container.read(gridPositionsProvider);
    positions->remember("timeline", GridPosition{"late", 7});
  }
  // The object is already gone, so the row itself is polled. The fake timers never advance here,
  // so this write can't come from the 800 ms delay.
  ASSERT_TRUE(testing::spinUntil([&] { return stored("timeline").has_value(); }));
  EXPECT_EQ(stored("timeline"), R"({"v":1,"id":"late","ms":7})");
}

TEST_F(Positions, StoredValuesReadBackNeverThrow) {
  struct Case {
    const char* stored;
    std::optional<GridPosition> read;
  };
  const Case cases[] = {
      {R"({"v":1,"id":"a","ms":5})", GridPosition{"a", 5}},
      {R"({"v":3,"id":"a","ms":5,"top":12.5})", GridPosition{"a", 5}},
      {R"({"v":1,"id":"a"})", std::nullopt},
      {"not json", std::nullopt},
      {"[]", std::nullopt},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Each case has its own key and a fresh GridPositions, so the answer comes from the row and
    // not from a cache.
    const std::string key = "album." + std::to_string(n++);
    db->putKv(gridPositionKvKey(key), c.stored);
    GridPositions positions(db, timers);
    EXPECT_EQ(runTask(positions.load(key)), c.read) << c.stored;
    // A row that gives no place still counts as read, which is what lets a caller stop waiting for
    // it.
    EXPECT_TRUE(positions.knows(key));
  }
  GridPositions positions(db, timers);
  EXPECT_EQ(runTask(positions.load("timeline")), std::nullopt) << "no row";

  auto closed = std::make_shared<sync::db::LibraryDb>();
  GridPositions unreadable(closed, timers);
  EXPECT_EQ(runTask(unreadable.load("timeline")), std::nullopt) << "a read failure is no position";
  unreadable.remember("timeline", GridPosition{"x", 1});
  unreadable.flush();
  settle(unreadable);  // the failed write is logged, nothing thrown
}

TEST_F(Positions, APlaceRememberedWhileReadingWins) {
  db->putKv(gridPositionKvKey("timeline"), R"({"v":1,"id":"old","ms":1})");
  GridPositions positions(db, timers);
  // The database thread waits at a gate, so the read is still out when the new place comes.
  std::promise<void> gate;
  auto opened = gate.get_future().share();
  // Posted before load(), so the read queues behind the gate and can't finish before remember()
  // runs.
  auto held = db->post([opened](sync::db::DbContext&) { opened.wait(); });
  auto loading = positions.load("timeline");
  positions.remember("timeline", GridPosition{"new", 2});
  gate.set_value();
  EXPECT_EQ(runTask(std::move(loading)), (GridPosition{"new", 2}));
  EXPECT_EQ(positions.positionOf("timeline"), (GridPosition{"new", 2}));
  EXPECT_EQ(runTask(positions.load("timeline")), (GridPosition{"new", 2})) << "cached: no second read";
}

}  // namespace
}  // namespace ombrel
