/*
 * Runs GridPlaceMemory against a real index, a real grid geometry and timers that do not fire by
 * themselves. The fixture plays the grid: tests set laidOut and offset, and jumps records where
 * the memory scrolls to. Database work finishes on other threads, so the tests spin until a result
 * shows up.
 */
#include "features/timeline/positions/grid_place_memory.h"

#include <gtest/gtest.h>

#include <future>

#include "core_sync/src/db/queries.h"
#include "core_sync/tests/query_fixtures.h"
#include "features/timeline/model/tests/model_fixtures.h"
#include "testing/src/fake_ui_timers.h"
#include "testing/src/spin_until.h"

namespace ombrel {
namespace {

using namespace testing_timeline;

class PlaceMemory : public ::testing::Test {
 protected:
  PlaceMemory() {
    std::vector<TimelineEntry> entries;
    for (int i = 0; i < 40; ++i)
      entries.push_back(entry("f" + std::to_string(i), 1'700'000'000'000 - i * 1000LL));
    geometry.emplace(4, TimelineSnapshot::fromEntries(listOf(entries), IsoDayTexts()), 2, 100, 36, 52, 406);
  }
  GridPlaceMemory memory(TimelineScope scope) {
    return GridPlaceMemory(
        positions, std::move(scope),
        [this] {
          // Read anew at each call, so a test can change the layout and offset after building the
          // memory.
          return GridViewport{laidOut ? &*geometry : nullptr, offset, 300};
        },
        [this](double to) { jumps.push_back(to); });
  }

  sync::db::fixtures::TestIndex index;
  // The index owns the database, so this pointer deletes nothing. As index is declared first, it
  // is destroyed last.
  std::shared_ptr<sync::db::LibraryDb> db{index.db.get(), [](sync::db::LibraryDb*) {}};
  testing::FakeUiTimers timers;
  std::shared_ptr<GridPositions> positions = std::make_shared<GridPositions>(db, timers);
  std::optional<GridGeometry> geometry;
  bool laidOut = false;
  double offset = 0;
  std::vector<double> jumps;
};

TEST_F(PlaceMemory, SavesTheTopCellAndBringsItBack) {
  auto album = memory(TimelineScope::collection("a"));
  laidOut = true;
  offset = 500;  // row 4 of the day: f16 under the header
  album.save(/*filtersInUse=*/false);
  EXPECT_EQ(positions->positionOf("album.a")->id, "f16");

  offset = 0;
  // Offset 0 would have stored f0 had the filter flag been ignored.
  album.save(/*filtersInUse=*/true);
  EXPECT_EQ(positions->positionOf("album.a")->id, "f16") << "nothing saved while filtered";

  auto reopened = memory(TimelineScope::collection("a"));
  reopened.start();
  // Rows are 102 apart, 100 plus a gap of 2, and start at 88. Row 4 therefore begins at 496, and
  // the restored offset of 460 leaves 36 above it.
  EXPECT_DOUBLE_EQ(*reopened.takeFirstOffset(), 88 + 4 * 102 - 36);
  EXPECT_FALSE(reopened.takeFirstOffset()) << "taken once";

  auto favourites = memory(TimelineScope(TimelineScopeKind::favorites));
  favourites.save(false);
  favourites.start();
  EXPECT_FALSE(favourites.takeFirstOffset()) << "scopes without a key remember nothing";
}

// A lock takes the screen away and closes the library right after: the place cannot wait for the delay.
TEST_F(PlaceMemory, APlaceSavedAsTheScreenGoesIsWrittenAtOnce) {
  auto album = memory(TimelineScope::collection("a"));
  laidOut = true;
  offset = 500;
  album.saveLeaving(/*filtersInUse=*/false);
  // The fake timers never fire: only a write started now reaches the index.
  ASSERT_TRUE(
      testing::spinUntil([&] { return sync::db::getKv(*db, gridPositionKvKey("album.a")).has_value(); }));
  EXPECT_NE(sync::db::getKv(*db, gridPositionKvKey("album.a"))->find("f16"), std::string::npos);
}

TEST_F(PlaceMemory, APlaceReadLateRestoresOnlyAnUnscrolledGrid) {
  db->putKv(gridPositionKvKey("timeline"), R"({"v":1,"id":"f8","ms":0})");
  {
    auto photos = memory(TimelineScope::timeline());
    laidOut = true;
    photos.start();
    ASSERT_TRUE(testing::spinUntil([&] { return positions->knows("timeline"); }));
    ASSERT_TRUE(testing::spinUntil([&] { return !jumps.empty(); }));
    // f8 opens row 2, which begins at 292, so the jump goes to 256.
    EXPECT_DOUBLE_EQ(jumps[0], 88 + 2 * 102 - 36);
  }
  // The first object already has the key cached; a fresh one has to read it again, so the place is
  // late once more.
  auto other = std::make_shared<GridPositions>(db, timers);
  positions = other;
  jumps.clear();
  offset = 40;  // the user scrolled before the place came
  auto photos = memory(TimelineScope::timeline());
  photos.start();
  ASSERT_TRUE(testing::spinUntil([&] { return positions->knows("timeline"); }));
  // Gives anything still queued a chance to run, so that an unwanted jump would show up before the
  // check.
  QCoreApplication::processEvents();
  EXPECT_TRUE(jumps.empty());
}

}  // namespace
}  // namespace ombrel
