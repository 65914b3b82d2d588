// The pipeline names parameters `signals`, so its headers come before Qt's.
#include "features/upload/pending/tests/pending_rig.h"

#include <gtest/gtest.h>

#include "core/providers/core_providers.h"
#include "features/upload/providers/pending_providers.h"

namespace ombrel {
namespace {

using namespace std::chrono_literals;
using testing::PipelineRig;

// Follows one queued photo through the container: the preparer works on it, the store lists it,
// the previews serve it, and deleting its row reports the file id to the overridden forget
// function.
TEST(PendingProviders, WireTheStorePreparerAndPreviewsOverOneIndex) {
  PipelineRig rig;
  auto db = testing::sharedIndex(rig);
  // Declared outside the container's scope, so they outlive the callbacks that refer to them.
  std::mutex mutex;
  std::vector<std::string> forgotten;
  std::promise<void> forgot;
  {
    ProviderContainer container({databaseProvider.overrideWithValue(db),
                                 thumbForgetProvider.overrideWithValue([&](const std::string& id) {
                                   std::lock_guard lock(mutex);
                                   forgotten.push_back(id);
                                   // A promise can be set only once, which fits the single id this
                                   // test expects.
                                   forgot.set_value();
                                 })});
    auto store = container.read(pendingStoreProvider);
    auto previews = container.read(pendingPreviewsProvider);
    EXPECT_EQ(previews, container.read(pendingPreviewsProvider));
    std::promise<std::string> listed;
    std::atomic<bool> seen{false};
    auto handle = store->listen([&](const PendingIndexPtr& index) {
      // The listener may see a filled index more than once; the exchange lets only the first one
      // set the promise, since a second set_value would throw.
      if (!index->isEmpty() && !seen.exchange(true)) listed.set_value(index->items().front().fileId());
    });
    testing::writeFile(rig.dir / "a.jpg", testing::testJpeg(24, 16, 1));
    auto row = rig.queue(rig.dir / "a.jpg");
    container.read(pendingPreparerProvider)->start();
    auto future = listed.get_future();
    // Checked with a limit first, because get on a future that is not ready would block the test
    // without end.
    ASSERT_EQ(future.wait_for(20s), std::future_status::ready);
    auto fileId = future.get();
    EXPECT_EQ(rig.row(row.id()).fileId(), fileId);
    EXPECT_TRUE(previews->isPending(fileId));
    EXPECT_TRUE(previews->preview(fileId, ThumbKind::small).get());

    // A row removed before it landed: its file id goes to the thumbnail cache to be forgotten.
    rig.db->call([&](sync::db::DbContext& context) {
      // Deletes the row directly in the table, without the pipeline, so the store has to notice
      // the change through the shared index.
      context.execute("DELETE FROM upload_queue WHERE id = ?", {sync::db::DbValue(row.id())},
                      {"upload_queue"});
    });
    ASSERT_EQ(forgot.get_future().wait_for(20s), std::future_status::ready);
    // The forget function may run on another thread, so the list is read under the same lock.
    std::lock_guard lock(mutex);
    EXPECT_EQ(forgotten, std::vector<std::string>{fileId});
  }
}

}  // namespace
}  // namespace ombrel
