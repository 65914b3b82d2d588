/*
 * Checks what a sweep deletes and what it leaves, using packs written by `writeThumbPack` and
 * objects put into the store by hand. The fake clock is advanced past the one-day limit to tell
 * fresh leftovers from old ones.
 */
#include "features/library/packs/pack_sweep.h"

#include <gtest/gtest.h>

#include <chrono>

#include "core_storage/src/memory/memory_object_store.h"
#include "core_sync/src/db/thumb_pack_queries.h"
#include "core_sync/tests/fake_sync_crypto.h"
#include "core_sync/tests/query_fixtures.h"
#include "features/library/packs/thumb_index_refresh.h"
#include "features/library/packs/thumb_pack_index.h"
#include "features/library/packs/thumb_pack_writer.h"
#include "testing/src/fake_clock.h"

namespace ombrel::library {
namespace {

using namespace std::chrono_literals;
using sync::db::fixtures::TestIndex;

// Each thumbnail has ten bytes, so a pack of three needs 30.
std::vector<PackThumb> thumbs(const std::string& prefix, int count) {
  std::vector<PackThumb> list;
  for (int i = 0; i < count; ++i)
    list.push_back({prefix + std::to_string(i), Bytes(10, 1)});
  return list;
}

class PackSweepTest : public ::testing::Test {
 protected:
  bool has(const std::string& key) { return memory.head(key).has_value(); }

  testing::FakeClock clock;
  // The store shares the fake clock, so the times it gives to objects and uploads move with
  // `advance`.
  storage::MemoryObjectStore memory{storage::MemoryObjectStore::Options{.clock = &clock}};
  sync::fakes::FakeSyncCrypto crypto;
  TestIndex index;
  ThumbPackMap map{*index};
};

TEST_F(PackSweepTest, ShortAndReplacedPacksGoAndLeftoversAfterADay) {
  auto kept = *writeThumbPack(*index, memory, crypto, map, thumbs("k", 3), {});
  auto shortened = *writeThumbPack(*index, memory, crypto, map, thumbs("s", 3), {});
  auto old = *writeThumbPack(*index, memory, crypto, map, thumbs("m", 2), {});
  // Takes m0 and m1 over from `old`, whose index is known but now has no entries. Its objects are
  // still in the store when the sweep starts.
  auto merged = *writeThumbPack(*index, memory, crypto, map, thumbs("m", 2), {old});
  // The object lost its last 10 bytes.
  Bytes cut = memory.get(thumbPackKey(shortened));
  // The entries reach to byte 30 and the object now ends at 20.
  cut.resize(cut.size() - 10);
  memory.put(thumbPackKey(shortened), cut);
  // An unfinished write: a pack without its index.
  memory.put(thumbPackKey("leftover"), Bytes(5, 1));

  sweepThumbPacks(*index, memory, map, clock);
  EXPECT_TRUE(has(thumbPackKey(kept)));
  EXPECT_TRUE(has(thumbPackKey(merged)));
  // The short pack loses its entries at once; its objects go because its known index has none left.
  EXPECT_FALSE(map.planRead("s0", [](const std::string&) { return false; }, {}));
  for (const auto& id : {shortened, old}) {
    EXPECT_FALSE(has(thumbPackKey(id))) << id;
    EXPECT_FALSE(has(thumbIndexKey(id))) << id;
  }
  // It has no index either, but it was only just written.
  EXPECT_TRUE(has(thumbPackKey("leftover")));

  clock.advance(25h);
  sweepThumbPacks(*index, memory, map, clock);
  EXPECT_FALSE(has(thumbPackKey("leftover")));
  EXPECT_TRUE(has(thumbPackKey(kept)));
  // Three files of `kept` and two of `merged`.
  EXPECT_EQ(map.fileCount(), 5u);
}

TEST_F(PackSweepTest, OnlyPackUploadsOlderThanADayAreAborted) {
  // At the sweep this upload is 25 hours old and `fresh` is two hours old. The one for `original`
  // is as old as `stale`, but its key is not that of a pack.
  memory.createMultipartUpload(thumbPackKey("stale"));
  auto original = memory.createMultipartUpload("files/f1/original");
  clock.advance(23h);
  auto fresh = memory.createMultipartUpload(thumbPackKey("fresh"));
  clock.advance(2h);

  sweepThumbPacks(*index, memory, map, clock);
  std::vector<std::string> left;
  for (const auto& upload : memory.listMultipartUploads(""))
    left.push_back(upload.uploadId);
  EXPECT_EQ(left, (std::vector<std::string>{original, fresh}));
}

}  // namespace
}  // namespace ombrel::library
