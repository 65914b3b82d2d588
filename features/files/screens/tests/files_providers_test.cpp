// The Files index and the waiting files as watched values over a real keyed index.
#include "features/files/index/files_providers.h"

#include <gtest/gtest.h>

#include "core/providers/core_providers.h"
#include "core/throttled_query/throttle_clock.h"
#include "features/files/commands/files_screen_kernel.h"
#include "features/files/tests/files_rig.h"
#include "testing/src/fake_clock.h"
#include "testing/src/spin_until.h"

namespace ombrel::files::providers_test {

using ombrel::testing::spinUntil;

// Members are destroyed in reverse order: the container goes first, while the database and clock
// its providers use still exist.
struct ProviderRig {
  testing::FilesRig files;
  // The rig owns the database; the deleter that does nothing lets this pointer lend it out without
  // freeing it a second time.
  std::shared_ptr<sync::db::LibraryDb> db{files.index.db.get(), [](sync::db::LibraryDb*) {}};
  // The queue's cool-down passes as it is waited on.
  ::ombrel::testing::FakeClock coolDowns;
  ProviderContainer container{{databaseProvider.overrideWithValue(db),
                               userEditsProvider.overrideWithValue(std::make_shared<UserEdits>()),
                               throttleClockProvider.overrideWithValue(&coolDowns)}};
};

TEST(FilesProviders, TheIndexFollowsFilesFoldersAndTheQueue) {
  ProviderRig rig;
  const auto taxes = rig.files.folder("Taxes");
  rig.files.addFile("f1", "Report.pdf", taxes);
  // Keeps each index delivered, so back() is the newest one.
  std::vector<FilesIndexPtr> seen;
  auto subscription = rig.container.listen(
      filesIndexProvider,
      [&](const AsyncValue<FilesIndexPtr>& value) {
        // Loading and error states are skipped, so seen stays empty until a first index arrives.
        if (value.hasData()) seen.push_back(*value.value());
      },
      true);
  ASSERT_TRUE(spinUntil([&] { return !seen.empty(); }));
  EXPECT_EQ(seen.back()->filesIn(taxes).size(), 1u);
  EXPECT_EQ(seen.back()->queuedCount(taxes), 0);

  rig.files.folder("Work");
  // Taxes and Work make 2. The new folder has to arrive through the same subscription, without a
  // reload being asked for.
  ASSERT_TRUE(spinUntil([&] { return seen.back()->folders().size() == 2; }));
  rig.files.queue("scan.pdf", taxes);
  ASSERT_TRUE(spinUntil([&] { return seen.back()->queuedCount(taxes) == 1; }));
  // The built part is the same: only the queue changed.
  EXPECT_EQ(seen.back()->folders().size(), 2u);
}

TEST(FilesProviders, WaitingFilesOfAFolderAreTheFiftyOldest) {
  ProviderRig rig;
  const auto taxes = rig.files.folder("Taxes");
  // In the order queued, oldest first: 80 rows, 30 more than a listing holds.
  std::vector<int64_t> ids;
  for (int i = 0; i < 80; ++i)
    ids.push_back(rig.files.queue("w" + std::to_string(i), taxes));
  auto index = rig.files.load();
  // The provider is keyed by a string derived from the index and the folder, so the index is
  // loaded after the rows are queued.
  const std::string key = waitingKeyFor(*index, taxes);
  ASSERT_FALSE(key.empty());
  // Without a value until data arrives, which keeps "nothing yet" apart from an empty list.
  std::optional<WaitingPlainFiles> rows;
  auto subscription = rig.container.listen(
      filesWaitingProvider(key),
      [&](const AsyncValue<WaitingPlainFiles>& value) {
        if (value.hasData()) rows = *value.value();
      },
      true);
  ASSERT_TRUE(spinUntil([&] { return rows.has_value(); }));
  ASSERT_EQ(rows->size(), 50u);
  EXPECT_EQ(rows->front().id, ids.front());
  // Entry 49 is the fiftieth queued, so entries 50 to 79 are the ones left out.
  EXPECT_EQ(rows->back().id, ids[49]);

  // No collections: an empty list at once.
  std::optional<WaitingPlainFiles> none;
  auto empty = rig.container.listen(
      filesWaitingProvider(std::string()),
      [&](const AsyncValue<WaitingPlainFiles>& value) {
        if (value.hasData()) none = *value.value();
      },
      true);
  // Checked without spinUntil: the empty key has to deliver its list during listen() itself.
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
}

}  // namespace ombrel::files::providers_test
