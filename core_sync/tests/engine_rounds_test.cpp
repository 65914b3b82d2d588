// Full rounds of engines joined to their real device listing, snapshots, janitor, history check and write
// back, each device with its own encrypted index and the index replicator.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core_crypto/src/library_keys.h"
#include "core_storage/src/common/url.h"
#include "core_storage/src/memory/memory_object_store.h"
#include "core_storage/src/s3/s3_config.h"
#include "core_storage/src/s3/s3_object_store.h"
#include "core_storage/src/webdav/webdav_object_store.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/tables/files_g.h"
#include "core_sync/src/op_writer.h"
#include "core_sync/src/oplog/listing.h"
#include "core_sync/src/replicator/replicator.h"
#include "core_sync/src/sync_engine/device_listing.h"
#include "core_sync/src/sync_engine/sync_engine.h"
#include "core_sync/tests/engine_test_support.h"
#include "core_sync/tests/query_fixtures.h"
#include "testing/src/forwarding_store.h"
#include "testing/src/s3_stand_in.h"
#include "testing/src/webdav_servers.h"

namespace ombrel::sync {
namespace {

constexpr int64_t kHourMs = 3'600'000;
constexpr int64_t kDayMs = 24 * kHourMs;

using fakes::keysUnder;
using fakes::MemorySecrets;

// One library on one home store. Its clock starts at the real time, because real servers stamp the
// objects' ages by it.
struct RoundsLibrary {
  explicit RoundsLibrary(storage::ObjectStore& home) : store(home) {}

  crypto::LibraryKeys keys{"lib", crypto::GuardedKey::random(), crypto::GuardedKey::random(), Bytes(32, 1),
                           crypto::GuardedKey::random()};
  storage::ObjectStore& store;
  MemorySecrets secrets;
  std::atomic<int64_t> now{std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count()};
};

// A device with the engine as the app builds it: every round step wired, the index replicator.
struct RoundsDevice {
  RoundsDevice(RoundsLibrary& library, std::string deviceId)
      : id(std::move(deviceId)),
        crypto(library.keys),
        replicator(*index, crypto),
        clock(id, [&library] { return library.now.load(); }),
        writer(*index, replicator, clock, id),
        signing(id, library.secrets, true),
        engine(partsFor(library)) {}

  SyncEngineParts partsFor(RoundsLibrary& library) {
    SyncEngineParts parts;
    parts.db = &*index;
    parts.store = &library.store;
    parts.crypto = &crypto;
    parts.deviceId = id;
    parts.libraryId = "lib";
    parts.clock = &clock;
    parts.replicator = &replicator;
    parts.signing = &signing;
    parts.nowMs = [&library] { return library.now.load(); };
    parts.steps = SyncEngine::wiredSteps();
    // Small thresholds so that a handful of ops makes a snapshot due.
    parts.tuning.snapshotStaleOps = 2;
    parts.tuning.snapshotMaxAgeMs = kHourMs;
    return parts;
  }

  void addFile(const std::string& fileId) { writer.addFile(fileId, "", Json::object(), "", 10, 1, 1); }
  // Pull, then push, as a full round does; the pull's report.
  SyncReport round() {
    SyncReport pulled = engine.pull();
    SyncReport pushed = engine.push();
    pulled.errors.insert(pulled.errors.end(), pushed.errors.begin(), pushed.errors.end());
    return pulled;
  }
  std::vector<std::string> files() {
    std::vector<std::string> ids;
    index->call([&](db::DbContext& context) {
      for (auto& row :
           context.select("SELECT id FROM files WHERE created_hlc != '' AND deleted_hlc IS NULL ORDER BY id"))
        ids.push_back(db::convertText(row["id"]));
    });
    return ids;
  }

