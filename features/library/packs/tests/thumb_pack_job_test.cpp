/*
 * Drives the pack job one cycle at a time over in-memory storage, a fake clock and a test index,
 * and checks the pause each cycle answers, the packs stored and the files in the map. The fixture
 * adds thumbnails and counts packs directly in `memory`, while the job reaches the same objects
 * through `store`, so listings can be refused for the job alone. Tests steer the job between
 * cycles through `waiting`, `store.down` and the clock.
 */
#include "features/library/packs/thumb_pack_job.h"

#include <gtest/gtest.h>

#include "core_storage/src/common/store_errors.h"
#include "core_storage/src/memory/memory_object_store.h"
#include "core_sync/tests/fake_sync_crypto.h"
#include "core_sync/tests/query_fixtures.h"
#include "features/library/packs/thumb_pack_writer.h"
#include "testing/src/fake_clock.h"
#include "testing/src/forwarding_store.h"

namespace ombrel::library {
namespace {

using namespace std::chrono_literals;
using sync::db::fixtures::TestIndex;

// Refuses listings while told to.
class FlakyStore : public testing::ForwardingStore {
 public:
  using ForwardingStore::ForwardingStore;
  storage::ListPage list(const std::string& prefix, const storage::ListOptions& options) override {
    if (down) throw storage::StoreUnavailable("store unavailable");
    return ForwardingStore::list(prefix, options);
  }
  bool down = false;
};

class ThumbPackJobTest : public ::testing::Test {
 protected:
  void addFiles(int count, const std::string& prefix) {
    for (int i = 0; i < count; ++i) {
      std::string id = prefix + std::to_string(i);
      sync::db::fixtures::addFile(index, id);
      memory.put("files/" + id + "/thumb_s", Bytes(16, 1));
    }
  }
  size_t packs() { return memory.list("thumbs/packs/", {}).objects.size(); }

  testing::FakeClock clock;
  storage::MemoryObjectStore memory;
  FlakyStore store{memory};
  sync::fakes::FakeSyncCrypto crypto;
  TestIndex index;
  ThumbPackMap map{*index};
  std::optional<std::string> waiting;
  // Declared last because members are built in order and this one takes the others. The lambda
  // reads `waiting` at each call, so a test can change it between cycles.
  ThumbPackJob job{*index, store, crypto, map, [this] { return waiting; }, clock};
};

TEST_F(ThumbPackJobTest, PacksWhenThereAreEnoughFilesAndOtherwiseIdles) {
  addFiles(99, "a");
  // 99 files are one short of a pack; 51 more make 150, which all go into one.
  EXPECT_EQ(job.runCycle(), 60s);
  EXPECT_EQ(packs(), 0u);
  addFiles(51, "b");
  EXPECT_EQ(job.runCycle(), 0s);
  EXPECT_EQ(packs(), 1u);
  EXPECT_EQ(job.runCycle(), 60s);
  EXPECT_EQ(map.fileCount(), 150u);
}

TEST_F(ThumbPackJobTest, WhileWaitingItOnlyTakesInOtherDevicesIndexes) {
  addFiles(150, "a");
  // Another device's pack of other files.
  TestIndex otherIndex;
  ThumbPackMap otherMap(*otherIndex);
  std::vector<PackThumb> theirs;
  for (int i = 0; i < 3; ++i)
    theirs.push_back({"x" + std::to_string(i), Bytes(4, 2)});
  writeThumbPack(*otherIndex, memory, crypto, otherMap, theirs, {});

  waiting = "Waiting for uploads to finish";
  EXPECT_EQ(job.runCycle(), 60s);
  // This is the other device's pack: its three files enter the map while the 150 local ones wait.
  EXPECT_EQ(packs(), 1u);
  EXPECT_EQ(map.fileCount(), 3u);
  waiting.reset();
  EXPECT_EQ(job.runCycle(), 0s);
  EXPECT_EQ(packs(), 2u);
}

TEST_F(ThumbPackJobTest, StoreErrorsBackOffDoublingAndAGoodCycleResets) {
  store.down = true;
  EXPECT_EQ(job.runCycle(), 60s);
  clock.advance(10min);
  EXPECT_EQ(job.runCycle(), 120s);
  clock.advance(10min);
  EXPECT_EQ(job.runCycle(), 240s);
  EXPECT_EQ(job.failures(), 3);
  store.down = false;
  clock.advance(10min);
  // A first failure answers 60s too, so it is the failure count that proves the reset.
  EXPECT_EQ(job.runCycle(), 60s);
  EXPECT_EQ(job.failures(), 0);

  store.down = true;
  // Without a cap, the 21st failure in a row would answer 60s * 2^20.
  for (int i = 0; i < 20; ++i) {
    clock.advance(10min);
    job.runCycle();
  }
  clock.advance(10min);
  EXPECT_EQ(job.runCycle(), kPackMaxBackoff);
}

TEST_F(ThumbPackJobTest, StopEndsTheLoop) {
  job.stop();
  EXPECT_EQ(job.runCycle(), std::nullopt);
  // Returns only because stop came first; a loop still running would hang the test.
  job.run();
}

}  // namespace
}  // namespace ombrel::library
