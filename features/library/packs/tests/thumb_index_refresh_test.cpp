/*
 * Feeds `refreshThumbIndexes` good, damaged, oversized and newer indexes and checks what it
 * records, what it reads and what it forgets. Reads go through a logging store, while the test
 * changes the memory store beneath it directly. One test calls the refresh three times, so each
 * call builds on the rows and the `unknownVersions` set left by the one before.
 */
#include "features/library/packs/thumb_index_refresh.h"

#include <gtest/gtest.h>

#include <mutex>

#include "core_storage/src/memory/memory_object_store.h"
#include "core_sync/tests/fake_sync_crypto.h"
#include "core_sync/tests/query_fixtures.h"
#include "testing/src/forwarding_store.h"

namespace ombrel::library {
namespace {

using sync::db::fixtures::TestIndex;

// Records the keys that are read whole.
class ReadLog : public testing::ForwardingStore {
 public:
  using ForwardingStore::ForwardingStore;
  // The lock keeps the list whole if reads come from several threads at once.
  Bytes get(const std::string& key, std::optional<int64_t> start, std::optional<int64_t> end) override {
    std::lock_guard lock(mutex_);
    reads.push_back(key);
    return ForwardingStore::get(key, start, end);
  }
  std::mutex mutex_;
  std::vector<std::string> reads;
};

class ThumbIndexRefreshTest : public ::testing::Test {
 protected:
  // Seals the index with its own object key as the second argument, the same key it is stored
  // under.
  void putIndex(const std::string& id, const std::string& json) {
    memory.put(thumbIndexKey(id), crypto.sealMessage(Bytes(json.begin(), json.end()), thumbIndexKey(id)));
  }
  // Recorded indexes by id, with 1 for usable and 0 for not.
  std::map<std::string, int64_t> known() {
    std::map<std::string, int64_t> rows;
    index->call([&](sync::db::DbContext& context) {
      for (const auto& row : context.select("SELECT id, usable FROM thumb_pack_indexes"))
        rows[std::get<std::string>(row.at(0))] = std::get<int64_t>(row.at(1));
    });
    return rows;
  }

  storage::MemoryObjectStore memory;
  ReadLog store{memory};
  sync::fakes::FakeSyncCrypto crypto;
  TestIndex index;
  ThumbPackMap map{*index};
  std::set<std::string> unknownVersions;
};

TEST_F(ThumbIndexRefreshTest, RecordsGoodIndexesMarksBadOnesAndForgetsVanishedOnes) {
  putIndex("old", R"({"v":1,"size":5,"replaces":[],"files":[["f9",0,5]]})");
  // Replaces `old`, so f9 must not enter the map although the index of `old` is well formed.
  putIndex("new", R"({"v":1,"size":10,"replaces":["old"],"files":[["f1",0,4],["f2",4,6]]})");
  putIndex("notjson", "{");
  putIndex("future", R"({"v":2})");
  memory.put(thumbIndexKey("garbled"), Bytes(80, 7));
  // One byte over the limit.
  memory.put(thumbIndexKey("huge"), Bytes(static_cast<size_t>(kMaxSealedIndexBytes) + 1, 1));
  // The underscore makes this no valid pack id, so it must not appear among the rows.
  memory.put("thumbs/index/not_an_id", Bytes(3, 1));

  EXPECT_TRUE(refreshThumbIndexes(*index, store, crypto, map, unknownVersions));
  EXPECT_EQ(known(), (std::map<std::string, int64_t>{
                         {"new", 1}, {"old", 1}, {"notjson", 0}, {"garbled", 0}, {"huge", 0}}));
  // A newer version is kept apart from the bad indexes: it gets no row, only a place in this set.
  EXPECT_EQ(unknownVersions, std::set<std::string>{"future"});
  EXPECT_EQ(map.fileCount(), 2u);
  EXPECT_EQ(map.planRead("f2", [](const std::string&) { return false; }, {})->front().packId, "new");
  for (const auto& read : store.reads) {
    EXPECT_NE(read, thumbIndexKey("huge"));
    // `old` is recorded as usable without being read, since `new` names it as replaced.
    EXPECT_NE(read, thumbIndexKey("old"));
  }

  // Nothing new: nothing is read again.
  store.reads.clear();
  // The bad indexes are spared by their rows and `future` by the set that is passed in again.
  EXPECT_FALSE(refreshThumbIndexes(*index, store, crypto, map, unknownVersions));
  EXPECT_TRUE(store.reads.empty());

  memory.deleteObject(thumbIndexKey("new"));
  memory.deleteObject(thumbIndexKey("garbled"));
  EXPECT_TRUE(refreshThumbIndexes(*index, store, crypto, map, unknownVersions));
  EXPECT_FALSE(known().contains("new"));
  EXPECT_FALSE(known().contains("garbled"));
  // f1 and f2 go with `new`. The row of `old` does not bring f9 back, as its files were never
  // read.
  EXPECT_EQ(map.fileCount(), 0u);
}

}  // namespace
}  // namespace ombrel::library