  std::string id;
  db::fixtures::TestIndex index;
  SodiumSyncCrypto crypto;
  IndexReplicator replicator;
  HlcClock clock;
  OpWriter writer;
  SodiumSyncSigning signing;
  SyncEngine engine;
};

std::string errorsOf(const SyncReport& report) {
  std::string text;
  for (const auto& line : report.errors)
    text += line + "; ";
  return text;
}

// One batch per file.
void pushEach(RoundsDevice& device, const std::vector<std::string>& files) {
  for (const auto& file : files) {
    device.addFile(file);
    ASSERT_TRUE(device.engine.push().ok());
  }
}

// devA writes, snapshots twice and lets the janitor delete what both snapshots cover; devB joins after the
// first snapshot and devC after the janitor ran, each catching up from a snapshot alone.
void catchUpAfterTheJanitor(storage::ObjectStore& store) {
  RoundsLibrary library(store);
  RoundsDevice a(library, "devA");
  pushEach(a, {"a1", "a2", "a3"});
  library.now += 25 * kHourMs;
  SyncReport first = a.round();
  ASSERT_TRUE(first.ok()) << errorsOf(first);
  EXPECT_TRUE(first.snapshot);
  EXPECT_EQ(first.collected, 0);  // one snapshot generation only

  RoundsDevice b(library, "devB");
  std::vector<SyncPhase> phases;
  b.engine.setOnProgress([&](const SyncProgress& progress) { phases.push_back(progress.phase); });
  SyncReport joined = b.round();
  ASSERT_TRUE(joined.ok()) << errorsOf(joined);
  EXPECT_EQ(b.files(), (std::vector<std::string>{"a1", "a2", "a3"}));
  EXPECT_EQ(db::syncCursorOf(*b.index, "devA"), opBatchKey("devA", 3));
  EXPECT_NE(std::find(phases.begin(), phases.end(), SyncPhase::loadingSnapshot), phases.end());

  pushEach(a, {"a4", "a5"});
  // Old enough for the janitor, and a day after the last snapshot.
  library.now += 91 * kDayMs;
  SyncReport second = a.round();
  ASSERT_TRUE(second.ok()) << errorsOf(second);
  EXPECT_TRUE(second.snapshot);
  EXPECT_EQ(second.collected, 3);
  EXPECT_EQ(keysUnder(store, "ops/devA/"),
            (std::vector<std::string>{opBatchKey("devA", 4), opBatchKey("devA", 5)}));

  RoundsDevice c(library, "devC");
  SyncReport late = c.round();
  ASSERT_TRUE(late.ok()) << errorsOf(late);
  EXPECT_EQ(c.files(), (std::vector<std::string>{"a1", "a2", "a3", "a4", "a5"}));
  // devB, whose cursor the janitor left alone, reads on from its log.
  SyncReport later = b.round();
  ASSERT_TRUE(later.ok()) << errorsOf(later);
  EXPECT_EQ(b.files(), c.files());
}

TEST(EngineRounds, NewDevicesCatchUpFromSnapshotsAfterTheJanitorOnMemory) {
  storage::MemoryObjectStore memory;
  catchUpAfterTheJanitor(memory);
}

TEST(EngineRounds, NewDevicesCatchUpFromSnapshotsAfterTheJanitorOnTheS3StandIn) {
  testing::S3StandIn server;
  const auto& o = server.options();
  storage::S3Config config(*storage::parseUrl(server.endpoint()), o.region, o.bucket, o.accessKey,
                           o.secretKey, std::nullopt, true, true);
  storage::S3ObjectStore s3(config, storage::S3ObjectStore::Options{});
  catchUpAfterTheJanitor(s3);
}

TEST(EngineRounds, NewDevicesCatchUpFromSnapshotsAfterTheJanitorOnApacheWebDav) {
  if (!testing::ApacheWebDav::available()) GTEST_SKIP() << "Apache is not installed";
  testing::ApacheWebDav apache;
  storage::WebDavObjectStore store(
      storage::WebDavConfig(apache.rootUrl() + "lib/", apache.user(), apache.password()));
  store.probe(apache.rootUrl());
  catchUpAfterTheJanitor(store);
}

// A WebDAV home on one of the test servers, probed as the app does.
template <class Server>
std::unique_ptr<storage::WebDavObjectStore> davHome(const Server& server) {
  auto store = std::make_unique<storage::WebDavObjectStore>(
      storage::WebDavConfig(server.rootUrl() + "lib/", server.user(), server.password()));
  store->probe(server.rootUrl());
  return store;
}

// Forwards to the home; puts of devA's batches can land with their answer lost, or, when they replace
// without a condition, be cut off with half the object written.
class FaultyBatchPuts : public testing::ForwardingStore {
 public:
  using ForwardingStore::ForwardingStore;
  enum class Fault { none, answerLost, cutOff };
  Fault fault = Fault::none;

