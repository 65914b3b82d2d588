/*
 * Checks which run of neighbouring slots the map plans to read for one wanted thumbnail, and how
 * the map and its table follow dropped packs and forgotten slots. Packs are written to the index
 * tables first and reach the map through ensureLoaded. Planning a read also leaves a trace that
 * can widen the next one, so the order of planRead calls and the clock steps between them are part
 * of each test.
 */
#include "features/library/packs/thumb_pack_map.h"

#include <gtest/gtest.h>

#include <chrono>

#include "core_sync/src/db/thumb_pack_queries.h"
#include "core_sync/tests/query_fixtures.h"
#include "testing/src/fake_clock.h"

namespace ombrel::library {
namespace {

using namespace std::chrono_literals;
using sync::db::fixtures::TestIndex;

std::string fileAt(int i) {
  return "f" + std::to_string(i);
}

class ThumbPackMapTest : public ::testing::Test {
 protected:
  // A pack of `count` slots of `length` bytes, file i at i * length.
  void addPack(const std::string& packId, int count, int64_t length = 20'000) {
    std::vector<sync::db::PackSlotRow> slots;
    for (int i = 0; i < count; ++i)
      slots.push_back({fileAt(i), i * length, length});
    sync::db::applyPackIndex(*index, packId, {}, slots);
  }

  // A missing or empty run gives two empty strings, so a failed plan shows up as a mismatch
  // instead of a crash.
  static std::pair<std::string, std::string> ends(const std::optional<std::vector<ThumbPackSlot>>& run) {
    if (!run || run->empty()) return {};
    return {run->front().fileId, run->back().fileId};
  }

  TestIndex index;
  testing::FakeClock clock;
  ThumbPackMap map{*index, clock};
  std::function<bool(const std::string&)> nothingHeld = [](const std::string&) { return false; };
};

TEST_F(ThumbPackMapTest, ALoneReadCoversAQuarterOfItsBudgetBeforeTheWantedSlot) {
  addPack("p", 200);
  map.ensureLoaded();
  EXPECT_EQ(map.fileCount(), 200u);
  EXPECT_EQ(map.packCount(), 1u);
  EXPECT_FALSE(map.planRead("elsewhere", nothingHeld, {}));

  auto run = map.planRead(fileAt(50), nothingHeld, {});
  ASSERT_TRUE(run);
  // Slots 47 to 49 put 60,000 bytes before the wanted one, and slots 50 to 59 add 200,000: 13
  // slots and 260,000 bytes together.
  EXPECT_EQ(run->size(), 13u);
  EXPECT_EQ(ends(run), std::pair(fileAt(47), fileAt(59)));
  EXPECT_EQ(run->back().end() - run->front().byteOffset, 260'000);
}

TEST_F(ThumbPackMapTest, AReadSoonAfterNearbyOneOrWithCloseNeighboursGrowsToTwoMebibytes) {
  addPack("p", 200);
  map.ensureLoaded();
  ASSERT_TRUE(map.planRead(fileAt(50), nothingHeld, {}));
  // Five seconds after the read at slot 50 still counts as soon; the 11 seconds used further down
  // do not, and the run falls back to 13 slots.
  clock.advance(5s);
  auto sequential = map.planRead(fileAt(60), nothingHeld, {});
  ASSERT_TRUE(sequential);
  EXPECT_GT(sequential->back().end() - sequential->front().byteOffset, kLonePackReadBytes);
  EXPECT_LE(sequential->back().end() - sequential->front().byteOffset, kWidePackReadBytes);

  clock.advance(11s);
  EXPECT_EQ(map.planRead(fileAt(60), nothingHeld, {})->size(), 13u);

  clock.advance(11s);
  // 3 MB away: not worth it; 1 MB away: one read takes both.
  EXPECT_EQ(map.planRead(fileAt(20), nothingHeld, {fileAt(170)})->size(), 13u);
  clock.advance(11s);
  // Slot 70 starts 50 * 20,000 = 1,000,000 bytes after slot 20, so both fit in one wide read. The
  // wanted file may be named among the neighbours as well.
  auto widened = map.planRead(fileAt(20), nothingHeld, {fileAt(70), fileAt(20)});
  ASSERT_TRUE(widened);
  EXPECT_LE(widened->front().byteOffset, 20 * 20'000);
  EXPECT_GE(widened->back().byteOffset, 70 * 20'000);
  EXPECT_LE(widened->back().end() - widened->front().byteOffset, kWidePackReadBytes);
}

TEST_F(ThumbPackMapTest, CachedSlotsAtTheEndsAreTrimmedButNeverTheWantedOne) {
  addPack("p", 200);
  map.ensureLoaded();
  // Only slots 52 and 55 are missing. Of the plain run 47 to 59, both ends are cut back to 50 and
  // 55, while the held slots 51, 53 and 54 stay because a run has no gaps.
  auto held = [](const std::string& id) { return id != fileAt(52) && id != fileAt(55); };
  auto run = map.planRead(fileAt(50), held, {});
  EXPECT_EQ(ends(run), std::pair(fileAt(50), fileAt(55)));
  clock.advance(11s);
  auto all = [](const std::string&) { return true; };
  EXPECT_EQ(ends(map.planRead(fileAt(50), all, {})), std::pair(fileAt(50), fileAt(50)));
}

TEST_F(ThumbPackMapTest, DroppedPacksAndForgottenSlotsLeaveTheMapAndTheTable) {
  addPack("b", 3);
  sync::db::applyPackIndex(*index, "a", {}, {{"f1", 0, 10}, {"other", 10, 10}});
  map.ensureLoaded();
  // f1 is read from "a", whose id sorts first.
  EXPECT_EQ(map.planRead("f1", nothingHeld, {})->front().packId, "a");

  map.dropPack("b");
  EXPECT_EQ(map.planRead("f1", nothingHeld, {})->front().packId, "a");
  // File f0 was only in "b", so it goes with that pack, while f1 still has its slot in "a".
  EXPECT_FALSE(map.planRead(fileAt(0), nothingHeld, {}));
  map.dropPack("never-known");

  map.forgetSlot(ThumbPackSlot{"other", "a", 10, 10});
  EXPECT_FALSE(map.planRead("other", nothingHeld, {}));
  EXPECT_EQ(ends(map.planRead("f1", nothingHeld, {})), std::pair(std::string("f1"), std::string("f1")));

  // A second map over the same index sees only what the tables hold, which shows that the removals
  // were stored and not just made in memory.
  ThumbPackMap fresh(*index, clock);
  fresh.ensureLoaded();
  EXPECT_EQ(fresh.fileCount(), 1u);
  EXPECT_EQ(fresh.packCount(), 1u);
}

}  // namespace
}  // namespace ombrel::library
