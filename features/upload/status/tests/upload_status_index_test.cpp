#include <gtest/gtest.h>

#include "core_sync/src/db/queries.h"
#include "core_sync/tests/query_fixtures.h"
#include "features/upload/status/tests/fake_status_worker.h"
#include "features/upload/status/upload_status.h"
#include "testing/src/fake_ui_timers.h"
#include "testing/src/spin_until.h"

namespace ombrel {
namespace {

using namespace std::chrono_literals;
using sync::db::DbValue;

// The stored pause switch and the waiting bytes, read from a keyed index off the UI thread.
TEST(UploadStatusIndex, ReadsThePauseSwitchAndWaitingBytes) {
  sync::db::fixtures::TestIndex index;
  std::shared_ptr<sync::db::LibraryDb> db = std::move(index.db);
  db->call([](sync::db::DbContext& context) {
    context.execute(
        "INSERT INTO upload_queue (id, source_kind, source_id, size_bytes, collection_id, created_ms, "
        "updated_ms) VALUES (1, 'files', 'a', 5000, 'c', 1, 1), (2, 'files', 'b', 3000, 'c', 1, 1)");
  });
  IndexStatusReads reads(db);

  std::optional<bool> paused;
  reads.pauseSwitch([&](bool value) { paused = value; }, [](std::exception_ptr) { FAIL(); });
  ASSERT_TRUE(testing::spinUntil([&] { return paused.has_value(); }));
  EXPECT_FALSE(*paused);

  std::optional<UploadPendingBytes> bytes;
  reads.waitingBytes(
      {2}, [&](UploadPendingBytes value) { bytes = value; }, [](std::exception_ptr) { FAIL(); });
  ASSERT_TRUE(testing::spinUntil([&] { return bytes.has_value(); }));
  EXPECT_EQ(bytes->count, 1);
  EXPECT_EQ(bytes->bytes, 5000);

  // The person paused before a restart: the status reads it back and says so.
  db->putKv("uploadsPaused", "1");
  testing::FakeUiTimers timers;
  testing::FakeStatusWorker worker;
  worker.p.pending = 2;
  UploadStatusNotifier status(timers, reads, &worker);
  status.setQueueTotals(QueueTotals{.pending = 2});
  ASSERT_TRUE(testing::spinUntil([&] { return status.view().paused; }));
  timers.advance(3s);
  EXPECT_EQ(status.view().hint, "Paused. Nothing uploads until you resume, also after a restart.");

  // A closed index fails the read; the status keeps what it had.
  db->close();
  bool failed = false;
  reads.pauseSwitch([](bool) {}, [&](std::exception_ptr error) { failed = error != nullptr; });
  ASSERT_TRUE(testing::spinUntil([&] { return failed; }));
}

}  // namespace
}  // namespace ombrel
