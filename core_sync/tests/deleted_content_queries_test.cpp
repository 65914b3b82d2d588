/*
 * Exercises the deleted-content lookups and the review steps of the upload queue against a fresh
 * TestIndex per test. The review test is one running sequence: each step starts from the statuses
 * and uploadReview flags left by the one before, so reordering steps changes the expected counts.
 */
#include "core_sync/src/db/deleted_content_queries.h"

#include <gtest/gtest.h>

#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/tables/source_items_g.h"
#include "core_sync/src/db/tables/upload_queue_g.h"
#include "core_sync/tests/query_fixtures.h"

namespace ombrel::sync::db {
namespace {

using fixtures::TestIndex;
namespace qs = queue_status;

// Rows differ only in status, operation and the returned id, which the tests use to build the
// uploadReview key.
int64_t queueRow(TestIndex& index, const std::string& status,
                 std::optional<int64_t> operation = std::nullopt) {
  auto row = UploadQueueCompanion::insert("photos", "src", "c1", 1, 1);
  row.status = status;
  row.operationId = operation;
  return index->call([&](DbContext& context) { return context.insert(index->uploadQueue(), row); });
}

TEST(DeletedContent, FingerprintLookups) {
  TestIndex index;
  index.exec("INSERT INTO deleted_contents (fingerprint, deleted, hlc) VALUES ('a', 1, 'h'), ('b', 0, 'h')");
  // 604 entries: "a" appears twice yet comes back once, "b" has a row with deleted = 0, and the
  // rest have no row.
  std::vector<std::string> many{"a", "a", "b", "c"};
  for (int i = 0; i < 600; ++i)
    many.push_back("x" + std::to_string(i));
  EXPECT_EQ(deletedContentIds(*index, many), (std::set<std::string>{"a"}));
  EXPECT_TRUE(deletedContentIds(*index, {}).empty());
  EXPECT_TRUE(isDeletedContent(*index, "a"));
  EXPECT_FALSE(isDeletedContent(*index, "b"));
}

TEST(DeletedContent, ReviewMovesAndCounts) {
  TestIndex index;
  int64_t flagged = queueRow(index, qs::pending);
  int64_t held = queueRow(index, qs::pending);
  int64_t held2 = queueRow(index, qs::pending);
  int64_t finished = queueRow(index, qs::done);
  index.exec(
      "INSERT INTO upload_operations (kind, name, created_ms, cancelled_ms) VALUES ('drop', 'x', 1, 2)");
  // Relies on the operation inserted just above having id 1.
  int64_t cancelled = queueRow(index, qs::pending, 1);
  for (int64_t id : {flagged, held, held2, finished, cancelled})
    index->putKv("uploadReview:" + std::to_string(id), "1");
  markForReview(*index, held, "hashA", 10);
  markForReview(*index, held2, "hashB", 10);
  EXPECT_EQ(queueRowById(*index, held)->status(), "review");
  // The first number is 1 because only the flagged row counts: finished is done, cancelled belongs
  // to a cancelled operation, and both marked rows count in the second number.
  EXPECT_EQ(uploadReviewCounts(*index), (UploadReviewCounts{1, 2}));

  // Releasing takes the flag off every given row but moves only rows still in review.
  std::vector<int64_t> ids{held, flagged};
  // Brings the list to 501 ids, 499 of them without a row, which must not add to the returned
  // count.
  for (int i = 0; i < 499; ++i)
    ids.push_back(100000 + i);
  EXPECT_EQ(releaseReviewRows(*index, ids, 20), 1);
  EXPECT_EQ(queueRowById(*index, held)->status(), "pending");
  EXPECT_EQ(queueRowById(*index, flagged)->status(), "pending");
  EXPECT_EQ(uploadReviewCounts(*index), (UploadReviewCounts{0, 1}));

  // held is already pending, so only its flag comes back; held2 also leaves review, giving two
  // flagged pending rows.
  recheckReviewRows(*index, {held2, held}, 30);
  EXPECT_EQ(queueRowById(*index, held2)->status(), "pending");
  EXPECT_EQ(getKv(*index, "uploadReview:" + std::to_string(held)), "1");
  EXPECT_EQ(uploadReviewCounts(*index), (UploadReviewCounts{2, 0}));

  auto row = *queueRowById(*index, held2);
  leaveOutReviewRows(*index, {{row, "hashB"}}, 40);
  auto item = index->call([&](DbContext& context) { return context.selectRows(index->sourceItems()); });
  // Must stop the test on a mismatch, since item[0] is read next.
  ASSERT_EQ(item.size(), 1u);
  EXPECT_EQ(item[0].contentHash(), "hashB");
  EXPECT_EQ(item[0].leftOut(), "review");
  EXPECT_EQ(item[0].backedUpMs(), 40);
}

}  // namespace
}  // namespace ombrel::sync::db
