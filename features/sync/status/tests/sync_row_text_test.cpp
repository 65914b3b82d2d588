/*
 * Checks both functions on one status that is changed step by step, so each expectation differs
 * from the one before by the fields just set.
 */
#include "features/sync/status/sync_row_text.h"

#include <gtest/gtest.h>

#include "core/ui/relative_time.h"

namespace ombrel {
namespace {

TEST(SyncRowText, FailedTextTakesTheLastElseTheEarlierSuccess) {
  const int64_t now = 1'700'000'000'000;
  SyncStatus failed;
  failed.lastError = "offline";
  EXPECT_EQ(syncFailedText(failed, now), "Sync failed");
  failed.earlierSuccessMs = now - 3 * 86'400'000LL;
  // Three days are 259,200,000 ms. The expected text calls relativeTime itself, so the test fixes
  // which time is chosen and not how it is worded.
  EXPECT_EQ(syncFailedText(failed, now),
            "Sync failed, last synced " + relativeTime(now - 3 * 86'400'000LL, now));
  // Ten minutes ago now wins, though the earlier success is still set.
  failed.lastSuccessMs = now - 10 * 60'000;
  EXPECT_EQ(syncFailedText(failed, now), "Sync failed, last synced " + relativeTime(now - 10 * 60'000, now));
}

TEST(SyncRowText, TheFadeKeyFollowsTheKindOfStateOnly) {
  EXPECT_EQ(syncRowKey(std::nullopt, true), "none");
  SyncStatus status;
  EXPECT_EQ(syncRowKey(status, false), "unavailable");
  EXPECT_EQ(syncRowKey(status, true), "idle");
  status.pendingOps = 12;
  status.lastSuccessMs = 5;
  EXPECT_EQ(syncRowKey(status, true), "idle") << "a count or a time changes no key";
  status.lastError = "offline";
  EXPECT_EQ(syncRowKey(status, true), "failed");
  // lastError is still set here, which shows that a running round outranks a failure.
  status.syncing = true;
  EXPECT_EQ(syncRowKey(status, true), "running");
}

}  // namespace
}  // namespace ombrel
