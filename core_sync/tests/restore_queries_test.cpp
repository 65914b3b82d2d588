/*
 * Follows a restore job through its tables: created with its items, read page by page, updated
 * item by item, counted, retried and deleted. The job's state and its items' statuses are stored
 * separately, and the counts are read from the items, so the tests change items and then compare
 * the totals.
 */
#include "core_sync/src/db/restore_queries.h"

#include <gtest/gtest.h>

#include "core_sync/src/db/tables/restore_items_g.h"
#include "core_sync/tests/query_fixtures.h"

namespace ombrel::sync::db {
namespace {

using fixtures::TestIndex;

NewRestoreJob jobOf(std::vector<PlannedRestoreItem> items) {
  NewRestoreJob job;
  job.items = std::move(items);
  job.label = "Everything";
  job.mode = "restore";
  job.nowMs = 42;
  job.sidecars = true;
  job.targetPath = "/home/u/Restore";
  return job;
}

TEST(RestoreQueries, EmptyJobAndLatest) {
  TestIndex index;
  EXPECT_FALSE(latestRestoreJob(*index).has_value());
  auto job = createRestoreJob(*index, jobOf({}));
  EXPECT_EQ(job.state(), "running");
  EXPECT_EQ(job.createdMs(), 42);
  EXPECT_TRUE(job.sidecars());
  EXPECT_EQ(restoreCounts(*index, job.id()), RestoreCounts{});
  auto second = createRestoreJob(*index, jobOf({}));
  // Both jobs were created at the same nowMs, so time alone cannot tell which is the latest.
  EXPECT_EQ(latestRestoreJob(*index)->id(), second.id());
  setRestoreJobState(*index, second.id(), "stopped", std::string("target"));
  EXPECT_EQ(latestRestoreJob(*index)->stopReason(), "target");
  // Leaving the reason out clears the earlier one; a finished job must not keep "target".
  setRestoreJobState(*index, second.id(), "finished");
  EXPECT_FALSE(latestRestoreJob(*index)->stopReason().has_value());
  // An id that does not exist changes no row and is reported as 0, without an exception.
  EXPECT_EQ(setRestoreJobState(*index, 999, "finished"), 0);
}

TEST(RestoreQueries, ItemsMoveCountAndRetry) {
  TestIndex index;
  std::vector<PlannedRestoreItem> planned;
  for (int i = 0; i < 250; ++i)
    planned.push_back({"f" + std::to_string(i), "a/" + std::to_string(i) + ".jpg", 10});
  auto job = createRestoreJob(*index, jobOf(planned));
  auto page = nextRestoreItems(*index, job.id(), 0);
  ASSERT_EQ(page.size(), 200u);
  EXPECT_EQ(page[0].status(), "pending");

  auto finish = [&](int64_t id, const char* status) {
    RestoreItemsCompanion columns;
    columns.status = std::string(status);
    columns.reason = std::optional<std::string>();
    columns.finalPath = std::optional<std::string>("x");
    // True for just the item that was already there, which gives the single missing sidecar in the
    // counts.
    columns.sidecarMissing = std::string(status) == restore_status::there;
    return updateRestoreItem(*index, id, columns);
  };
  EXPECT_EQ(finish(page[0].id(), restore_status::restored), 1);
  finish(page[1].id(), restore_status::there);
  finish(page[2].id(), restore_status::gone);
  RestoreItemsCompanion failure;
  failure.status = std::string(restore_status::failed);
  failure.reason = std::optional<std::string>("disk full");
  updateRestoreItem(*index, page[3].id(), failure);

  // The id is an exclusive lower bound. Items 2 and 3 are no longer pending and are skipped, so
  // the page starts at item 4.
  auto rest = nextRestoreItems(*index, job.id(), page[1].id());
  EXPECT_EQ(rest.front().id(), page[4].id());
  EXPECT_EQ(nextRestoreItems(*index, job.id(), page.back().id()).size(), 50u);
  // Failed items still count as open: 246 pending and 1 failed.
  EXPECT_EQ(openRestoreItems(*index, job.id()).size(), 247u);
  EXPECT_EQ(failedRestoreItems(*index, job.id()).front().reason(), "disk full");
  // All 250 items of 10 bytes give 2500. The 30 stands for three items, though four were touched.
  EXPECT_EQ(restoreCounts(*index, job.id()), (RestoreCounts{246, 1, 1, 1, 1, 30, 2500, 1}));

  EXPECT_EQ(retryFailedRestoreItems(*index, job.id()), 1);
  EXPECT_TRUE(failedRestoreItems(*index, job.id()).empty());
  // The retry moves failed items only, so this count stays as it was.
  EXPECT_EQ(restoreCounts(*index, job.id()).other, 1);
  deleteRestoreJob(*index, job.id());
  // Deleting the job removes its items too, or they would still be counted here.
  EXPECT_EQ(restoreCounts(*index, job.id()), RestoreCounts{});
  EXPECT_FALSE(latestRestoreJob(*index).has_value());
}

}  // namespace
}  // namespace ombrel::sync::db
