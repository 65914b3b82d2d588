// Moves end to end on real servers: an album ruled to an Apache "photos" store moves there from an S3
// stand-in home, the copy reads back, the home's copy leaves after its rest, and a second device that
// applies the first one's ops knows where every copy is.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core_base/src/json.h"
#include "core_storage/src/common/url.h"
#include "core_storage/src/s3/s3_object_store.h"
#include "core_storage/src/webdav/webdav_object_store.h"
#include "core_sync/src/oplog/op.h"
#include "features/stores/check/tests/originals_rig.h"
#include "features/stores/move/move_job.h"
#include "features/stores/move/tests/token_clock.h"
#include "testing/src/s3_stand_in.h"
#include "testing/src/temp_dir.h"
#include "testing/src/webdav_servers.h"

namespace ombrel::stores {
namespace {

using sync::db::DbContext;

// Where each device thinks the copies are, and which wait to leave.
std::string placementRows(sync::db::LibraryDb& db) {
  return db.call([](DbContext& context) {
    std::string out;
    for (auto& row : context.select("SELECT file_id, store_id, present FROM file_stores ORDER BY 1, 2"))
      out += sync::db::convertText(row["file_id"]) + "@" + sync::db::convertText(row["store_id"]) + "=" +
             std::to_string(sync::db::convertInteger(row["present"], "present")) + ";";
    for (auto& row : context.select("SELECT file_id, store_id, since_ms FROM leaving_copies ORDER BY 1, 2"))
      out += "leaving " + sync::db::convertText(row["file_id"]) + "@" +
             sync::db::convertText(row["store_id"]) +
             (sync::db::isNull(row["since_ms"])
                  ? ""
                  : "=" + std::to_string(sync::db::convertInteger(row["since_ms"], "since_ms"))) +
             ";";
    return out;
  });
}

TEST(MoveEndToEnd, AnAlbumRuledToAnApacheStoreMovesFromAnS3HomeAndTheHomesCopyLeavesAfterItsRest) {
  if (!ombrel::testing::ApacheWebDav::available()) GTEST_SKIP() << "no Apache";
  ombrel::testing::S3StandIn s3;
  ombrel::testing::ApacheWebDav apache;
  const auto& o = s3.options();
  auto home = std::make_shared<storage::S3ObjectStore>(
      storage::S3Config(*storage::parseUrl(s3.endpoint()), o.region, o.bucket, o.accessKey, o.secretKey,
                        std::nullopt, true, true));
  auto photos = std::make_shared<storage::WebDavObjectStore>(
      storage::WebDavConfig(apache.rootUrl() + "lib/", apache.user(), apache.password()));
  ASSERT_TRUE(photos->probe(apache.rootUrl()).ok);

  rigs::OriginalsRig device;
  for (const char* id : {"f1", "f2"})
    home->put(storage::originalKeyOf(id), device.addOriginal(id, 40'000));
  device.index.exec(
      "INSERT INTO placement_rules (scope, target_id, stores, hlc) VALUES ('collection', 'al', 'photos', "
      "'h')");

  auto entry = [](const std::string& id, std::shared_ptr<storage::ObjectStore> store, bool isHome) {
    StoreEntry e;
    e.id = id;
    e.name = id;
    e.home = isHome;
    e.role = isHome ? storage::StoreRole::library : storage::StoreRole::photos;
    e.store = std::move(store);
    return e;
  };
  const LibraryStores stores{
      "lib", "lib", std::nullopt, {entry("lib", home, true), entry("photos", photos, false)}};
  rigs::TokenClock clock(SystemClock::instance().nowMs());
  ombrel::testing::TempDir support;
  MoveJobSource source;
  source.stores = [stores] { return stores; };
  source.db = std::shared_ptr<sync::db::LibraryDb>(device.index.db.get(), [](sync::db::LibraryDb*) {});
  source.crypto = device.crypto;
  source.writer = [w = device.writer] { return w; };
  source.deviceId = "dev-1";
  source.clock = &clock;
  // The lease file's age is its modification time against the lease's clock, which stays at the real time.
  rigs::TokenClock leaseClock(SystemClock::instance().nowMs());
  auto lease = std::make_shared<MoveLease>(support.path(), "app", LeaseOptions{&leaseClock, nullptr, {}});
  auto run = [&] { return MoveJob(source, lease, "app").run({}); };

  auto first = run();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->outcome, storage::MoveOutcome::complete) << first->lastError.value_or("");
  EXPECT_EQ(first->copied, 2);
  EXPECT_EQ(first->beganToWait, 2);
  for (const char* id : {"f1", "f2"}) {
    EXPECT_EQ(photos->get(storage::originalKeyOf(id)), home->get(storage::originalKeyOf(id)));
    EXPECT_TRUE(MoveJob(source, nullptr, "look").ledgerOf(stores)->verify(id, *photos));
  }
  EXPECT_FALSE(home->head(storage::kMoveLeaseKey));  // the bucket lease went with the run

  clock.now += storage::kLeavingRestMs - 60'000;
  auto early = run();
  ASSERT_TRUE(early);
  EXPECT_EQ(early->removed, 0);
  EXPECT_TRUE(home->head(storage::originalKeyOf("f1")));

  // Past the rest by more than the home's clock can be off: the S3 home's time comes from its Date header, in
  // whole seconds.
  clock.now += 60'000 + 2'000;
  auto second = run();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->outcome, storage::MoveOutcome::complete);
  EXPECT_EQ(second->removed, 2);
  for (const char* id : {"f1", "f2"}) {
    EXPECT_FALSE(home->head(storage::originalKeyOf(id)));
    EXPECT_TRUE(photos->head(storage::originalKeyOf(id)));
  }
  EXPECT_FALSE(MoveJob::due(source));

  // A second device applies every op the first one wrote, in stamp order.
  std::vector<sync::OpPtr> ops;
  int stored = 0, leaving = 0;
  device.index.db->call([&](DbContext& context) {
    for (auto& row : context.select("SELECT op_json FROM outbox"))
      ops.push_back(sync::OpCodec::decode(*parseJson(sync::db::convertText(row["op_json"]))));
  });
  for (const auto& op : ops) {
    if (std::dynamic_pointer_cast<const sync::FileStored>(op)) ++stored;
    if (std::dynamic_pointer_cast<const sync::FileLeaving>(op)) ++leaving;
  }
  EXPECT_EQ(stored, 4);  // two copies made, two removed
  EXPECT_GE(leaving, 2);
  std::sort(ops.begin(), ops.end(),
            [](const sync::OpPtr& a, const sync::OpPtr& b) { return b->hlc > a->hlc; });
  sync::db::fixtures::TestIndex other;
  sync::IndexReplicator replicator(*other, *device.crypto);
  other.db->call([&](DbContext& context) {
    context.transaction([&] {
      for (const auto& op : ops)
        replicator.applyOne(context, op);
    });
  });
  EXPECT_EQ(placementRows(*other.db), placementRows(*device.index.db));
  EXPECT_NE(placementRows(*other.db).find("f1@photos=1"), std::string::npos);
  EXPECT_NE(placementRows(*other.db).find("f1@lib=0"), std::string::npos);
}

}  // namespace
}  // namespace ombrel::stores
