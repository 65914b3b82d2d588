// Two devices, each with its own container and sync service on a fake clock, on one real store: the
// running services carry each other's changes with no call from the test but the clock.

#include <gtest/gtest.h>

#include "core/providers/core_providers.h"
#include "core/session/library_wiring.h"
#include "core/session/tests/session_fixture.h"
#include "core_storage/src/common/url.h"
#include "core_storage/src/s3/s3_config.h"
#include "core_storage/src/webdav/webdav_config.h"
#include "core_sync/src/db/query_rows.h"
#include "features/sync/service/sync_service_providers.h"
#include "features/sync/service/sync_wiring.h"
#include "testing/src/fake_ui_timers.h"
#include "testing/src/s3_stand_in.h"
#include "testing/src/spin_until.h"
#include "testing/src/sync_computer.h"
#include "testing/src/webdav_servers.h"

namespace ombrel {
namespace {

using std::chrono::seconds;
using testing::await;
using testing::kPassphrase;
using testing::spinUntil;

using testing::Computer;
using testing::periodsUntil;

void followEachOther(const HomeStore& home, testing::S3StandIn* faults = nullptr) {
  Computer a, b;
  await(a.device.session().create(home, kPassphrase));
  await(b.device.session().join(home, std::nullopt, kPassphrase));
  a.run();
  b.run();
  for (Computer* each : {&a, &b}) {
    const auto& status = each->service().status();
    EXPECT_TRUE(status.started);
    EXPECT_TRUE(status.finishedARound);
    EXPECT_FALSE(status.lastError) << *status.lastError;
    EXPECT_TRUE(status.lastSuccessMs);
  }

  // A change on one appears on the other within two periods.
  a.addFile("file-from-a");
  EXPECT_LE(periodsUntil(a, b, 2, [&] { return b.hasFile("file-from-a"); }), 2);
  b.addFile("file-from-b");
  EXPECT_LE(periodsUntil(a, b, 2, [&] { return a.hasFile("file-from-b"); }), 2);
  EXPECT_EQ(a.service().status().pendingOps, 0);

  // A push-only turn asked through the session's handle (as the upload worker's pacer asks) leaves at
  // once, without waiting for the timer.
  a.addFile("pushed-at-once");
  auto handle = a.device.container().read(syncServiceHandleProvider);
  ASSERT_TRUE(handle->pushOnly);
  await(handle->pushOnly());
  EXPECT_EQ(a.service().status().pendingOps, 0);
  b.tick();
  EXPECT_TRUE(b.hasFile("pushed-at-once"));

  if (faults) {
    // The store refuses for a while: the rounds say so, keep their cursors, and the timer's next rounds
    // carry the change over once it answers again; nothing is applied twice.
    std::vector<SyncStatus> seen;
    auto listening = a.service().listen([&](const SyncStatus& status) { seen.push_back(status); });
    faults->failNext(12, 500, "InternalError");
    a.addFile("after-a-fault");
    EXPECT_LE(
        periodsUntil(a, b, 6, [&] { return b.hasFile("after-a-fault") && !a.service().status().lastError; }),
        6);
    EXPECT_TRUE(
        std::any_of(seen.begin(), seen.end(), [](const SyncStatus& s) { return s.lastError.has_value(); }));
    auto db = b.device.container().read(databaseProvider);
    EXPECT_EQ(db->call([](sync::db::DbContext& context) {
      return sync::db::countOf(context, "SELECT COUNT(id) FROM files WHERE id = 'after-a-fault'");
    }),
              1);
  }

  // Locked, the service runs no rounds; unlocked, it catches up by itself.
  await(a.device.session().lock(true));
  EXPECT_FALSE(a.service().status().started);
  b.addFile("while-a-was-locked");
  b.tick();
  a.tick();
  a.tick();
  EXPECT_FALSE(a.service().status().syncing);
  await(a.device.session().unlock(std::nullopt, kPassphrase));
  ASSERT_TRUE(spinUntil([&] { return a.service().status().started; }));
  a.settle();
  EXPECT_TRUE(a.hasFile("while-a-was-locked"));
  EXPECT_FALSE(a.service().status().lastError);
}

TEST(SyncDevices, TwoComputersOnApacheWebDavFollowEachOther) {
  if (!testing::ApacheWebDav::available()) GTEST_SKIP() << "Apache is not installed";
  testing::ApacheWebDav apache;
  storage::WebDavConfig config(apache.rootUrl(), apache.user(), apache.password());
  followEachOther(HomeStore(StoreKind::webdav, config.toJson(), "Apache"));
}

TEST(SyncDevices, TwoComputersOnTheS3StandInFollowEachOther) {
  testing::S3StandIn server;
  const auto& o = server.options();
  followEachOther(HomeStore::fromS3Config(storage::S3Config(*storage::parseUrl(server.endpoint()), o.region,
                                                            o.bucket, o.accessKey, o.secretKey)));
}

}  // namespace
}  // namespace ombrel
