// The engine reading through the stores that hold each original, as the app builds it: a file kept only
// in a second bucket reads back from there instead of counting as missing.

#include <gtest/gtest.h>

#include "features/cleanup/engine/tests/free_run_rig.h"
#include "features/stores/reads/original_reads.h"

namespace ombrel::cleanup {
namespace stores_test {

using namespace run_rig;

TEST(FreeStores, AnOriginalOnlyInASecondBucketReadsBackFromThere) {
  S3Bucket home;
  S3Bucket second;
  FreeRig rig(home);
  auto& file = rig.add("kept");
  // Kept only in the second store: the home no longer holds it.
  second.client().put(FaultyStore::originalKey(file.id), file.sealed);
  home.client().deleteObject(FaultyStore::originalKey(file.id));
  rig.lib.index.exec("INSERT INTO file_stores (file_id, store_id, present) VALUES (?, 'second', 1)",
                     {DbValue(file.id)});
  auto entry = [](std::string id, storage::ObjectStore& store, bool isHome) {
    stores::StoreEntry e;
    e.id = e.name = id;
    e.home = isHome;
    e.role = storage::StoreRole::library;
    e.store = std::shared_ptr<storage::ObjectStore>(&store, [](storage::ObjectStore*) {});
    return e;
  };
  stores::LibraryStores stores{"lib",
                               "home",
                               std::nullopt,
                               {entry("home", home.client(), true), entry("second", second.client(), false)}};
  stores::OriginalReadStore::Options options;
  options.holdersOnly = true;
  options.clock = &rig.clock;
  auto reads = std::make_shared<stores::OriginalReadStore>(
      rig.db(), stores, std::shared_ptr<storage::ObjectStore>(&home.client(), [](storage::ObjectStore*) {}),
      options);

  // The home alone would find nothing.
  EXPECT_EQ(reasonsOf(rig.engine().checkFolder(rig.itemsOf(), rig.root.string(), [] { return false; })),
            (std::vector<std::optional<FreeReason>>{FreeReason::objectMissing}));
  FreeEngineParts parts = rig.engine().parts();
  parts.store = reads;
  FreeSpaceEngine engine(parts);
  auto result = engine.moveFolder(rig.itemsOf(), rig.root.string(), [] { return false; });
  EXPECT_EQ(reasonsOf(result), (std::vector<std::optional<FreeReason>>{std::nullopt}));
  EXPECT_TRUE(result.outcomes[0].moved);
  EXPECT_FALSE(fs::exists(file.path));
  ASSERT_TRUE(rig.freedRecordOf(file));
  EXPECT_TRUE(readBytes(*rig.freedRecordOf(file)->trash) == file.plain);
}

}  // namespace stores_test
}  // namespace ombrel::cleanup
