/*
 * Runs `writeNewPack` against an in-memory store and a test database, with a fake clock that
 * records the pauses instead of waiting. The tests cover the minimum of 100 files, thumbnails
 * missing from the store, the files that are not candidates, and a stop in the middle of a group.
 */
#include "features/library/packs/new_pack.h"

#include <gtest/gtest.h>

#include "core_storage/src/memory/memory_object_store.h"
#include "core_sync/tests/fake_sync_crypto.h"
#include "core_sync/tests/query_fixtures.h"
#include "testing/src/fake_clock.h"

namespace ombrel::library {
namespace {

using sync::db::fixtures::TestIndex;

class NewPackTest : public ::testing::Test {
 protected:
  // `count` photo rows, each with a small thumbnail unless it is among the first `missing`.
  void addFiles(int count, int missing = 0, const std::string& prefix = "f") {
    for (int i = 0; i < count; ++i) {
      std::string id = prefix + std::to_string(i);
      sync::db::fixtures::addFile(index, id);
      if (i >= missing) memory.put("files/" + id + "/thumb_s", Bytes(20, static_cast<uint8_t>(i)));
    }
  }
  bool run(std::function<bool()> canContinue = [] { return true; }) {
    return writeNewPack(*index, memory, crypto, map, unfetchable, canContinue, clock);
  }
  size_t packs() { return memory.list("thumbs/packs/", {}).objects.size(); }

  storage::MemoryObjectStore memory;
  sync::fakes::FakeSyncCrypto crypto;
  TestIndex index;
  ThumbPackMap map{*index};
  std::set<std::string> unfetchable;
  testing::FakeClock clock;
};

TEST_F(NewPackTest, AHundredAndFiftyFilesMakeOnePackAndNinetyNineNone) {
  addFiles(99);
  // One file short of a pack, so no group forms and nothing is fetched.
  EXPECT_FALSE(run());
  EXPECT_EQ(packs(), 0u);

  addFiles(51, 0, "g");
  EXPECT_TRUE(run());
  EXPECT_EQ(packs(), 1u);
  EXPECT_EQ(map.fileCount(), 150u);
  EXPECT_EQ(packCandidates(*index).size(), 0u);
  // Four at a time, with a pause after each batch.
  EXPECT_EQ(clock.sleeps().size(), 38u);
  EXPECT_FALSE(run());
}

TEST_F(NewPackTest, MissingThumbnailsAreLeftOutAndNotTriedAgain) {
  // 99 thumbnails arrive, one too few. The group still counts as worked through, and the 99 left
  // form no group on the second run.
  addFiles(150, 51);
  EXPECT_TRUE(run());
  EXPECT_EQ(packs(), 0u);
  EXPECT_EQ(unfetchable.size(), 51u);
  EXPECT_FALSE(run());
}

TEST_F(NewPackTest, HiddenDeletedAndPairedFilesAreNoCandidatesAndAStopKeepsNothing) {
  addFiles(104);
  index.exec("UPDATE files SET hidden = 1 WHERE id = 'f0'");
  index.exec("UPDATE files SET deleted_hlc = 'd' WHERE id = 'f1'");
  index.exec("UPDATE files SET pair_role = 'live' WHERE id = 'f2'");
  index.exec("UPDATE files SET kind = 'document' WHERE id = 'f3'");
  // Four of 104 files are ruled out, which leaves exactly the minimum.
  EXPECT_EQ(packCandidates(*index).size(), 100u);

  int checks = 0;
  // The third check says stop, after two batches with eight thumbnails. The next run has to fetch
  // them again.
  EXPECT_FALSE(run([&] { return ++checks < 3; }));
  EXPECT_EQ(packs(), 0u);
  EXPECT_TRUE(run());
  EXPECT_EQ(packs(), 1u);
}

}  // namespace
}  // namespace ombrel::library
