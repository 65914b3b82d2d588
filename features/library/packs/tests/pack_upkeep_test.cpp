/*
 * Tests merging and rewriting on real packs in an in-memory store. Each pack is written first,
 * then the store or the file rows are changed, and the result is read back through the map. Most
 * thumbnails here have no row in `files`, so the queries treat them as files this device does not
 * know yet.
 */
#include "features/library/packs/pack_upkeep.h"

#include <gtest/gtest.h>

#include "core_storage/src/memory/memory_object_store.h"
#include "core_sync/tests/fake_sync_crypto.h"
#include "core_sync/tests/query_fixtures.h"
#include "features/library/packs/thumb_pack_index.h"
#include "features/library/packs/thumb_pack_writer.h"

namespace ombrel::library {
namespace {

using sync::db::fixtures::TestIndex;

// The bytes carry the thumbnail's number, so a slot cut at the wrong place shows up. Numbers from
// 256 on wrap round to 0.
std::vector<PackThumb> upkeepThumbs(const std::string& prefix, int count) {
  std::vector<PackThumb> list;
  for (int i = 0; i < count; ++i)
    list.push_back({prefix + std::to_string(i), Bytes(8, static_cast<uint8_t>(i))});
  return list;
}

class PackUpkeepTest : public ::testing::Test {
 protected:
  bool has(const std::string& packId) { return memory.head(thumbPackKey(packId)).has_value(); }
  // The pack that a read of this file would use, or an empty string when the map has none.
  std::string packOf(const std::string& fileId) {
    auto run = map.planRead(fileId, [](const std::string&) { return true; }, {});
    return run ? run->front().packId : "";
  }
  std::function<bool()> always = [] { return true; };

  storage::MemoryObjectStore memory;
  sync::fakes::FakeSyncCrypto crypto;
  TestIndex index;
  ThumbPackMap map{*index};
};

TEST_F(PackUpkeepTest, SmallPacksMergeIntoOneThatReadsBackAndTheOldOnesGo) {
  auto a = *writeThumbPack(*index, memory, crypto, map, upkeepThumbs("a", 300), {});
  auto b = *writeThumbPack(*index, memory, crypto, map, upkeepThumbs("b", 250), {});
  int missing = 0;
  mergeSmallPacks(*index, memory, crypto, map, always, [&] { ++missing; });
  EXPECT_EQ(missing, 0);
  EXPECT_FALSE(has(a));
  EXPECT_FALSE(has(b));
  auto merged = packOf("a7");
  EXPECT_NE(merged, a);
  EXPECT_EQ(packOf("b3"), merged);
  EXPECT_EQ(map.packCount(), 1u);
  // The merged slot holds the same sealed bytes.
  auto run = map.planRead("b3", [](const std::string&) { return true; }, {});
  // The end of the range is inclusive, hence the minus one. The slot of b3 is eight bytes of value
  // 3.
  EXPECT_EQ(memory.get(thumbPackKey(merged), run->front().byteOffset, run->front().end() - 1), Bytes(8, 3));
}

TEST_F(PackUpkeepTest, AMergeWhosePackIsGoneAsksForARefreshAndKeepsEverything) {
  auto a = *writeThumbPack(*index, memory, crypto, map, upkeepThumbs("a", 300), {});
  auto b = *writeThumbPack(*index, memory, crypto, map, upkeepThumbs("b", 250), {});
  // Only the object goes; the database and the map still hold the pack, so the merge is planned
  // and fails on reading it.
  memory.deleteObject(thumbPackKey(b));
  int missing = 0;
  mergeSmallPacks(*index, memory, crypto, map, always, [&] { ++missing; });
  EXPECT_EQ(missing, 1);
  // The merge gave up before writing, so the pack that could be read is untouched.
  EXPECT_TRUE(has(a));
  EXPECT_EQ(map.packCount(), 2u);
}

TEST_F(PackUpkeepTest, PacksWithDeletedFilesAreRewrittenOrDropped) {
  auto big = *writeThumbPack(*index, memory, crypto, map, upkeepThumbs("g", 150), {});
  auto small = *writeThumbPack(*index, memory, crypto, map, upkeepThumbs("s", 120), {});
  // Marks 30 files deleted in each pack, which leaves 120 live in `big` and 90 in `small`. Only
  // the first is enough for a rewrite.
  for (int i = 0; i < 30; ++i) {
    for (const char* prefix : {"g", "s"}) {
      std::string id = prefix + std::to_string(i);
      sync::db::fixtures::addFile(index, id, "deleted_hlc = 'gone'");
    }
  }
  rewriteGarbagePacks(*index, memory, crypto, map, always);
  EXPECT_FALSE(has(big));
  EXPECT_FALSE(has(small));
  auto rewritten = packOf("g40");
  ASSERT_FALSE(rewritten.empty());
  EXPECT_NE(rewritten, big);
  EXPECT_EQ(packOf("g0"), "");
  // 90 live files are too few for a pack: they are read singly and become candidates again.
  EXPECT_EQ(packOf("s40"), "");
  // The 120 live files of the rewritten pack and none of the dropped one.
  EXPECT_EQ(map.fileCount(), 120u);
}

}  // namespace
}  // namespace ombrel::library