  storage::ObjectInfo put(const std::string& key, ByteView bytes,
                          const storage::PutOptions& options) override {
    if (fault == Fault::none || key.rfind("ops/devA/", 0) != 0)
      return ForwardingStore::put(key, bytes, options);
    if (fault == Fault::cutOff) {
      if (options.ifNoneMatch || options.ifMatch) return ForwardingStore::put(key, bytes, options);
      ForwardingStore::put(key, bytes.subspan(0, bytes.size() / 2), storage::PutOptions{});
      throw storage::StoreNetworkFailure("connection broke during the write");
    }
    ForwardingStore::put(key, bytes, options);
    throw storage::StoreNetworkFailure("answer lost after the write");
  }
};

// devA's answers to two batch puts are lost, so it never learns of batches 2 and 3. devB reads them and
// snapshots twice a quarter-year apart; its janitor deletes devA's covered batches but the newest. devA's
// next change must not go out under a number devB has already passed.
void lostAnswersNeverLetANumberBeReused(storage::ObjectStore& home) {
  FaultyBatchPuts store(home);
  RoundsLibrary library(store);
  RoundsDevice a(library, "devA");
  RoundsDevice b(library, "devB");
  pushEach(a, {"a1"});
  store.fault = FaultyBatchPuts::Fault::answerLost;
  a.addFile("a2");
  EXPECT_FALSE(a.engine.push().ok());
  a.addFile("a3");
  EXPECT_FALSE(a.engine.push().ok());
  store.fault = FaultyBatchPuts::Fault::none;
  ASSERT_EQ(keysUnder(home, "ops/devA/"),
            (std::vector<std::string>{opBatchKey("devA", 1), opBatchKey("devA", 2), opBatchKey("devA", 3)}));

  library.now += 25 * kHourMs;
  SyncReport first = b.round();
  ASSERT_TRUE(first.ok()) << errorsOf(first);
  ASSERT_TRUE(first.snapshot);
  EXPECT_EQ(b.files(), (std::vector<std::string>{"a1", "a2", "a3"}));
  pushEach(b, {"b1", "b2"});
  library.now += 91 * kDayMs;
  SyncReport second = b.round();
  ASSERT_TRUE(second.ok()) << errorsOf(second);
  ASSERT_TRUE(second.snapshot);
  EXPECT_EQ(keysUnder(home, "ops/devA/"), (std::vector<std::string>{opBatchKey("devA", 3)}));

  a.addFile("a4");
  SyncReport pushed = a.engine.push();
  ASSERT_TRUE(pushed.ok()) << errorsOf(pushed);
  SyncReport read = b.round();
  ASSERT_TRUE(read.ok()) << errorsOf(read);
  EXPECT_EQ(b.files(), (std::vector<std::string>{"a1", "a2", "a3", "a4", "b1", "b2"}));
  // devA, whose own log now starts past a hole, ends with the same library.
  library.now += kHourMs;
  SyncReport caughtUp = a.round();
  ASSERT_TRUE(caughtUp.ok()) << errorsOf(caughtUp);
  EXPECT_EQ(a.files(), b.files());
}

TEST(EngineRounds, LostAnswersNeverLetABatchNumberBeReusedOnMemory) {
  storage::MemoryObjectStore memory;
  lostAnswersNeverLetANumberBeReused(memory);
}

TEST(EngineRounds, LostAnswersNeverLetABatchNumberBeReusedOnApacheWebDav) {
  if (!testing::ApacheWebDav::available()) GTEST_SKIP() << "Apache is not installed";
  testing::ApacheWebDav apache;
  lostAnswersNeverLetANumberBeReused(*davHome(apache));
}

// On a home without conditional writes devA's put of batch 2 is cut off half way. devB waits for it, then
// after an hour refuses it and moves past; devA's next push must reach devB all the same.
void halfWrittenBatchIsNotRewritten(storage::ObjectStore& home) {
  FaultyBatchPuts store(home);
  RoundsLibrary library(store);
  RoundsDevice a(library, "devA");
  RoundsDevice b(library, "devB");
  pushEach(a, {"a1"});
  store.fault = FaultyBatchPuts::Fault::cutOff;
  a.addFile("a2");
  EXPECT_FALSE(a.engine.push().ok());
  store.fault = FaultyBatchPuts::Fault::none;

  EXPECT_FALSE(b.round().ok());  // the newest batch may still be arriving
  library.now += 2 * kHourMs;
  SyncReport refused = b.round();
  EXPECT_TRUE(refused.ok()) << errorsOf(refused);
  EXPECT_EQ(refused.refused, 1);
  EXPECT_EQ(b.files(), (std::vector<std::string>{"a1"}));

  SyncReport pushed = a.engine.push();
  ASSERT_TRUE(pushed.ok()) << errorsOf(pushed);
  SyncReport read = b.round();
  ASSERT_TRUE(read.ok()) << errorsOf(read);
  EXPECT_EQ(b.files(), (std::vector<std::string>{"a1", "a2"}));
}

TEST(EngineRounds, AHalfWrittenBatchIsNotRewrittenOnMemoryWithoutConditions) {
  storage::MemoryObjectStore memory(storage::MemoryObjectStore::Options{.supportsConditionalWrites = false});
  halfWrittenBatchIsNotRewritten(memory);
}

TEST(EngineRounds, AHalfWrittenBatchIsNotRewrittenOnNginxWebDav) {
  if (!testing::NginxWebDav::available()) GTEST_SKIP() << "nginx is not installed";
  testing::NginxWebDav nginx;
  halfWrittenBatchIsNotRewritten(*davHome(nginx));
}

TEST(EngineRounds, AHalfWrittenBatchIsNotRewrittenOnRcloneWebDav) {
  if (!testing::RcloneWebDav::available()) GTEST_SKIP() << "rclone is not installed";
  testing::RcloneWebDav rclone;
  halfWrittenBatchIsNotRewritten(*davHome(rclone));
}

// A snapshot stored without a signature, under the name of a device the library has no record of, is
// refused by a fresh device and by an engine without a signing service: both read the log instead.
TEST(EngineRounds, UnsignedSnapshotsAreRefusedByEveryReader) {
  storage::MemoryObjectStore memory;
  RoundsLibrary library(memory);
  RoundsDevice a(library, "devA");
  pushEach(a, {"a1", "a2"});
  auto written = a.engine.writeSnapshot();
  ASSERT_TRUE(written);
  std::vector<std::string> keys = keysUnder(memory, "snapshots/");
  ASSERT_FALSE(keys.empty());
  for (const auto& key : keys) {
    auto detached = detachSignature(a.crypto.openOpLog(memory.get(key), key));
    ASSERT_TRUE(detached) << key;
    std::string forged = key;
    forged.replace(forged.find("~devA/"), 6, "~devZ/");
    memory.put(forged, a.crypto.sealOpLog(detached->body, forged));
    memory.deleteObject(key);
  }
  auto loadedSnapshot = [](const std::vector<SyncPhase>& phases) {
    return std::find(phases.begin(), phases.end(), SyncPhase::loadingSnapshot) != phases.end();
  };

  RoundsDevice plain(library, "devC");
  SyncEngineParts parts = plain.partsFor(library);
  parts.signing = nullptr;
  parts.headless = true;
  SyncEngine unsignedEngine(std::move(parts));
  std::vector<SyncPhase> plainPhases;
  unsignedEngine.setOnProgress([&](const SyncProgress& progress) { plainPhases.push_back(progress.phase); });
  SyncReport pulled = unsignedEngine.pull();
  ASSERT_TRUE(pulled.ok()) << errorsOf(pulled);
  EXPECT_EQ(plain.files(), (std::vector<std::string>{"a1", "a2"}));
  EXPECT_FALSE(loadedSnapshot(plainPhases));

  RoundsDevice fresh(library, "devB");
  std::vector<SyncPhase> freshPhases;
  fresh.engine.setOnProgress([&](const SyncProgress& progress) { freshPhases.push_back(progress.phase); });
  SyncReport joined = fresh.engine.pull();
  ASSERT_TRUE(joined.ok()) << errorsOf(joined);
  EXPECT_EQ(fresh.files(), (std::vector<std::string>{"a1", "a2"}));
  EXPECT_FALSE(loadedSnapshot(freshPhases));
}

// devB falls far behind: the janitor removed the batches after its cursor, so its next pull meets a hole
// that the newest snapshot covers, rebuilds from it and keeps its own change that was not pushed yet.
TEST(EngineRounds, FarBehindDeviceRebuildsFromTheNewestSnapshot) {
  storage::MemoryObjectStore memory;
  RoundsLibrary library(memory);
  RoundsDevice a(library, "devA");
  pushEach(a, {"a1", "a2", "a3"});
  library.now += 25 * kHourMs;
  ASSERT_TRUE(a.round().snapshot);
  RoundsDevice b(library, "devB");
  ASSERT_TRUE(b.round().ok());
  pushEach(b, {"b1"});

  pushEach(a, {"a4", "a5", "a6"});
  library.now += 25 * kHourMs;
  SyncReport second = a.round();
  ASSERT_TRUE(second.snapshot) << errorsOf(second);
  EXPECT_EQ(second.collected, 0);  // nothing old enough yet
  pushEach(a, {"a7", "a8"});
  library.now += 91 * kDayMs;
  SyncReport third = a.round();
  ASSERT_TRUE(third.snapshot) << errorsOf(third);
  // devA 1-6, which both remaining snapshots cover; devB 1 is covered too but stays as devB's newest batch.
  EXPECT_EQ(third.collected, 6);
  EXPECT_EQ(keysUnder(memory, "ops/"),
            (std::vector<std::string>{opBatchKey("devA", 7), opBatchKey("devA", 8), opBatchKey("devB", 1)}));

  b.addFile("b2");
  SyncReport rebuilt = b.round();
  EXPECT_TRUE(rebuilt.ok()) << errorsOf(rebuilt);
  EXPECT_TRUE(rebuilt.rebuilt);
  EXPECT_EQ(b.files(),
            (std::vector<std::string>{"a1", "a2", "a3", "a4", "a5", "a6", "a7", "a8", "b1", "b2"}));
  ASSERT_TRUE(a.round().ok());
  EXPECT_EQ(a.files(), b.files());
}

// devA removes dev0 through its engine; devB learns it from the notice before it reads any log, so dev0's
// batch written after the removal is never applied there, whatever order the logs are read in.
TEST(EngineRounds, RevokedDeviceLaterBatchesAreRefused) {
  storage::MemoryObjectStore memory;
  RoundsLibrary library(memory);
  RoundsDevice a(library, "devA");
  RoundsDevice b(library, "devB");
  RoundsDevice x(library, "dev0");
  x.addFile("01");
  ASSERT_TRUE(x.round().ok());
  a.addFile("a1");
  ASSERT_TRUE(a.round().ok());
  ASSERT_EQ(a.files(), (std::vector<std::string>{"01", "a1"}));

  OpPtr revoked = a.engine.revokeDevice(a.writer, "dev0");
  ASSERT_NE(revoked, nullptr);
  EXPECT_EQ(a.engine.revokeDevice(a.writer, "dev0"), nullptr);
  EXPECT_FALSE(keysUnder(memory, "devices/revoked/dev0/devA").empty());

  x.addFile("02");
  ASSERT_TRUE(x.engine.push().ok());
  SyncReport pulled = b.round();
  EXPECT_TRUE(pulled.ok()) << errorsOf(pulled);
  EXPECT_EQ(b.files(), (std::vector<std::string>{"01", "a1"}));
  EXPECT_TRUE(b.engine.revocationState().isRevoked("dev0"));
  SyncReport again = a.round();
  EXPECT_TRUE(again.ok()) << errorsOf(again);
  EXPECT_EQ(a.files(), (std::vector<std::string>{"01", "a1"}));
  // The removed device cannot remove others.
  ASSERT_TRUE(x.round().ok());
  EXPECT_THROW(x.engine.revokeDevice(x.writer, "devA"), DeviceRemoved);
}

// The history check finds a batch the bucket lost; the write back puts it back from the outbox and writes
// a snapshot, after which the check finds nothing and a new device loads the library from it.
TEST(EngineRounds, HistoryCheckAndWriteBackRepairALostBatch) {
  storage::MemoryObjectStore memory;
  RoundsLibrary library(memory);
  RoundsDevice a(library, "devA");
  pushEach(a, {"a1", "a2", "a3"});
  memory.deleteObject(opBatchKey("devA", 2));

  HistoryReport before = a.engine.checkHistory([](int64_t) { return 0; });
  ASSERT_EQ(before.devices.size(), 1u);
  EXPECT_EQ(before.devices[0].missing, 1);
  EXPECT_TRUE(before.devices[0].heldHere);
  EXPECT_EQ(before.snapshot, SnapshotState::none);
  EXPECT_TRUE(before.writeBackHelps());

  std::vector<WriteBackStep> steps;
  WriteBackReport written =
      a.engine.writeBack("Desk", [&](const WriteBackProgress& progress) { steps.push_back(progress.step); });
  EXPECT_EQ(written.restored, 1);
  EXPECT_EQ(written.lost, 0);
  ASSERT_TRUE(written.snapshotKey);
  EXPECT_EQ(written.files, 3);
  EXPECT_EQ(steps.back(), WriteBackStep::writingDeviceRecord);

  HistoryReport after = a.engine.checkHistory([](int64_t) { return 0; });
  EXPECT_EQ(after.snapshot, SnapshotState::fine);
  EXPECT_EQ(after.chunksRead, 1);
  EXPECT_TRUE(after.findings().empty());
  EXPECT_FALSE(after.writeBackHelps());

  RoundsDevice b(library, "devB");
  SyncReport joined = b.round();
  ASSERT_TRUE(joined.ok()) << errorsOf(joined);
  EXPECT_EQ(b.files(), (std::vector<std::string>{"a1", "a2", "a3"}));
}

// The health check reads snapshots outside the round lock while rounds run on another thread; whatever
// they share of the engine (pins, revocations) goes through the lock, and both see a sound library.
TEST(EngineRounds, HistoryCheckRunsBesideRounds) {
  storage::MemoryObjectStore memory;
  RoundsLibrary library(memory);
  RoundsDevice a(library, "devA");
  pushEach(a, {"a1", "a2", "a3"});
  library.now += 25 * kHourMs;
  ASSERT_TRUE(a.round().snapshot);
  RoundsDevice b(library, "devB");
  ASSERT_TRUE(b.round().ok());

  std::vector<SyncReport> rounds;
  std::thread roundsThread([&] {
    for (int i = 0; i < 4; ++i) {
      b.addFile("b" + std::to_string(i));
      rounds.push_back(b.round());
    }
  });
  std::vector<HistoryReport> checks;
  for (int i = 0; i < 4; ++i)
    checks.push_back(b.engine.checkHistory([](int64_t) { return 0; }));
  roundsThread.join();
  for (const auto& report : rounds)
    EXPECT_TRUE(report.ok()) << errorsOf(report);
  for (const auto& check : checks) {
    EXPECT_EQ(check.snapshot, SnapshotState::fine);
    EXPECT_EQ(check.chunksRead, 1);
  }
}

// Text of the rows a snapshot carries for settings, people, stores and revocations, in key order.
std::string replicatedRows(RoundsDevice& device) {
  std::string dump;
  device.index->call([&](db::DbContext& context) {
    for (const char* sql :
         {"SELECT id, created_hlc, trashed_ms, trash_hlc, deleted_hlc FROM files ORDER BY id",
          "SELECT key, value, hlc FROM library_settings ORDER BY key",
          "SELECT id, name_sealed, name_hlc, hidden, hidden_hlc FROM persons ORDER BY id",
          "SELECT face_id, person_id, hlc FROM face_assignments ORDER BY face_id",
          "SELECT file_id, store_id, present, hlc FROM file_stores ORDER BY file_id, store_id",
          "SELECT file_id, store_id, since_ms, hlc FROM leaving_copies ORDER BY file_id, store_id",
          "SELECT target_id, revoker_id, hlc, seen_seq FROM device_revocations ORDER BY target_id"}) {
      dump += std::string(sql) + "\n";
      for (auto& row : context.select(sql)) {
        for (size_t i = 0; i < row.size(); ++i) {
          const auto& value = row.at(i);
          if (auto* text = std::get_if<std::string>(&value))
            dump += *text;
          else if (auto* number = std::get_if<int64_t>(&value))
            dump += std::to_string(*number);
          else
            dump += "null";
          dump += "|";
        }
        dump += "\n";
      }
    }
  });
  return dump;
}

// Everything a snapshot carries beside plain rows goes through the index replicator on loading: a device
// that only has the snapshot (the op log is gone) holds the same settings, people, stores and revocations.
TEST(EngineRounds, SnapshotAloneCarriesSettingsPeopleStoresAndRevocations) {
  storage::MemoryObjectStore memory;
  RoundsLibrary library(memory);
  RoundsDevice a(library, "devA");
  a.addFile("f1");
  a.addFile("f2");
  a.writer.setLibrarySetting("sort", "newest");
  a.writer.createPerson("p1", "sealed-name");
  a.writer.setPersonHidden("p1", true);
  a.writer.write([] {
    auto op = std::make_shared<FaceAssigned>();
    op->faceId = "face1";
    op->personId = "p1";
    return op;
  }());
  a.writer.fileStored("f1", "s1", true);
  a.writer.fileLeaving("f2", "s2", 55);
  a.writer.trashFile("f2");
  ASSERT_TRUE(a.engine.push().ok());
  ASSERT_NE(a.engine.revokeDevice(a.writer, "devZ"), nullptr);
  auto written = a.engine.writeSnapshot();
  ASSERT_TRUE(written);
  EXPECT_EQ(written->files, 2);
  for (const auto& key : keysUnder(memory, "ops/"))
    memory.deleteObject(key);

  RoundsDevice b(library, "devB");
  SyncReport joined = b.round();
  ASSERT_TRUE(joined.ok()) << errorsOf(joined);
  std::string rows = replicatedRows(a);
  for (const char* part :
       {"sort|newest|", "p1|sealed-name|", "face1|p1|", "f1|s1|1|", "f2|s2|55|", "devZ|devA|"})
    EXPECT_NE(rows.find(part), std::string::npos) << part;
  EXPECT_EQ(replicatedRows(b), rows);
  EXPECT_TRUE(b.engine.revocationState().isRevoked("devZ"));
}

}  // namespace
}  // namespace ombrel::sync
