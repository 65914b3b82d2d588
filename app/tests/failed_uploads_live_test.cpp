// The failed-uploads page's model in the running app, without a window: a real session over a library
// with its encrypted index, the root's wiring, the upload worker and the canceller.
#include "features/upload/providers/upload_providers.h"

#include <gtest/gtest.h>

#include "app/root/ombrel_root.h"
#include "core/channel/channel_registry.h"
#include "core/providers/core_providers.h"
#include "core/session/tests/session_fixture.h"
#include "core/shell/app_root.h"
#include "core/throttled_query/throttle_clock.h"
#include "core/ui/feature_screens.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/upload_queue_queries.h"
#include "features/diagnostics/failed_uploads/failed_uploads_model.h"
#include "features/diagnostics/failed_uploads/failed_uploads_providers.h"
#include "features/diagnostics/failed_uploads/failed_uploads_wiring.h"
#include "features/upload/pipeline/enqueue.h"
#include "testing/src/fake_clock.h"
#include "testing/src/spin_until.h"

namespace ombrel {
namespace {

using diagnostics::FailedUploadsModel;
using sync::db::DbContext;
using sync::db::DbValue;
using testing::await;
using testing::kPassphrase;
using testing::spinUntil;

// Drives the failed-uploads model over a real upload queue: tests write failed rows into the
// table, the wiring supplies a model bound to the installed root, and checks read either the
// model's rows or the table itself. The constructor creates the library, and start() then restarts
// the device with the root's overrides, so rows may be queued before or after it. model() may be
// used only once start() has succeeded, which is why tests check HasFatalFailure(): a fatal
// assertion inside a helper ends the helper, not the test. Changes reach the model with a delay,
// so checks on it mostly poll.
class FailedUploadsLive : public ::testing::Test {
 protected:
  // Uploads are paused, so that no drain races the rows the tests set up.
  FailedUploadsLive() {
    await(device_.session().create(testing::memoryHome(), kPassphrase));
    // The flag goes into the library's own key-value table, so it still holds after the restart in
    // start().
    db()->putKv("uploadsPaused", "1");
  }
  ~FailedUploadsLive() override {
    // The wiring was built on the device's container, so it goes first. The members follow in
    // reverse order of declaration: device_ is destroyed before channels_ and coolDowns_, to which
    // its overrides hold pointers.
    wiring_.reset();
    OmbrelRoot::instance().uninstall();
  }

  void start() {
    // This assignment replaces the whole list, so the clock's override has to be appended after
    // it, and both have to be in place before restart().
    device_.extraOverrides = rootOverrides(&channels_);
    // The list's cool-downs pass as they are waited on.
    device_.extraOverrides.push_back(throttleClockProvider.overrideWithValue(&coolDowns_));
    device_.restart();
    OmbrelRoot::instance().install(device_.container());
    wiring_ = std::make_unique<diagnostics::FailedUploadsWiring>(device_.container(), nullptr);
    // The wiring may have no model yet when its constructor returns. model() dereferences the
    // pointer unchecked, so nothing may call it before this wait has passed.
    ASSERT_TRUE(spinUntil([&] { return wiring_->model() != nullptr; }));
  }

  // Read from the container on each call and not kept, because start() restarts the device and an
  // older pointer would belong to the session before.
  std::shared_ptr<sync::db::LibraryDb> db() { return device_.container().read(databaseProvider); }

  // Queues files from a folder that is gone, and records each one's failure with `code`.
  std::vector<int64_t> queueFailed(int count, const std::string& code, int first = 0) {
    std::vector<SourceCandidate> candidates;
    // `first` shifts the numbers in the names, so that two calls don't queue the same source: a
    // count of 2 gives IMG_0 and IMG_1, and with `first` at 10 it gives IMG_10 and IMG_11.
    for (int i = first; i < first + count; ++i) {
      SourceCandidate candidate;
      candidate.sourceId = "/gone/Card/IMG_" + std::to_string(i) + ".JPG";
      candidate.displayName = "IMG_" + std::to_string(i) + ".JPG";
      candidate.sizeBytes = 1'000;
      candidates.push_back(candidate);
    }
    enqueueUploads(*db(), candidates, "", std::nullopt, "macos_file", std::set<std::string>{},
                   SystemClock::instance().nowMs());
    std::vector<int64_t> ids;
    for (const auto& candidate : candidates) {
      auto row = sync::db::queueRowForSource(*db(), "macos_file", candidate.sourceId);
      EXPECT_TRUE(row.has_value());
      // EXPECT_TRUE doesn't stop the loop, so this guards the dereference below. After a skip the
      // ids no longer line up with the candidates, but the test has failed by then.
      if (!row) continue;
      sync::db::recordQueueFailure(*db(), row->id(), code, SystemClock::instance().nowMs());
      ids.push_back(row->id());
    }
    return ids;
  }
  std::string statusOf(int64_t id) {
    return db()->call([&](DbContext& c) {
      auto found = c.select("SELECT status FROM upload_queue WHERE id = ?", {DbValue(id)});
      // A missing row reads as "gone", so a test can wait for a deletion in the same way as for a
      // change of status.
      return found.empty() ? std::string("gone") : sync::db::convertText(found.front().at(0));
    });
  }
  // The list mixes file rows with other entries, such as the total and the group titles, so the
  // kind is compared before the id.
  bool listed(int64_t id) {
    for (const auto& entry : model().list().rows())
      if (entry.value("kind") == "row" && entry.value("id").toLongLong() == id) return true;
    return false;
  }
  FailedUploadsModel& model() { return *wiring_->model(); }

