/*
 * Gives people tests a working index, its op writer and a set of provider overrides, so the code
 * under test runs against one shared database. A test seeds files and faces straight into the
 * index, builds a container from the overrides and lets the code write through the op writer. It
 * then checks the result either as queued ops or as assignment rows. Waiting is done by turning
 * the event loop until a condition holds.
 */
#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <memory>
#include <string>

#include "core/log/log.h"
#include "core/providers/core_providers.h"
#include "core/session/library_wiring.h"
#include "core/throttled_query/throttle_clock.h"
#include "core_base/src/json.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/oplog/sodium_sync_crypto.h"
#include "core_sync/src/replicator/replicator.h"
#include "core_sync/tests/query_fixtures.h"
#include "features/upload/providers/upload_providers.h"
#include "testing/src/fake_clock.h"

namespace ombrel::people_test {

// A real index with the real op writer and replicator, and a container that sees them.
struct PeopleRig {
  // Members are built from top to bottom and later ones are made from earlier ones (keys, crypto,
  // index, replicator, clock, writer), so the order of declaration matters.
  std::shared_ptr<crypto::LibraryKeys> keys =
      std::make_shared<crypto::LibraryKeys>("lib", crypto::GuardedKey::random(), crypto::GuardedKey::random(),
                                            Bytes(32, 1), crypto::GuardedKey::random());
  std::shared_ptr<sync::SodiumSyncCrypto> crypto = std::make_shared<sync::SodiumSyncCrypto>(*keys);
  sync::db::fixtures::TestIndex index;
  // Shares the index's database without owning it: the deleter does nothing and `index` frees it,
  // so no copy may be used after the rig is gone.
  std::shared_ptr<sync::db::LibraryDb> db{index.db.get(), [](auto*) {}};
  sync::IndexReplicator replicator{*index, *crypto};
  int64_t nowMs = 1'700'000'000'000;
  // Reads `nowMs` through `this` at each call: a test moves time by setting the field, and the rig
  // must stay where it was built.
  sync::HlcClock clock{"dev", [this] { return nowMs; }};
  std::shared_ptr<sync::OpWriter> writer = std::make_shared<sync::OpWriter>(*index, replicator, clock, "dev");
  // The views' cool-downs pass as they are waited on: a change shows without seconds of waiting.
  testing::FakeClock coolDowns;

  std::vector<ProviderOverride> overrides(std::vector<ProviderOverride> more = {}) {
    std::vector<ProviderOverride> list{
        libraryKeysProvider.overrideWithValue(keys),  cryptoBridgeProvider.overrideWithValue(crypto),
        databaseProvider.overrideWithValue(db),       opWriterProvider.overrideWithValue(writer),
        drainPaceProvider.overrideWithValue(nullptr), throttleClockProvider.overrideWithValue(&coolDowns)};
    for (auto& entry : more)
      list.push_back(std::move(entry));
    return list;
  }

  void addFile(const std::string& id, const std::string& assignments = "") {
    sync::db::fixtures::addFile(index, id, assignments);
  }
  void addFace(const std::string& id, const std::string& fileId, std::optional<int64_t> cluster = 7,
               double x = 0.25, double y = 0.25, double w = 0.5, double h = 0.5) {
    // Written by plain SQL, so seeding queues no op. Without a cluster the column is NULL; the
    // default box covers the middle half of the picture each way.
    index.exec(
        "INSERT INTO faces (id, file_id, version, x, y, w, h, quality, vec, cluster_id) "
        "VALUES (?, ?, 1, ?, ?, ?, ?, 0.9, x'00000000', ?)",
        {sync::db::DbValue(id), sync::db::DbValue(fileId), sync::db::DbValue(x), sync::db::DbValue(y),
         sync::db::DbValue(w), sync::db::DbValue(h),
         cluster ? sync::db::DbValue(*cluster) : sync::db::DbValue()});
  }
  std::vector<std::string> opKinds() {
    std::vector<std::string> kinds;
    for (const auto& row : sync::db::unsentOutbox(*index)) {
      auto json = parseJson(row.opJson());
      // An op that doesn't parse still takes a place as "?", so the list keeps the outbox's
      // length.
      kinds.push_back(json ? json->value("t", std::string()) : std::string("?"));
    }
    return kinds;
  }
  std::optional<std::string> personOfFace(const std::string& faceId) {
    return index->call([&](sync::db::DbContext& context) -> std::optional<std::string> {
      auto rows = context.select("SELECT person_id FROM face_assignments WHERE face_id = ?",
                                 {sync::db::DbValue(faceId)});
      // A missing row and a row with a NULL person give the same answer here; `hasAssignmentRow`
      // tells them apart.
      if (rows.empty() || sync::db::isNull(rows[0]["person_id"])) return std::nullopt;
      return sync::db::convertText(rows[0]["person_id"]);
    });
  }
  bool hasAssignmentRow(const std::string& faceId) {
    return index->call([&](sync::db::DbContext& context) {
      return !context.select("SELECT 1 FROM face_assignments WHERE face_id = ?", {sync::db::DbValue(faceId)})
                  .empty();
    });
  }
};

// Runs the event loop until `done` holds; a stuck wait fails the test instead of hanging it.
template <class F>
bool spinUntil(F done, int rounds = 600) {
  // 600 rounds of 50 ms wait about 30 seconds at most.
  for (int i = 0; i < rounds && !done(); ++i) {
    QEventLoop loop;
    QTimer::singleShot(50, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return done();
}

}  // namespace ombrel::people_test
