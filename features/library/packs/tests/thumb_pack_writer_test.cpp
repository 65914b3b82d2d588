/*
 * Writes packs through a store that can fail on demand, then checks what is left in storage, in
 * the table and in the map. Assertions mostly read `memory` directly, below WatchedStore, so they
 * see the real objects even while reads through `store` are altered. One test plays a second
 * device by refreshing an empty index from the same storage.
 */
#include "features/library/packs/thumb_pack_writer.h"

#include <gtest/gtest.h>

#include "core_storage/src/common/store_errors.h"
#include "core_storage/src/memory/memory_object_store.h"
#include "core_sync/tests/fake_sync_crypto.h"
#include "core_sync/tests/query_fixtures.h"
#include "features/library/packs/thumb_index_refresh.h"
#include "features/library/packs/thumb_pack_index.h"
#include "testing/src/forwarding_store.h"

namespace ombrel::library {
namespace {

using sync::db::fixtures::TestIndex;

// Watches parts and aborts, and can refuse a part or answer an index read with other bytes.
class WatchedStore : public testing::ForwardingStore {
 public:
  using ForwardingStore::ForwardingStore;
  storage::PartEtag uploadPart(const std::string& key, const std::string& uploadId, int number,
                               ByteView bytes) override {
    ++parts;
    // Part numbers start at 1, so the default of 0 refuses nothing. The part is counted before it
    // is refused.
    if (number == refusePart) throw storage::StoreUnavailable("store unavailable");
    return ForwardingStore::uploadPart(key, uploadId, number, bytes);
  }
  void abortMultipartUpload(const std::string& key, const std::string& uploadId) override {
    ++aborts;
    ForwardingStore::abortMultipartUpload(key, uploadId);
  }
  Bytes get(const std::string& key, std::optional<int64_t> start, std::optional<int64_t> end) override {
    Bytes bytes = ForwardingStore::get(key, start, end);
    // Flips one bit in the answer only; the stored object stays whole. Pack reads pass unchanged.
    if (garbleIndex && key.starts_with("thumbs/index/")) bytes.back() ^= 1;
    return bytes;
  }
  int parts = 0;
  int aborts = 0;
  int refusePart = 0;
  bool garbleIndex = false;
};

// File i is filled with the byte i + 1, so a byte found in a pack tells which file it came from.
std::vector<PackThumb> thumbs(int count, size_t length) {
  std::vector<PackThumb> list;
  for (int i = 0; i < count; ++i)
    list.push_back({"f" + std::to_string(i), Bytes(length, static_cast<uint8_t>(i + 1))});
  return list;
}

int64_t rows(TestIndex& index) {
  return index->call([](sync::db::DbContext& context) {
    return std::get<int64_t>(context.select("SELECT count(*) FROM thumb_pack_entries").at(0).at(0));
  });
}

class ThumbPackWriterTest : public ::testing::Test {
 protected:
  storage::MemoryObjectStore memory;
  WatchedStore store{memory};
  sync::fakes::FakeSyncCrypto crypto;
  TestIndex index;
  ThumbPackMap map{*index};
};

TEST_F(ThumbPackWriterTest, APackAndItsIndexReachAnotherDevice) {
  auto id = writeThumbPack(*index, store, crypto, map, thumbs(3, 10), {});
  ASSERT_TRUE(id);
  EXPECT_EQ(memory.get(thumbPackKey(*id)).size(), 30u);
  // The index is opened with the same key it is stored under, as readers do.
  auto written =
      ThumbPackIndex::parse(crypto.openMessage(memory.get(thumbIndexKey(*id)), thumbIndexKey(*id)));
  EXPECT_EQ(written.size, 30);
  ASSERT_EQ(written.files.size(), 3u);
  // Three slots of 10 bytes lie back to back, so the third starts at 20 and the pack is 30 long.
  EXPECT_EQ(written.files[2].byteOffset, 20);
  EXPECT_EQ(map.fileCount(), 3u);
  EXPECT_EQ(rows(index), 3);

  TestIndex other;
  ThumbPackMap otherMap(*other);
  std::set<std::string> unknown;
  EXPECT_TRUE(refreshThumbIndexes(*other, store, crypto, otherMap, unknown));
  auto run = otherMap.planRead("f1", [](const std::string&) { return false; }, {});
  ASSERT_TRUE(run);
  EXPECT_EQ(run->size(), 3u);
  EXPECT_EQ(run->front().packId, *id);
}

TEST_F(ThumbPackWriterTest, ALongPackGoesUpInEightMebibyteParts) {
  auto list = thumbs(3, 3 << 20);
  auto id = writeThumbPack(*index, store, crypto, map, list, {}, true);
  ASSERT_TRUE(id);
  // 9 MiB go up as 8 MiB and 1 MiB.
  EXPECT_EQ(store.parts, 2);
  Bytes pack = memory.get(thumbPackKey(*id));
  ASSERT_EQ(pack.size(), size_t{9} << 20);
  // The third thumbnail starts at 6 MiB and runs across the part boundary; its fill byte is 3.
  EXPECT_EQ(pack[(6u << 20) + 5], 3);

  // The first part succeeds and the second throws: the upload must be aborted, the error must
  // reach the caller, and no object may appear under the key.
  store.refusePart = 2;
  EXPECT_THROW(putPack(store, thumbPackKey("p-failed"), pack), storage::StoreUnavailable);
  EXPECT_EQ(store.aborts, 1);
  EXPECT_FALSE(memory.head(thumbPackKey("p-failed")));
}

TEST_F(ThumbPackWriterTest, AMergeThatDoesNotReadBackIsDeletedAndNotRecorded) {
  auto first = writeThumbPack(*index, store, crypto, map, thumbs(2, 10), {});
  ASSERT_TRUE(first);
  store.garbleIndex = true;
  // Carries the same file ids as the first pack and claims to replace it, so recording it would
  // move f0 to the new pack. The spoiled read-back must prevent that.
  EXPECT_FALSE(writeThumbPack(*index, store, crypto, map, thumbs(2, 12), {*first}, true));
  store.garbleIndex = false;
  // Only the first pack is left, in the store and in the table.
  EXPECT_EQ(memory.list("thumbs/", {}).objects.size(), 2u);
  EXPECT_EQ(rows(index), 2);
  EXPECT_EQ(map.planRead("f0", [](const std::string&) { return false; }, {})->front().packId, *first);
}

}  // namespace
}  // namespace ombrel::library