  testing::FakeClock coolDowns_;  // outlives the device whose queries wait on it
  ChannelRegistry channels_;
  testing::Device device_;
  std::unique_ptr<diagnostics::FailedUploadsWiring> wiring_;
};

TEST_F(FailedUploadsLive, TheCountFollowsTheQueueAndLightsTheSettingsDot) {
  start();
  if (HasFatalFailure()) return;
  auto shell = device_.container().read(shellServicesProvider);
  // No real count is -1, so waiting for 0 below proves that the provider has delivered a value.
  int64_t count = -1;
  auto listening = device_.container().listen(
      diagnostics::failedUploadCountProvider,
      [&](const AsyncValue<int64_t>& value) {
        // A state without a value, such as loading, leaves the last count in place.
        if (value.value()) count = *value.value();
      },
      true);
  ASSERT_TRUE(spinUntil([&] { return count == 0; }));
  EXPECT_FALSE(shell->settingsNeedAttention());
  queueFailed(3, "decode");
  EXPECT_TRUE(spinUntil([&] { return count == 3; }, 30'000)) << count;
  EXPECT_TRUE(spinUntil([&] { return shell->settingsNeedAttention(); }));
}

TEST_F(FailedUploadsLive, ALongQueueLoadsItsNewestRowsAndCountsThemAll) {
  // 500 more than the list loads, so the list and the count have to differ.
  queueFailed(2500, "network");
  start();
  if (HasFatalFailure()) return;
  model().open();
  ASSERT_TRUE(spinUntil([&] { return model().loaded(); }, 60'000));
  const auto& rows = model().list().rows();
  ASSERT_GE(rows.size(), 3);
  // The title counts the loaded rows, 2,000 of the 2,500. The provider at the end of the test
  // counts the whole queue.
  EXPECT_EQ(rows[0].value("title").toString(), "2,000 failed");
  EXPECT_EQ(rows[1].value("text").toString(),
            "Showing the newest 2,000. Retry or Remove these and the next ones show.");
  EXPECT_EQ(rows[2].value("title").toString(), "No connection, 2000");
  int64_t count = -1;
  auto listening = device_.container().listen(
      diagnostics::failedUploadCountProvider,
      [&](const AsyncValue<int64_t>& value) {
        if (value.value()) count = *value.value();
      },
      true);
  EXPECT_TRUE(spinUntil([&] { return count == 2500; }, 30'000)) << count;
}

TEST_F(FailedUploadsLive, RetriedRowsLeaveTheListAndRemovedOnesLeaveTheQueue) {
  const auto unreadable = queueFailed(2, "decode");
  const auto gone = queueFailed(2, "source_gone", 10);
  start();
  if (HasFatalFailure()) return;
  model().open();
  ASSERT_TRUE(
      spinUntil([&] { return model().loaded() && listed(unreadable[0]) && listed(gone[1]); }, 30'000));

  // A row that failed before and is back in the queue shows as queued again.
  db()->call([&](DbContext& c) {
    // Only the status changes; the recorded error stays on the row, and the row stays listed. A
    // retry, further down, clears the error and the row leaves the list.
    c.execute("UPDATE upload_queue SET status = 'pending' WHERE id = ?", {DbValue(gone[1])});
  });
  ASSERT_TRUE(spinUntil(
      [&] {
        for (const auto& entry : model().list().rows())
          if (entry.value("id").toLongLong() == gone[1])
            return entry.value("when").toString().endsWith(", queued again");
        return false;
      },
      30'000));
  // Four rows failed and one of them was set back to pending, which leaves 3 and 1.
  EXPECT_EQ(model().list().rows()[0].value("title").toString(), "3 failed, 1 queued again");

  // The group is addressed by the error code its rows were recorded with, so the "source_gone"
  // rows are untouched.
  model().groupAction("decode", "retry");
  ASSERT_TRUE(spinUntil(
      [&] { return statusOf(unreadable[0]) == "pending" && statusOf(unreadable[1]) == "pending"; }));
  EXPECT_TRUE(spinUntil([&] { return !listed(unreadable[0]) && !listed(unreadable[1]); }, 30'000));
  auto row = sync::db::queueRowById(*db(), unreadable[0]);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->attempts(), 0);
  EXPECT_FALSE(row->lastError());

  // The retried rows have left the list by now, so this selects the two "source_gone" rows,
  // including the one that is queued again.
  model().selectAll();
  model().removeSelection();
  model().confirmRemove(true);
  EXPECT_TRUE(spinUntil([&] { return statusOf(gone[0]) == "gone" && statusOf(gone[1]) == "gone"; }, 30'000));
  EXPECT_TRUE(spinUntil([&] { return !model().hasRows(); }, 30'000));
  EXPECT_EQ(model().selectedCount(), 0);
  // The retried rows wait in the queue.
  EXPECT_EQ(statusOf(unreadable[0]), "pending");
}

}  // namespace
}  // namespace ombrel
