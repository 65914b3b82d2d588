/*
 * Runs whole sync engines against one shared store and checks what ends up in the store and in the
 * devices' indexes. A Library holds the keys, the store, the secrets and a clock set by hand; a
 * Device adds its own index, writer, signing and engine. Changes go through the writer into the
 * outbox, push seals them into numbered batches under ops/, and pull on another device judges
 * those batches and hands them to TestReplicator, which moves the cursor in the same transaction.
 * Tests disturb this path by altering objects, wrapping the store or replacing engine steps, and a
 * wrapped store must be set before the Device is built.
 */
#include "core_sync/src/sync_engine/sync_engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

#include "core_base/src/base64.h"
#include "core_crypto/src/crypto_failure.h"
#include "core_crypto/src/device_signing_key.h"
#include "core_storage/src/common/store_errors.h"
#include "core_storage/src/common/url.h"
#include "core_storage/src/memory/memory_object_store.h"
#include "core_storage/src/s3/s3_config.h"
#include "core_storage/src/s3/s3_object_store.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/table.h"
#include "core_sync/src/db/tables/device_revocations_g.h"
#include "core_sync/src/db/tables/devices_g.h"
#include "core_sync/src/db/tables/files_g.h"
#include "core_sync/src/op_writer.h"
#include "core_sync/src/oplog/library_identity.h"
#include "core_sync/src/oplog/listing.h"
#include "core_sync/src/replicator.h"
#include "core_sync/tests/engine_test_support.h"
#include "core_sync/tests/query_fixtures.h"
#include "core_sync/tests/test_bytes.h"
#include "testing/src/fake_clock.h"
#include "testing/src/forwarding_store.h"
#include "testing/src/s3_stand_in.h"

namespace ombrel::sync {
namespace {

using db::DbValue;

storage::ObjectInfo infoOf(const std::string& key) {
  storage::ObjectInfo info;
  info.key = key;
  return info;
}

// A note saying that by has revoked target, whose batches count up to seenSeq. The target's key is
// left unset; a test that needs devA's batches checked fills it in.
db::RevocationNote revocationOf(const std::string& target, const std::string& by, int64_t seenSeq) {
  db::RevocationNote note;
  note.hlc = Hlc(1'700'000'000'000, 1, by).toString();
  note.revokerId = by;
  note.targetId = target;
  note.seenSeq = seenSeq;
  return note;
}

// Applies the file kinds these tests use, with the newer-stamp-wins rule on the trash state, and keeps the
// cursor and counters of a pulled batch in the batch's transaction.
class TestReplicator : public Replicator, public BatchReplicator {
 public:
  explicit TestReplicator(db::LibraryDb& db) : db_(db) {}

  void applyOne(db::DbContext& context, const OpPtr& op) override { applyAll(context, {op}); }
  // The list must not be empty, since the newest stamp is taken from its last op. The rows and
  // that stamp are written in one transaction.
  void applyAll(db::DbContext& context, const std::vector<OpPtr>& ops) override {
    context.transaction([&] {
      for (const auto& op : ops)
        apply(context, *op);
      raiseNewest(context, ops.back()->hlc.toString());
    });
  }

  // Returns how many ops changed a row, which is where the applied figures expected below come
  // from. The device is taken from the object key, and from the batch's own text only when the key
  // does not parse, so the cursor belongs to the log that was read.
  int64_t applyBatch(const OpBatch& batch, const std::string& objectKey) override {
    auto where = parseOpKey(objectKey);
    std::string device = where ? where->first : batch.deviceId;
    return db_.call([&](db::DbContext& context) {
      // Rows, revocations and cursor commit together. Were the cursor written apart, an
      // interruption could leave it past ops that were not applied, and a later pull would start
      // behind them.
      return context.transaction([&] {
        int64_t count = 0;
        std::string newest;
        for (const auto& op : batch.ops) {
          // A revocation is recorded with the batch number it came in and does not add to the
          // count.
          if (const auto* revoked = dynamic_cast<const DeviceRevoked*>(op.get()))
            db::recordRevocation(context, db_,
                                 revocationFromBatch(*revoked, device, where ? where->second : 0));
          else if (apply(context, *op))
            ++count;
          // Stamps are compared as text, which works because their numbers are padded with zeros
          // to a fixed width.
          newest = std::max(newest, op->hlc.toString());
        }
        // The cursor is set to this key without comparing it to the old one, so batches of a
        // device have to be handed over in order.
        context.execute(
            "INSERT INTO sync_cursors (device_id, last_key) VALUES (?, ?) ON CONFLICT (device_id) DO UPDATE "
            "SET "
            "last_key = excluded.last_key",
            {DbValue(device), DbValue(objectKey)});
        // A batch without ops has no stamp to raise, yet its cursor has moved, so it is not
        // fetched again.
        if (!newest.empty()) raiseNewest(context, newest);
        return count;
      });
    });
  }
  int64_t openPending() override { return 0; }

 private:
  // Returns whether a row changed. An add fills a row whose created_hlc is still empty; a second
  // add of the same file meets the WHERE clause, changes nothing and returns false.
  static bool apply(db::DbContext& context, const Op& op) {
    const std::string hlc = op.hlc.toString();
    // A file's later ops may arrive before its add (from another device's log): the row is kept with its
    // stamps and the add fills in the creation facts.
    if (const auto* added = dynamic_cast<const FileAdded*>(&op))
      return context.execute(
                 "INSERT INTO files (id, created_hlc, meta_hlc, primary_collection_id) VALUES (?, ?, ?, ?) "
                 "ON "
                 "CONFLICT (id) DO UPDATE SET created_hlc = excluded.created_hlc, meta_hlc = "
                 "excluded.meta_hlc, "
                 "primary_collection_id = excluded.primary_collection_id WHERE files.created_hlc = ''",
                 {DbValue(added->fileId), DbValue(hlc), DbValue(hlc), DbValue(added->collectionId)}) > 0;
    if (op.kind() == "fileTrashed" || op.kind() == "fileRestored") {
      std::string fileId = op.payload().value("fileId", "");
      DbValue trashed = op.kind() == "fileTrashed" ? DbValue(op.hlc.wallMs()) : DbValue();
      // Makes sure there is a row to stamp when the trash state arrives before the add. Its
      // created_hlc stays empty, so Device::files leaves it out until the add comes.
      context.execute("INSERT OR IGNORE INTO files (id) VALUES (?)", {DbValue(fileId)});
      // The comparison is strict: a restore stamped earlier than the trash already applied changes
      // nothing, and the same op applied twice counts once. This makes the result independent of
      // the order in which logs are read.
      return context.execute("UPDATE files SET trashed_ms = ?, trash_hlc = ? WHERE id = ? AND trash_hlc < ?",
                             {trashed, DbValue(hlc), DbValue(fileId), DbValue(hlc)}) > 0;
    }
    return false;
  }
  // max keeps the later stamp, so applying an older batch afterwards does not move the value back.
  static void raiseNewest(db::DbContext& context, const std::string& hlc) {
    context.execute(
        "INSERT INTO kv (key, value) VALUES ('newestAppliedHlc', ?) ON CONFLICT (key) DO UPDATE SET value = "
        "max(value, excluded.value)",
        {DbValue(hlc)});
  }

  db::LibraryDb& db_;
};

// Has a fresh key pair of its own that belongs to no Device, for signatures made by somebody else
// or by a newcomer.
struct TestSignerKey : DeviceSigner {
  crypto::DeviceSigningKey key = crypto::DeviceSigningKey::generate();
  Bytes sign(ByteView message) const override { return key.sign(message); }
  const Bytes& publicKey() const override { return key.publicKey(); }
};

using fakes::keysUnder;
using fakes::MemorySecrets;

// One library: its keys, its home store and the device secrets of the machine.
struct Library {
  crypto::LibraryKeys keys{"lib", crypto::GuardedKey::random(), crypto::GuardedKey::random(), Bytes(32, 1),
                           crypto::GuardedKey::random()};
  storage::MemoryObjectStore memory;
  // The store the engines use. partsFor copies this pointer when an engine is built, so pointing
  // it elsewhere later affects new devices and the test's own reads, not engines that exist
  // already.
  storage::ObjectStore* store = &memory;
  MemorySecrets secrets;
  // Time stands still unless a test moves it. It is atomic because clocks on several threads may
  // read it during pushes that run at once.
  std::atomic<int64_t> now{1'700'000'000'000};
};

// A device of the library: its own encrypted index, clock, writer and engine.
struct Device {
  // Clock and engine hold references into the library, which therefore has to outlive the device.
  // Two devices may be given the same id to act as two copies of one machine; they then share the
  // library's secrets.
  Device(Library& library, std::string deviceId, SyncEngineSteps steps = {})
      : id(std::move(deviceId)),
        crypto(library.keys),
        replicator(*index),
        clock(id, [&library] { return library.now.load(); }),
        writer(*index, replicator, clock, id),
        signing(id, library.secrets, true),
        engine(partsFor(library, std::move(steps))) {}

  // The parts point at this device's members, so an engine built from them must not outlive the
  // device. Tests also call it to build a second engine over the same index with one part changed.
  SyncEngineParts partsFor(Library& library, SyncEngineSteps steps) {
    SyncEngineParts parts;
    parts.db = &*index;
    parts.store = library.store;
    parts.crypto = &crypto;
    parts.deviceId = id;
    parts.libraryId = "lib";
    parts.clock = &clock;
    parts.replicator = &replicator;
    parts.signing = &signing;
    parts.nowMs = [&library] { return library.now.load(); };
    parts.steps = std::move(steps);
    return parts;
  }

  void addFile(const std::string& fileId) { writer.addFile(fileId, "c1", Json::object(), "", 10, 1, 1); }
  // Ids in order, with "(trashed)" added to trashed ones, such as "f2(trashed)". Rows known only
  // through a trash or restore are left out, as their created_hlc is empty.
  std::vector<std::string> files() {
    std::vector<std::string> ids;
    index->call([&](db::DbContext& context) {
      for (auto& row : context.select(
               "SELECT id, trashed_ms IS NOT NULL AS t FROM files WHERE created_hlc != '' ORDER BY id"))
        ids.push_back(db::convertText(row["id"]) + (db::convertInteger(row["t"], "t") ? "(trashed)" : ""));
    });
    return ids;
  }
  std::optional<std::string> kv(const std::string& key) { return db::getKv(*index, key); }

  // Members are built in this order, whatever the constructor's list says. The engine takes
  // pointers to the others and reads the index, so it stays last; being last it is also destroyed
  // first.
  std::string id;
  db::fixtures::TestIndex index;
  SodiumSyncCrypto crypto;
  TestReplicator replicator;
  HlcClock clock;
  OpWriter writer;
  SodiumSyncSigning signing;
  SyncEngine engine;
};

// The key is needed twice, to fetch the object and to open it, because sealing binds the content
// to its key. A signed batch is parsed without its signature, an unsigned one as a whole.
OpBatch openBatch(Library& library, Device& device, const std::string& key) {
  Bytes opened = device.crypto.openOpLog(library.store->get(key), key);
  auto detached = detachSignature(opened);
  return OpBatch::parse(detached ? detached->body : opened);
}

// Queues trash ops without going through the writer, so the files table stays as it is. File ids
// are pasted into the JSON as they are and must hold no quotes or backslashes.
void insertOutboxRows(Device& device, const std::vector<std::string>& fileIds) {
  device.index->call([&](db::DbContext& context) {
    context.transaction([&] {
      int counter = 0;
      for (const auto& fileId : fileIds) {
        // The remainder keeps the counter within 16 bits. Counting starts again at 1 with each
        // call, so stamps differ within one call but repeat across calls.
        Hlc stamp(1'700'000'000'000, ++counter % 0xFFFF, device.id);
        std::string json =
            R"({"t":"fileTrashed","h":")" + stamp.toString() + R"(","fileId":")" + fileId + "\"}";
        context.execute("INSERT INTO outbox (op_json, hlc, created_ms) VALUES (?, ?, 0)",
                        {DbValue(json), DbValue(stamp.toString())});
      }
    });
  });
}

TEST(SyncReport, TextFormAndOk) {
  SyncReport report;
  report.applied = 3;
  report.pushed = 1;
  // Refused batches are no failure: ok() looks at the errors alone, and the text form does not
  // show the refusals.
  report.refused = 9;
  EXPECT_TRUE(report.ok());
  report.errors = {"pull: gap", "push: ObjectNotFound"};
  EXPECT_FALSE(report.ok());
  // The text gives the number of errors, not their wording.
  EXPECT_EQ(report.toString(),
            "SyncReport(applied 3, pushed 1, snapshot false, collected 0, rebuilt false, errors 2)");
}

TEST(SyncRoundTally, ExpectedBatchesAndDevicesFollowTheLargerCount) {
  SyncRoundTally tally;
  tally.appliedBeforePass = 4;
  tally.listedByDevice.set("b", 5);
  tally.fetchedByDevice.add("c", 2);
  tally.fetchedByDevice.add("b", 7);
  tally.recordBatch("b", 10);
  // For each device the larger of listed and fetched counts: b has 5 listed and 7 fetched, c was
  // never listed and has 2. With the 4 from before this pass that makes 13.
  EXPECT_EQ(tally.expectedBatches(), 4 + 7 + 2);
  auto progress = tally.toProgress(SyncPhase::catchingUp);
  EXPECT_EQ(progress.batchesFound, 13);
  EXPECT_EQ(progress.opsApplied, 10);
  ASSERT_EQ(progress.devices.size(), 2u);
  // The numbers are batches applied and batches found: one batch of b was recorded, whose 10 ops
  // show in opsApplied.
  EXPECT_EQ(progress.devices[0], (DeviceCatchUp{"b", 1, 7}));
  EXPECT_EQ(progress.devices[1], (DeviceCatchUp{"c", 0, 2}));
}

TEST(BulkPull, NotifiesOnlyWhenTurnedOff) {
  BulkPull flag;
  int events = 0;
  flag.listen([&] { ++events; });
  // It was not active, so turning it off is no change and calls nobody.
  flag.setActive(false);
  EXPECT_EQ(events, 0);
  flag.setActive(true);
  flag.setActive(true);
  EXPECT_EQ(events, 0);
  // This step from active to inactive is the one that notifies; turning it on, even twice, stays
  // silent.
  flag.setActive(false);
  EXPECT_EQ(events, 1);
  flag.dispose();
  // After dispose the flag may still be set, but the listener is not called any more.
  flag.setActive(true);
  flag.setActive(false);
  EXPECT_EQ(events, 1);
}

TEST(SyncEngine, TwoDevicesExchangeTheirChangesThroughTheStore) {
  Library library;
  Device a(library, "devA");
  Device b(library, "devB");
  a.addFile("f1");
  a.addFile("f2");
  a.addFile("f3");

  SyncReport pushed = a.engine.push();
  EXPECT_TRUE(pushed.ok()) << pushed.errors.front();
  // pushed counts batches, not ops: three adds travel in one.
  EXPECT_EQ(pushed.pushed, 1);
  EXPECT_EQ(keysUnder(*library.store, "ops/"), std::vector<std::string>{"ops/devA/000000000001"});
  // A signed batch has version 2; the engine without signing further down writes version 1.
  EXPECT_EQ(openBatch(library, a, "ops/devA/000000000001").v, 2);
  EXPECT_EQ(a.kv("lastOwnSeq"), "1");
  EXPECT_EQ(a.kv("headSeq"), "1");
  // Counts ops, three here, although one batch was sent.
  EXPECT_EQ(a.kv("ownOpsSinceSnapshot"), "3");
  EXPECT_EQ(db::unsentOutboxCount(*a.index), 0);

  SyncReport pulled = b.engine.pull();
  EXPECT_TRUE(pulled.ok()) << pulled.errors.front();
  // applied counts ops that changed something, unlike pushed, which counts batches.
  EXPECT_EQ(pulled.applied, 3);
  EXPECT_EQ(b.files(), (std::vector<std::string>{"f1", "f2", "f3"}));
  EXPECT_EQ(db::syncCursorOf(*b.index, "devA"), "ops/devA/000000000001");
  EXPECT_TRUE(b.kv("newestRemoteHlc").has_value());
  EXPECT_TRUE(b.kv("devicesBaseline").has_value());
  // The writer's key came from its signed record and is pinned from its first signed batch on.
  auto pinned = db::deviceById(*b.index, "devA");
  ASSERT_TRUE(pinned);
  EXPECT_EQ(pinned->signKey(), base64Encode(a.signing.signer()->publicKey()));
  EXPECT_EQ(pinned->signedFromSeq(), 1);
  // The pushes published a record for the key only, without a platform; refreshDeviceRecord is
  // what fills that in.
  EXPECT_EQ(pinned->platform(), "");

  b.writer.trashFile("f2");
  EXPECT_EQ(b.engine.push().pushed, 1);
  SyncReport back = a.engine.pull();
  // The add of f2 is devA's own, so the trash op from devB is the one change that comes back.
  EXPECT_TRUE(back.ok());
  EXPECT_EQ(back.applied, 1);
  EXPECT_EQ(a.files(), (std::vector<std::string>{"f1", "f2(trashed)", "f3"}));
  // Own batches are never pulled back, and a quiet round applies nothing.
  SyncReport quiet = a.engine.pull();
  EXPECT_TRUE(quiet.ok());
  EXPECT_EQ(quiet.applied, 0);
  EXPECT_EQ(b.engine.pull().applied, 0);
  EXPECT_EQ(b.files(), a.files());
}

TEST(SyncEngine, EmptyOutboxTouchesNoStore) {
  Library library;
  Device a(library, "devA");
  auto before = library.memory.callCounts();
  SyncReport report = a.engine.push();
  EXPECT_TRUE(report.ok());
  EXPECT_EQ(report.pushed, 0);
  // Compares the call counts of every kind, so an empty push may not even list or read.
  EXPECT_EQ(library.memory.callCounts(), before);
  EXPECT_FALSE(a.kv("headSeq"));
}

TEST(SyncEngine, OutboxIsCutIntoBatchesByCountAndSize) {
  Library library;
  Device a(library, "devA");
  std::vector<std::string> small;
  for (int i = 0; i < 401; ++i)
    small.push_back("f" + std::to_string(i));
  insertOutboxRows(a, small);
  SyncReport report = a.engine.push();
  // A batch takes at most 200 ops, so 401 rows give 200, 200 and 1.
  EXPECT_EQ(report.pushed, 3);
  EXPECT_EQ(
      keysUnder(*library.store, "ops/devA/"),
      (std::vector<std::string>{"ops/devA/000000000001", "ops/devA/000000000002", "ops/devA/000000000003"}));
  EXPECT_EQ(openBatch(library, a, "ops/devA/000000000001").ops.size(), 200u);
  EXPECT_EQ(openBatch(library, a, "ops/devA/000000000003").ops.size(), 1u);
  EXPECT_EQ(a.kv("headSeq"), "3");

  // One row longer than the size limit travels alone.
  insertOutboxRows(a, {"before", std::string(600'000, 'x'), "after"});
  // The rows keep their order: "before" has to go out first because the long row does not fit
  // beside it, and "after" cannot join the long one either.
  EXPECT_EQ(a.engine.push().pushed, 3);
  for (const char* key : {"ops/devA/000000000004", "ops/devA/000000000005", "ops/devA/000000000006"})
    EXPECT_EQ(openBatch(library, a, key).ops.size(), 1u) << key;
  EXPECT_EQ(a.kv("lastOwnSeq"), "6");
}

TEST(SyncEngine, PushMovesPastItsOwnBatchesAfterLosingLocalState) {
  Library library;
  Device a(library, "devA");
  a.addFile("f1");
  ASSERT_EQ(a.engine.push().pushed, 1);
  // The index forgets what it pushed (an older copy of it, say); the bucket still holds batch 1.
  a.index.exec("DELETE FROM kv WHERE key IN ('lastOwnSeq', 'headSeq')");
  // Clears the cursors too, so that the store alone can tell which numbers are taken.
  a.index.exec("DELETE FROM sync_cursors");
  a.addFile("f2");
  SyncReport report = a.engine.push();
  EXPECT_TRUE(report.ok()) << report.errors.front();
  EXPECT_EQ(report.pushed, 1);
  EXPECT_EQ(keysUnder(*library.store, "ops/devA/"),
            (std::vector<std::string>{"ops/devA/000000000001", "ops/devA/000000000002"}));
  // Batch 1 still holds its single op, so it was not written over; the new op went under number 2.
  EXPECT_EQ(openBatch(library, a, "ops/devA/000000000001").ops.size(), 1u);
  EXPECT_EQ(a.kv("lastOwnSeq"), "2");
}

TEST(SyncEngine, StoreWithoutConditionsIsProbedOncePerPush) {
  Library library;
  // Such a store cannot be asked to refuse a key that is taken, so the engine has to find the
  // first free number before it writes.
  storage::MemoryObjectStore plain(storage::MemoryObjectStore::Options{.supportsConditionalWrites = false});
  library.store = &plain;
  Device a(library, "devA");
  a.addFile("f1");
  ASSERT_EQ(a.engine.push().pushed, 1);
  a.index.exec("DELETE FROM kv WHERE key = 'lastOwnSeq'");
  a.index.exec("DELETE FROM sync_cursors");
  // 201 rows make two batches, 200 and 1, which covers the step from the first free number to the
  // one after it.
  insertOutboxRows(a, std::vector<std::string>(201, "f1"));
  SyncReport report = a.engine.push();
  EXPECT_TRUE(report.ok()) << report.errors.front();
  EXPECT_EQ(report.pushed, 2);
  // Batch 1 stays as it was; the new ones follow it.
  EXPECT_EQ(
      keysUnder(plain, "ops/devA/"),
      (std::vector<std::string>{"ops/devA/000000000001", "ops/devA/000000000002", "ops/devA/000000000003"}));
  EXPECT_EQ(openBatch(library, a, "ops/devA/000000000001").ops.size(), 1u);
}

TEST(SyncEngine, TwoPushesAtOnceSendEveryRowOnce) {
  Library library;
  Device a(library, "devA");
  a.addFile("f1");
  std::vector<SyncReport> reports(2);
  std::thread first([&] { reports[0] = a.engine.push(); });
  std::thread second([&] { reports[1] = a.engine.push(); });
  first.join();
  second.join();
  // One push sends the row and the other finds the outbox empty. Had both read the outbox before
  // either marked the row as sent, the sum would be 2.
  EXPECT_EQ(reports[0].pushed + reports[1].pushed, 1);
  EXPECT_EQ(keysUnder(*library.store, "ops/"), std::vector<std::string>{"ops/devA/000000000001"});
}

TEST(SyncEngine, AFailingRoundDoesNotBlockTheNext) {
  Library library;
  Device a(library, "devA");
  // The exception reaches the caller, and the lock must be let go on the way out; otherwise the
  // push below would wait for good.
  EXPECT_THROW(a.engine.underRoundLock([]() -> int { throw std::runtime_error("boom"); }),
               std::runtime_error);
  a.addFile("f1");
  EXPECT_EQ(a.engine.push().pushed, 1);
}

TEST(SyncEngine, IdentityOfAnotherLibraryStopsEveryOperation) {
  Library library;
  Device a(library, "devA");
  // The engine was built for the library "lib", so the index now claims to belong to another one.
  a.index.exec("INSERT INTO kv (key, value) VALUES ('libraryId', 'other')");
  a.addFile("f1");
  // Thrown rather than listed in the report, and before any batch is written, so changes of one
  // library cannot end up in the log of another.
  EXPECT_THROW(a.engine.push(), IdentityMismatch);
  EXPECT_THROW(a.engine.pull(), IdentityMismatch);
  EXPECT_TRUE(keysUnder(*library.store, "ops/").empty());
}

// Batches of devA as a hostile or careless bucket may hold them, judged by devB.
TEST(BatchVerdicts, Table) {
  Library library;
  Device a(library, "devA");
  Device b(library, "devB");
  const auto& signer = *a.signing.signer();
  TestSignerKey other;
  std::string key1 = opBatchKey("devA", 1);
  // A batch without ops. The number in the body is chosen apart from the key it is signed for, so
  // a case can make the two disagree.
  auto body = [&](int64_t seq, int64_t v) {
    OpBatch batch;
    batch.v = v;
    batch.deviceId = "devA";
    batch.seq = seq;
    return batch.toJson();
  };
  auto signedFor = [&](const std::string& key, int64_t seq, const DeviceSigner& by) {
    return signOpLine(body(seq, 2), key, by);
  };
  // Version 1 and no signature line.
  auto unsignedBatch = [&](int64_t seq) { return bytesOf(compactJson(body(seq, 1))); };
  std::string ownKey = base64Encode(signer.publicKey());
  struct Case {
    const char* name;
    // The key pinned for devA and the first batch number signed with it.
    std::optional<std::pair<std::string, std::optional<int64_t>>> pin;
    std::string key;
    Bytes opened;
    BatchVerdict verdict;
  };
  // Without a pin a signed batch waits, since the device's record may still bring the key, whereas
  // refusing is final. A signature holds for one key and one signer, and the number in the body
  // must match the key too. Unsigned batches are refused with or without a pin, even number 10
  // when signing began at 12.
  std::vector<Case> cases{
      {"signed, pinned", {{ownKey, 1}}, key1, signedFor(key1, 1, signer), BatchVerdict::accept},
      {"signed, no pin and no record", std::nullopt, key1, signedFor(key1, 1, signer), BatchVerdict::wait},
      {"signed for another key",
       {{ownKey, 1}},
       key1,
       signedFor(opBatchKey("devA", 9), 1, signer),
       BatchVerdict::refuse},
      {"signed by another device key", {{ownKey, 1}}, key1, signedFor(key1, 1, other), BatchVerdict::refuse},
      {"replayed under another seq",
       {{ownKey, 1}},
       opBatchKey("devA", 2),
       signedFor(opBatchKey("devA", 2), 1, signer),
       BatchVerdict::refuse},
      {"unsigned before signing began",
       {{ownKey, 12}},
       opBatchKey("devA", 10),
       unsignedBatch(10),
       BatchVerdict::refuse},
      {"unsigned, no pin", std::nullopt, opBatchKey("devA", 10), unsignedBatch(10), BatchVerdict::refuse},
  };
  for (const auto& c : cases) {
    b.index.exec("DELETE FROM devices WHERE id = 'devA'");
    if (c.pin) db::setDeviceSigning(*b.index, "devA", c.pin->first, c.pin->second, std::nullopt);
    // The engine remembers pins. The row was just changed behind its back, so without this it
    // would judge by the pin of the case before.
    b.engine.forgetPin("devA");
    EXPECT_EQ(b.engine.judge("devA", c.key, c.opened).verdict, c.verdict) << c.name;
  }
  // A body that is no batch is the caller's format error.
  EXPECT_THROW(b.engine.judge("devA", key1, bytesOf("[1]")), storage::FormatError);
}

TEST(BatchVerdicts, OwnLogFullOfForeignBatchesIsAStoreFailure) {
  Library library;
  Device a(library, "devA");
  a.engine.publishSigningKey();
  auto plant = [&](int from, int to) {
    for (int seq = from; seq <= to; ++seq) {
      std::string key = opBatchKey("devA", seq);
      // Sealed with the library's keys, so each object opens, but it carries no signature of devA
      // and cannot pass as its own batch.
      library.store->put(key, a.crypto.sealOpLog(bytesOf("{\"ops\":[]}"), key));
    }
  };
  plant(1, 3);
  // Three foreign batches are passed over and the own log counts as empty.
  EXPECT_EQ(a.engine.ownLogTip(0), 0);
  plant(4, 20);
  try {
    a.engine.ownLogTip(0);
    // Twenty of them are too many to step over. Going on could mean searching number by number
    // through whatever the bucket lists, so the call fails instead.
    FAIL() << "no failure";
  } catch (const storage::StoreException& failure) {
    EXPECT_EQ(failure.message(), "own log lists batches that are not its own");
  }
}

// devB meets devA's log with a batch 2 that cannot be used while batches 3 and 4 follow it: batch 2 is
// refused for good, and the log goes on past it.
TEST(SyncEngine, HostileBatchBeforeLaterOnesIsRefusedAndTheLogGoesOn) {
  struct Case {
    const char* name;
    // Returns the bytes to put at devA's key 2, given the library and the reading device.
    std::function<Bytes(Library&, Device&, const std::string& key)> spoil;
  };
  const std::vector<Case> cases = {
      {"does not open", [](Library&, Device&, const std::string&) { return bytesOf("not sealed at all"); }},
      {"opens but is no batch",
       [](Library&, Device& reader, const std::string& key) {
         // Sealed properly for this key, so it opens; the JSON inside is cut short and the parser
         // has to turn it down.
         return reader.crypto.sealOpLog(bytesOf("{\"v\":2,\"ops\""), key);
       }},
      {"batch 1 replayed under key 2",
       [](Library& library, Device& reader, const std::string& key) {
         // Batch 1 is opened and sealed again for key 2. Opening therefore succeeds, and what
         // gives it away is the signature, which was made for key 1.
         std::string key1 = opBatchKey("devA", 1);
         return reader.crypto.sealOpLog(reader.crypto.openOpLog(library.store->get(key1), key1), key);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Library library;
    Device a(library, "devA");
    Device b(library, "devB");
    Device c2(library, "devC");
    for (const char* file : {"a1", "a2", "a3", "a4"}) {
      a.addFile(file);
      ASSERT_EQ(a.engine.push().pushed, 1);
    }
    // A second log without trouble, to show that the spoiled one does not hold it up.
    c2.addFile("c1");
    ASSERT_EQ(c2.engine.push().pushed, 1);

    std::string key2 = opBatchKey("devA", 2);
    library.store->put(key2, c.spoil(library, b, key2));
    SyncReport report = b.engine.pull();
    // The round is clean: with batches 3 and 4 present the writer has moved on, so batch 2 can be
    // refused at once without waiting. a2 is lost and the cursor ends at 4.
    EXPECT_TRUE(report.ok()) << report.errors.front();
    EXPECT_EQ(report.refused, 1);
    EXPECT_EQ(b.files(), (std::vector<std::string>{"a1", "a3", "a4", "c1"}));
    EXPECT_EQ(db::syncCursorOf(*b.index, "devA"), opBatchKey("devA", 4));
    // The refusal is also counted on the device's row, where it outlasts the report.
    EXPECT_EQ(db::deviceById(*b.index, "devA")->refusedBatches(), 1);
  }
}

// The newest batch of a log may still be arriving on a store that writes in place: it stops that log
// until it reads or its writer moves on, and never costs a genuine batch.
TEST(SyncEngine, UnreadableNewestBatchWaitsForItsWriter) {
  Library library;
  Device a(library, "devA");
  Device b(library, "devB");
  Device c(library, "devC");
  c.addFile("c1");
  ASSERT_EQ(c.engine.push().pushed, 1);
  for (const char* file : {"a1", "a2"}) {
    a.addFile(file);
    ASSERT_EQ(a.engine.push().pushed, 1);
  }

  // Half of batch 2 has landed so far.
  std::string key2 = opBatchKey("devA", 2);
  Bytes whole = library.store->get(key2);
  library.store->put(key2, Bytes(whole.begin(), whole.begin() + static_cast<long>(whole.size() / 2)));
  SyncReport partial = b.engine.pull();
  // An error but no refusal, as the rest may still land. The cursor stays at 1, so batch 2 is read
  // again next time, and devC's log is applied meanwhile.
  EXPECT_EQ(partial.errors, std::vector<std::string>{"pull: undecryptable batch"});
  EXPECT_EQ(partial.refused, 0);
  EXPECT_EQ(b.files(), (std::vector<std::string>{"a1", "c1"}));
  EXPECT_EQ(db::syncCursorOf(*b.index, "devA"), opBatchKey("devA", 1));
  library.store->put(key2, whole);
  SyncReport landed = b.engine.pull();
  EXPECT_TRUE(landed.ok()) << landed.errors.front();
  EXPECT_EQ(b.files(), (std::vector<std::string>{"a1", "a2", "c1"}));

  // Garbage put at devA's next number: devA's next push goes past it, and so does devB, applying the push.
  std::string key3 = opBatchKey("devA", 3);
  library.store->put(key3, bytesOf("garbage"));
  SyncReport stuck = b.engine.pull();
  EXPECT_EQ(stuck.errors, std::vector<std::string>{"pull: undecryptable batch"});
  a.addFile("a3");
  ASSERT_EQ(a.engine.push().pushed, 1);
  // Number 3 was taken by the garbage, so a3 went out as batch 4. That later batch is what lets
  // devB refuse number 3.
  ASSERT_EQ(db::readKvInt(*a.index, "lastOwnSeq", 0), 4);
  SyncReport after = b.engine.pull();
  EXPECT_TRUE(after.ok()) << after.errors.front();
  EXPECT_EQ(after.refused, 1);
  EXPECT_EQ(b.files(), (std::vector<std::string>{"a1", "a2", "a3", "c1"}));
  EXPECT_EQ(db::syncCursorOf(*b.index, "devA"), opBatchKey("devA", 4));
}

// A device's newest batch that never reads (its writer wrote garbage and went silent) would stop its log,
// and with it every snapshot and janitor run, for good. It is refused once it has stayed unreadable and
// unchanged for an hour, by this device's looks or by the store's time; a batch that is still being
// filled in changes between looks, and one that reads in time is applied.
TEST(SyncEngine, UnreadableNewestBatchIsRefusedOnceItStayedSoForAnHour) {
  constexpr int64_t kMinute = 60'000;
  struct Look {
    // Minutes after the start, not after the look before.
    int64_t atMinutes;
    const char*
        write;  // what lands at the key just before this look: "", "garbage", "third", "half", "whole"
    const char* outcome;  // "waits", "refused" or "applied"
  };
  struct Case {
    const char* name;
    int64_t storeAgeMinutes;  // how long before the first look, by the store's clock, the key was written
    std::vector<Look> looks;
  };
  // The limit lies between the looks at 59 and 61 minutes. In the third case the content changes
  // at 50, so at 70 it has been the same for 20 minutes and still waits. In the last case the
  // store says the object is 120 minutes old, yet the first look waits, because one look cannot
  // tell whether it is still changing.
  const std::vector<Case> cases = {
      {"garbage that stays",
       0,
       {{0, "garbage", "waits"}, {30, "", "waits"}, {59, "", "waits"}, {61, "", "refused"}}},
      {"a batch that reads before the hour is up",
       0,
       {{0, "half", "waits"}, {40, "", "waits"}, {50, "whole", "applied"}}},
      {"a batch still being written starts the wait again with every change",
       0,
       {{0, "third", "waits"}, {50, "half", "waits"}, {70, "", "waits"}, {80, "whole", "applied"}}},
      {"old garbage found by a device that just started: refused at its second look",
       120,
       {{0, "", "waits"}, {1, "", "refused"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Library library;
    // The store's clock is apart from the library's and is moved by land below, so that an object
    // carries the time at which it was written.
    testing::FakeClock storeClock(library.now.load());
    storage::MemoryObjectStore timed(storage::MemoryObjectStore::Options{.clock = &storeClock});
    library.store = &timed;
    Device a(library, "devA");
    Device b(library, "devB");
    for (const char* file : {"a1", "a2"}) {
      a.addFile(file);
      ASSERT_EQ(a.engine.push().pushed, 1);
    }
    // Batch 2 is kept aside and removed, so that a case decides what devB finds there and when.
    std::string key2 = opBatchKey("devA", 2);
    Bytes whole = timed.get(key2);
    timed.deleteObject(key2);
    auto land = [&](const std::string& what) {
      // Set before the put, which stamps the object with this time. An empty string writes
      // nothing, so the object's age keeps growing.
      storeClock.setNowMs(library.now.load());
      if (what == "garbage") timed.put(key2, bytesOf("garbage"));
      if (what == "third" || what == "half") {
        size_t size = whole.size() / (what == "third" ? 3 : 2);
        timed.put(key2, Bytes(whole.begin(), whole.begin() + static_cast<long>(size)));
      }
      if (what == "whole") timed.put(key2, whole);
    };
    int64_t start = library.now.load();
    if (c.storeAgeMinutes > 0) {
      // Goes back in time for this one write; the first look sets the clock to the start again.
      library.now = start - c.storeAgeMinutes * kMinute;
      land("garbage");
    }
    for (const auto& look : c.looks) {
      SCOPED_TRACE(look.atMinutes);
      library.now = start + look.atMinutes * kMinute;
      land(look.write);
      SyncReport report = b.engine.pull();
      std::string outcome = look.outcome;
      if (outcome == "waits") {
        // Waiting leaves the cursor at 1 and a1 in place, the same state at each such look.
        EXPECT_EQ(report.errors, std::vector<std::string>{"pull: undecryptable batch"});
        EXPECT_EQ(db::syncCursorOf(*b.index, "devA"), opBatchKey("devA", 1));
        EXPECT_EQ(b.files(), (std::vector<std::string>{"a1"}));
        continue;
      }
      EXPECT_TRUE(report.ok()) << report.errors.front();
      // The cursor moves past batch 2 whether it was refused or applied; the refusal count and a2
      // tell the two apart.
      EXPECT_EQ(db::syncCursorOf(*b.index, "devA"), key2);
      EXPECT_EQ(report.refused, outcome == "refused" ? 1 : 0);
      EXPECT_EQ(db::deviceById(*b.index, "devA")->refusedBatches(), outcome == "refused" ? 1 : 0);
      std::vector<std::string> held{"a1"};
      if (outcome == "applied") held.push_back("a2");
      EXPECT_EQ(b.files(), held);
    }
    // The log goes on past it.
    a.addFile("a3");
    // devA knows from its own index that it has sent 2, so a3 goes out as batch 3 whatever lies at
    // key 2.
    ASSERT_EQ(a.engine.push().pushed, 1);
    EXPECT_TRUE(b.engine.pull().ok());
    EXPECT_EQ(b.files().back(), "a3");
  }
}

// A hole that no snapshot covers stops the log after the batches before it; nothing is skipped.
TEST(SyncEngine, HoleWithoutSnapshotStopsOnlyThatLog) {
  Library library;
  Device a(library, "devA");
  Device b(library, "devB");
  for (const char* file : {"a1", "a2", "a3"}) {
    a.addFile(file);
    ASSERT_EQ(a.engine.push().pushed, 1);
  }
  // Kept so that the same batch, signature included, can be put back.
  Bytes genuine2 = library.store->get(opBatchKey("devA", 2));
  library.store->deleteObject(opBatchKey("devA", 2));
  SyncReport gap = b.engine.pull();
  // Batch 3 is there but must not be applied ahead of 2. Moving the cursor to 3 would lose batch 2
  // for good.
  EXPECT_EQ(gap.errors, std::vector<std::string>{"pull: gap"});
  EXPECT_EQ(db::syncCursorOf(*b.index, "devA"), opBatchKey("devA", 1));
  // Once the batch is back the log goes on.
  library.store->put(opBatchKey("devA", 2), genuine2);
  SyncReport healed = b.engine.pull();
  EXPECT_TRUE(healed.ok()) << healed.errors.front();
  EXPECT_EQ(b.files(), (std::vector<std::string>{"a1", "a2", "a3"}));
}

TEST(SyncEngine, HoleCoveredBySnapshotAsksForARebuild) {
  Library library;
  Device a(library, "devA");
  int rebuilds = 0;
  SyncEngineSteps steps;
  // Covers devA up to batch 3, which includes the hole at 2. The cursor given for devX names a key
  // of devY and has to be passed over without spoiling the rest.
  steps.newestSnapshotManifest = [](SyncEngine&) -> std::optional<Json> {
    return Json{{"cursors", Json{{"devA", "ops/devA/000000000003"}, {"devX", "ops/devY/000000000009"}}}};
  };
  steps.rebuildFromSnapshot = [&](SyncEngine& engine) {
    ++rebuilds;
    // Stands in for loading the snapshot: the library as of devA's batch 3.
    engine.db().call([&](db::DbContext& context) {
      context.transaction([&] {
        // Removes a1, applied before the hole was met, so the index starts clean from the cursor
        // set next.
        SyncEngine::wipeLibrary(context);
        context.execute(
            "INSERT INTO sync_cursors (device_id, last_key) VALUES ('devA', 'ops/devA/000000000003')");
      });
    });
    return true;
  };
  Device b(library, "devB", steps);
  for (const char* file : {"a1", "a2", "a3", "a4"}) {
    a.addFile(file);
    ASSERT_EQ(a.engine.push().pushed, 1);
  }
  library.store->deleteObject(opBatchKey("devA", 2));
  SyncReport report = b.engine.pull();
  EXPECT_TRUE(report.ok()) << report.errors.front();
  EXPECT_TRUE(report.rebuilt);
  EXPECT_EQ(rebuilds, 1);
  // The step loads no files, so a1 to a3 are absent; a4 shows that the log was read on from batch
  // 4 in the same round.
  EXPECT_EQ(b.files(), (std::vector<std::string>{"a4"}));
}

// A record that does not open is treated as no record until the device writes it again.
TEST(SyncEngine, UnreadableRecordIsNeverTakenAsTruthAndTheNextWriteRepairsIt) {
  Library library;
  Device a(library, "devA");
  Device b(library, "devB");
  a.addFile("f1");
  ASSERT_EQ(a.engine.push().pushed, 1);
  Bytes record = library.store->get("devices/devA");
  library.store->put("devices/devA", Bytes(record.begin(), record.begin() + record.size() / 2));
  SyncReport waiting = b.engine.pull();
  // The batch opens and is signed, but with half a record there is no key to check it against. It
  // waits instead of being refused, so nothing is lost once the record is whole.
  EXPECT_EQ(waiting.errors, std::vector<std::string>{"pull: unverified batch"});
  EXPECT_TRUE(b.files().empty());
  auto unknown = db::deviceById(*b.index, "devA");
  EXPECT_TRUE(!unknown || !unknown->signKey());

  // Writes a complete record again, with the signing key as well as the name.
  a.engine.refreshDeviceRecord("Laptop");
  SyncReport repaired = b.engine.pull();
  EXPECT_TRUE(repaired.ok()) << repaired.errors.front();
  EXPECT_EQ(b.files(), std::vector<std::string>{"f1"});
  EXPECT_EQ(db::deviceById(*b.index, "devA")->name(), "Laptop");
  EXPECT_EQ(db::deviceById(*b.index, "devA")->platform(), "linux");
}

TEST(SyncEngine, RecordUnderAnotherKeyIsRefusedAndCounted) {
  Library library;
  Device a(library, "devA");
  Device b(library, "devB");
  a.addFile("f1");
  ASSERT_EQ(a.engine.push().pushed, 1);
  // This pull pins devA's key, which the record below is then measured against.
  ASSERT_EQ(b.engine.pull().applied, 1);
  // Someone else signs a record for devA with their own key.
  TestSignerKey intruder;
  // Consistent in itself: it is signed with the very key it names. It fails because that key is
  // not the pinned one.
  Json forged{{"v", 2},         {"name", "evil"},  {"platform", "linux"},
              {"createdMs", 1}, {"lastSeenMs", 2}, {"signKey", base64Encode(intruder.publicKey())}};
  library.store->put("devices/devA",
                     a.crypto.sealOpLog(signOpLine(forged, "devices/devA", intruder), "devices/devA"));
  b.engine.readDeviceRecord("devA");
  auto row = db::deviceById(*b.index, "devA");
  EXPECT_EQ(row->refusedRecords(), 1);
  // Neither the key nor the name is taken over, so a record under another key cannot change how
  // devA's batches are judged.
  EXPECT_EQ(row->signKey(), base64Encode(a.signing.signer()->publicKey()));
  EXPECT_NE(row->name(), "evil");
}

using testing::ForwardingStore;

// A store whose listing pages are scripted.
class ScriptedListing : public ForwardingStore {
 public:
  ScriptedListing() : ForwardingStore(empty_) {}
  // Handed out one by one, front first. Once they are used up, an empty page ends the listing.
  std::vector<storage::ListPage> pages;
  // The starting point of each request, to show where a listing went on.
  std::vector<std::optional<std::string>> asked;

  storage::ListPage list(const std::string&, const storage::ListOptions& options) override {
    asked.push_back(options.startAfter);
    if (pages.empty()) return {};
    auto page = pages.front();
    pages.erase(pages.begin());
    return page;
  }

 private:
  storage::MemoryObjectStore empty_;
};

// Gives the message of a store failure, or "listed" when there was none.
std::string listingFailure(const std::function<void()>& action) {
  try {
    action();
  } catch (const storage::StoreException& failure) {
    return failure.message();
  }
  return "listed";
}

TEST(PagedListing, TruncatedPagesEitherMoveOnOrFail) {
  auto page = [](std::vector<std::string> keys, bool truncated) {
    storage::ListPage result;
    for (auto& key : keys)
      result.objects.push_back(infoOf(key));
    result.truncated = truncated;
    return result;
  };
  ScriptedListing moving;
  moving.pages = {page({"ops/a/1", "ops/a/2"}, true), page({"ops/a/3"}, false)};
  EXPECT_EQ(listAllObjects(moving, "ops/").size(), 3u);
  // The second request starts after the last key of the first page.
  EXPECT_EQ(moving.asked, (std::vector<std::optional<std::string>>{std::nullopt, "ops/a/2"}));

  ScriptedListing backwards;
  // The listing starts after ops/a/4 and gets ops/a/5, then a page that lies behind it. Following
  // such pages could go on without end, so it fails.
  backwards.pages = {page({"ops/a/5"}, true), page({"ops/a/4"}, true)};
  EXPECT_EQ(listingFailure([&] { listAllObjects(backwards, "ops/", "ops/a/4"); }),
            "listing truncated without a way forward");

  ScriptedListing emptyTruncated;
  // An empty page gives no key to go on from and ends the listing; the page holding "never" is not
  // asked for.
  emptyTruncated.pages = {page({}, true), page({"never"}, false)};
  EXPECT_TRUE(listAllObjects(emptyTruncated, "ops/").empty());

  // Prefix pages carry their own marker for the next request, and the page is truncated exactly
  // when there is one.
  auto prefixes = [](std::vector<std::string> names, std::optional<std::string> next) {
    storage::ListPage result;
    result.commonPrefixes = std::move(names);
    result.truncated = next.has_value();
    result.nextStartAfter = std::move(next);
    return result;
  };
  ScriptedListing paged;
  paged.pages = {prefixes({"ops/a/"}, "m1"), prefixes({"ops/b/"}, std::nullopt)};
  EXPECT_EQ(listAllPrefixes(paged, "ops/"), (std::vector<std::string>{"ops/a/", "ops/b/"}));
  ScriptedListing stuck;
  // The same marker twice means no progress, so this fails instead of asking for the page for
  // ever.
  stuck.pages = {prefixes({"ops/a/"}, "m1"), prefixes({"ops/b/"}, "m1")};
  EXPECT_EQ(listingFailure([&] { listAllPrefixes(stuck, "ops/"); }),
            "listing truncated without a way forward");
  ScriptedListing noMarker;
  noMarker.pages = {prefixes({"ops/a/"}, std::nullopt), prefixes({"ops/b/"}, std::nullopt)};
  // Truncated but without a marker: the listing ends with what it has, as it does for an empty
  // page of keys.
  noMarker.pages[0].truncated = true;
  EXPECT_EQ(listAllPrefixes(noMarker, "ops/"), std::vector<std::string>{"ops/a/"});
}

TEST(PagedListing, OpKeysAndManifestCursors) {
  struct KeyCase {
    const char* key;
    std::optional<std::pair<std::string, int64_t>> parsed;
  };
  // A key is ops/, a device id that is not empty and has no slash, then exactly twelve digits.
  // Signs are turned down although a number parser would take them: with the sign, "-00000000001"
  // is twelve characters long too.
  for (const auto& c : std::vector<KeyCase>{
           {"ops/ab/000000000001", std::make_pair(std::string("ab"), int64_t{1})},
           {"ops/ab/999999999999", std::make_pair(std::string("ab"), int64_t{999'999'999'999})},
           {"ops/ab/00000000001", std::nullopt},
           {"ops/ab/0000000000a1", std::nullopt},
           {"ops//000000000001", std::nullopt},
           {"ops/ab/000000000001/x", std::nullopt},
           {"ops/a/b/000000000001", std::nullopt},
           {"op/ab/000000000001", std::nullopt},
           {"ops/ab/-00000000001", std::nullopt},
           {"ops/ab/+00000000001", std::nullopt},
       })
    EXPECT_EQ(parseOpKey(c.key), c.parsed) << c.key;

  auto manifest = parseJson(R"({"cursors":{"a":"ops/a/000000000007","b":"ops/c/000000000002","c":5,
      "d":"ops/d/12","e":"ops/e/000000000000"}})");
  // b names a key in another device's log, c is no string and d has too few digits; each is
  // dropped by itself while a and e stay. Zero is a valid number here.
  EXPECT_EQ(cursorsFromJson(*manifest), (std::map<std::string, int64_t>{{"a", 7}, {"e", 0}}));
  // Wrong shapes give no cursors rather than an exception.
  EXPECT_TRUE(cursorsFromJson(*parseJson(R"({"cursors":[1]})")).empty());
  EXPECT_TRUE(cursorsFromJson(*parseJson(R"({})")).empty());
  EXPECT_TRUE(cursorsFromJson(*parseJson(R"("x")")).empty());
}

// Two copies of one device's index push against the strict S3 stand-in at once: each batch key is won
// by exactly one of them, and every row ends in exactly one batch.
TEST(SyncEngine, RacingPushesOnTheS3StandInNeverOverwriteABatch) {
  testing::S3StandIn server;
  const auto& o = server.options();
  storage::S3Config config(*storage::parseUrl(server.endpoint()), o.region, o.bucket, o.accessKey,
                           o.secretKey, std::nullopt, true, true);
  storage::S3ObjectStore s3(config, storage::S3ObjectStore::Options{});
  Library library;
  library.store = &s3;
  // Same id and same secrets but an index of its own, so neither copy knows which numbers the
  // other has used.
  Device first(library, "devA");
  Device second(library, "devA");
  first.engine.publishSigningKey();
  second.engine.publishSigningKey();
  for (int round = 0; round < 4; ++round) {
    first.addFile("first" + std::to_string(round));
    second.addFile("second" + std::to_string(round));
    SyncReport reports[2];
    std::thread one([&] { reports[0] = first.engine.push(); });
    std::thread two([&] { reports[1] = second.engine.push(); });
    one.join();
    two.join();
    // Losing a number to the other copy is no error; the loser goes on to the next one within the
    // same push.
    EXPECT_TRUE(reports[0].ok()) << reports[0].errors.front();
    EXPECT_TRUE(reports[1].ok()) << reports[1].errors.front();
  }
  // The multiset has 8 entries and 8 distinct ones, for 2 copies times 4 rounds. A batch written
  // over would lower the first number, a row sent twice would raise it.
  std::multiset<std::string> files;
  auto keys = keysUnder(s3, "ops/devA/");
  EXPECT_EQ(keys.size(), 8u);
  for (const auto& key : keys)
    for (const auto& op : openBatch(library, first, key).ops)
      files.insert(op->payload().value("fileId", ""));
  EXPECT_EQ(files.size(), 8u);
  EXPECT_EQ(std::set<std::string>(files.begin(), files.end()).size(), 8u);
}

TEST(SyncEngine, PublishingTheSameKeyTwiceWritesTheRecordOnce) {
  Library library;
  Device a(library, "devA");
  a.index.exec("INSERT INTO devices (id, name, platform) VALUES ('devA', 'Desk', 'linux')");
  a.engine.publishSigningKey();
  int puts = library.memory.callCount("put");
  EXPECT_EQ(puts, 1);
  a.engine.publishSigningKey();
  // Nothing has changed since the first call, so the second one must not write.
  EXPECT_EQ(library.memory.callCount("put"), puts);
  auto row = db::deviceById(*a.index, "devA");
  EXPECT_EQ(row->signKey(), a.kv("publishedSignKey"));
  // No batch has been sent yet, so the signature counts from number 1 on. The name that was in the
  // row before is kept.
  EXPECT_EQ(row->signedFromSeq(), 1);
  EXPECT_EQ(row->createdMs(), library.now.load());
  EXPECT_EQ(row->name(), "Desk");
}

TEST(SyncEngine, FirstPinTakesTheRecordsNumbersAsIntegers) {
  Library library;
  Device b(library, "devB");
  TestSignerKey newcomer;
  Json record{{"v", 2},
              {"name", "Phone"},
              {"platform", "ios"},
              {"createdMs", 5.0},
              {"lastSeenMs", 9},
              {"signKey", base64Encode(newcomer.publicKey())},
              {"signedFromSeq", 12.0},
              {"signedSince", "01700000000000-0001-devZ"}};
  library.store->put("devices/devZ",
                     b.crypto.sealOpLog(signOpLine(record, "devices/devZ", newcomer), "devices/devZ"));
  // No key is pinned for devZ yet, so the key that the record names and is signed with becomes the
  // pin.
  b.engine.readDeviceRecord("devZ");
  auto row = db::deviceById(*b.index, "devZ");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->signedFromSeq(), 12);
  EXPECT_EQ(row->signedSince(), "01700000000000-0001-devZ");
  EXPECT_EQ(row->createdMs(), 5);
  EXPECT_EQ(row->name(), "Phone");
  EXPECT_EQ(row->refusedRecords(), 0);
  // An unsigned record vouches for nothing: refused and counted once per read.
  Json plain{{"name", "Phone"}, {"platform", "ios"}, {"createdMs", 5}, {"lastSeenMs", 10}};
  library.store->put("devices/devZ", b.crypto.sealOpLog(bytesOf(compactJson(plain)), "devices/devZ"));
  b.engine.readDeviceRecord("devZ");
  b.engine.readDeviceRecord("devZ");
  EXPECT_EQ(db::deviceById(*b.index, "devZ")->refusedRecords(), 2);
}

TEST(SyncEngine, DeviceWithoutSigningIsHeardByNobody) {
  Library library;
  Device a(library, "devA");
  Device b(library, "devB");
  SyncEngineParts parts = a.partsFor(library, {});
  // With no signing part the engine writes plain batches and publishes no key. It shares devA's
  // index, so it sends what devA's writer has queued.
  parts.signing = nullptr;
  SyncEngine unsignedEngine(std::move(parts));
  a.addFile("f1");
  ASSERT_EQ(unsignedEngine.push().pushed, 1);
  EXPECT_EQ(openBatch(library, a, "ops/devA/000000000001").v, 1);
  EXPECT_FALSE(a.kv("publishedSignKey"));
  SyncReport pulled = b.engine.pull();
  EXPECT_TRUE(pulled.ok());
  // An unsigned batch is refused at once, with no error and no waiting, because no later record
  // could vouch for it.
  EXPECT_EQ(pulled.refused, 1);
  EXPECT_TRUE(b.files().empty());
}

TEST(SyncEngine, RevokedDeviceKeepsItsChangesAndOthersStopAtItsLimit) {
  Library library;
  Device a(library, "devA");
  std::vector<std::pair<std::string, int64_t>> scanned;
  SyncEngineSteps steps;
  // Notes the call and does nothing else, so the test sees which log would be scanned and from
  // what limit.
  steps.scanRevokedLog = [&](SyncEngine&, const std::string& device, int64_t limit) {
    scanned.emplace_back(device, limit);
  };
  Device b(library, "devB", steps);
  for (const char* file : {"a1", "a2", "a3", "a4"}) {
    a.addFile(file);
    ASSERT_EQ(a.engine.push().pushed, 1);
  }
  // The revoker names the key it had pinned for devA; that is the key devA's trusted batches are checked
  // with.
  auto revocation = revocationOf("devA", "devC", 2);
  revocation.targetKey = base64Encode(a.signing.signer()->publicKey());
  revocation.targetSignedFrom = 1;
  db::recordRevocation(*b.index, revocation);
  SyncReport pulled = b.engine.pull();
  EXPECT_TRUE(pulled.ok()) << pulled.errors.front();
  // The limit of 2 is what the revoker had seen, so batches 1 and 2 count and 3 and 4 are left
  // alone.
  EXPECT_EQ(b.files(), (std::vector<std::string>{"a1", "a2"}));
  EXPECT_EQ(scanned, (std::vector<std::pair<std::string, int64_t>>{{"devA", 2}}));
  EXPECT_EQ(b.engine.removedWriters(), std::set<std::string>{"devA"});

  // On the revoked device itself nothing more goes out, and no error is reported.
  db::recordRevocation(*a.index, revocationOf("devA", "devC", 2));
  // The revocation was written straight to the index, while the engine may still remember that
  // there was none.
  a.engine.clearRevocationCache();
  a.addFile("a5");
  SyncReport pushed = a.engine.push();
  EXPECT_TRUE(pushed.ok());
  EXPECT_EQ(pushed.pushed, 0);
  // The change stays in the outbox, unsent but not lost.
  EXPECT_EQ(db::unsentOutboxCount(*a.index), 1);
}

TEST(SyncEngine, PushedRevocationIsRecordedWithItsBatch) {
  Library library;
  Device a(library, "devA");
  // Asked before the push as well, so an answer remembered from here would show up as stale below.
  EXPECT_FALSE(a.engine.revocationState().isRevoked("devC"));
  auto revoke = std::make_shared<DeviceRevoked>();
  revoke->deviceId = "devC";
  revoke->seenSeq = 4;
  a.writer.write(revoke);
  ASSERT_EQ(a.engine.push().pushed, 1);
  EXPECT_TRUE(a.engine.revocationState().isRevoked("devC"));
  auto rows = a.index->allRevocations();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].revokerId(), "devA");
  EXPECT_EQ(rows[0].batchSeq(), 1);
}

// Counts downloads and notes how many had started when each batch was applied.
class CountingStore : public ForwardingStore {
 public:
  using ForwardingStore::ForwardingStore;
  Bytes get(const std::string& key, std::optional<int64_t> start, std::optional<int64_t> end) override {
    // Counts the fetches of batches and leaves out device records. The counter is atomic because
    // downloads may run side by side.
    if (key.rfind("ops/", 0) == 0) ++batchGets;
    return ForwardingStore::get(key, start, end);
  }
  storage::ListPage list(const std::string& prefix, const storage::ListOptions& options) override {
    lists.push_back(prefix);
    return ForwardingStore::list(prefix, options);
  }
  std::atomic<int> batchGets{0};
  std::vector<std::string> lists;
};

// Notes, each time a batch is applied, how many downloads had been started by then.
class WatchingReplicator : public BatchReplicator {
 public:
  explicit WatchingReplicator(BatchReplicator& inner) : inner_(inner) {}
  int64_t applyBatch(const OpBatch& batch, const std::string& objectKey) override {
    // Noted before the batch is passed on, so the number shows how far the downloads were when
    // applying began.
    startedWhenApplied.push_back(started());
    return inner_.applyBatch(batch, objectKey);
  }
  int64_t openPending() override { return inner_.openPending(); }
  // Has to be set before the first batch is applied.
  std::function<int64_t()> started;
  std::vector<int64_t> startedWhenApplied;

 private:
  BatchReplicator& inner_;
};

TEST(SyncEngine, DownloadsRunAtMostEightAheadAndProgressFollowsTheRound) {
  Library library;
  Device a(library, "devA");
  for (int i = 0; i < 20; ++i) {
    a.addFile("f" + std::to_string(i));
    ASSERT_EQ(a.engine.push().pushed, 1);
  }
  CountingStore counting(library.memory);
  library.store = &counting;
  Device b(library, "devB");
  WatchingReplicator watching(b.replicator);
  SyncEngineParts parts = b.partsFor(library, {});
  // A second engine over devB's index, the same but for the watching replicator; b.engine itself
  // is not used here.
  parts.replicator = &watching;
  SyncEngine engine(std::move(parts));
  watching.started = [&] { return engine.tally().fetchedByDevice.of("devA"); };
  std::vector<SyncProgress> progress;
  engine.setOnProgress([&](const SyncProgress& p) { progress.push_back(p); });
  SyncReport report = engine.pull();
  EXPECT_TRUE(report.ok()) << report.errors.front();
  EXPECT_EQ(report.applied, 20);
  ASSERT_EQ(watching.startedWhenApplied.size(), 20u);
  // The first batch is applied when its 8 downloads are under way; the 9th starts only after that.
  for (size_t applied = 0; applied < 20; ++applied)
    EXPECT_EQ(watching.startedWhenApplied[applied], std::min<int64_t>(applied + 8, 20)) << applied;
  EXPECT_EQ(counting.batchGets.load(), 20);
  ASSERT_FALSE(progress.empty());
  const auto& last = progress.back();
  // The last report comes after the batches, in the phase that follows the pull.
  EXPECT_EQ(last.phase, SyncPhase::tidying);
  EXPECT_EQ(last.batchesApplied, 20);
  EXPECT_EQ(last.batchesFound, 20);
  EXPECT_EQ(last.devices, (std::vector<DeviceCatchUp>{{"devA", 20, 20}}));
}

// Stands in for the device listing: heads by their ETags, records by theirs.
SyncEngineSteps listingSteps(int& listings) {
  // The caller's counter is held by reference, so it has to outlive the engine that gets these
  // steps.
  SyncEngineSteps steps;
  steps.listDevices = [&listings](SyncEngine& engine, SyncReport&) -> std::optional<DeviceListing> {
    ++listings;
    DeviceListing listing;
    for (const auto& object : listAllObjects(engine.store(), "devices/")) {
      // Cuts off "devices/", 8 characters, and for heads another 6: devices/heads/devA becomes the
      // head of devA, devices/devA its record. Other nested keys are ignored, as is a head without
      // an ETag.
      std::string rest = object.key.substr(8);
      if (rest.rfind("heads/", 0) == 0 && object.etag)
        listing.heads[rest.substr(6)] = storage::normalizeEtag(*object.etag);
      else if (rest.find('/') == std::string::npos) {
        listing.records.insert(rest);
        listing.recordEtags[rest] = storage::normalizeEtag(object.etag.value_or(""));
      }
    }
    return listing;
  };
  return steps;
}

TEST(SyncEngine, UnchangedHeadsCostNoListingUntilTheFullListingIsDue) {
  Library library;
  Device a(library, "devA");
  a.addFile("f1");
  ASSERT_EQ(a.engine.push().pushed, 1);
  CountingStore counting(library.memory);
  library.store = &counting;
  int listings = 0;
  Device b(library, "devB", listingSteps(listings));
  b.addFile("b1");
  ASSERT_TRUE(b.engine.pull().ok());
  ASSERT_EQ(b.files(), (std::vector<std::string>{"b1", "f1"}));
  ASSERT_EQ(b.engine.push().pushed, 1);

  // Returns the listings below ops/ since the last call and forgets them, so the call further down
  // that drops its result just starts a new count.
  auto opListings = [&] {
    std::vector<std::string> ops;
    for (const auto& prefix : counting.lists)
      if (prefix.rfind("ops/", 0) == 0) ops.push_back(prefix);
    counting.lists.clear();
    return ops;
  };
  opListings();
  library.now += 60'000;
  SyncReport quiet = b.engine.pull();
  EXPECT_TRUE(quiet.ok()) << quiet.errors.front();
  EXPECT_TRUE(opListings().empty());

  // A new head is pulled at once; the rest waits for the full listing.
  a.addFile("f2");
  ASSERT_EQ(a.engine.push().pushed, 1);
  library.now += 60'000;
  EXPECT_EQ(b.engine.pull().applied, 1);
  // devB's own log and the root stay unlisted; the head named devA, and that one log is listed.
  EXPECT_EQ(opListings(), std::vector<std::string>{"ops/devA/"});
  // Nine more minutes, which makes eleven since the first pull. By then the full listing is due
  // again, and it looks at each log although no head has changed.
  library.now += 540'000;
  EXPECT_TRUE(b.engine.pull().ok());
  EXPECT_EQ(opListings(), (std::vector<std::string>{"ops/", "ops/devB/", "ops/devA/"}));
  // One for each of the four pulls: the device listing is what tells that the heads are the same,
  // so it is not spared.
  EXPECT_EQ(listings, 4);
}

TEST(SyncEngine, MaintenanceTailRunsOnlyAfterAQuietRound) {
  Library library;
  int snapshots = 0, janitors = 0, sweeps = 0;
  SyncEngineSteps steps;
  steps.maybeWriteSnapshot = [&](SyncEngine&) {
    ++snapshots;
    return true;
  };
  steps.runJanitor = [&](SyncEngine&) -> int64_t {
    ++janitors;
    return 7;
  };
  steps.sweepMultipart = [&](SyncEngine&) { ++sweeps; };
  Device a(library, "devA");
  Device b(library, "devB", steps);
  SyncReport quiet = b.engine.pull();
  EXPECT_TRUE(quiet.ok());
  EXPECT_TRUE(quiet.snapshot);
  EXPECT_EQ(quiet.collected, 7);
  EXPECT_EQ((std::vector<int>{snapshots, janitors, sweeps}), (std::vector<int>{1, 1, 1}));

  a.addFile("f1");
  a.engine.push();
  // An unreadable newest batch makes the round end with an error, and the counts below must then
  // stay as they were.
  library.store->put(opBatchKey("devA", 1), bytesOf("broken"));
  SyncReport troubled = b.engine.pull();
  EXPECT_FALSE(troubled.ok());
  EXPECT_FALSE(troubled.snapshot);
  EXPECT_EQ((std::vector<int>{snapshots, janitors, sweeps}), (std::vector<int>{1, 1, 1}));

  // Changes the local steps alone; devB's engine got its own copy when it was built. If the
  // headless engine ran the janitor, this exception would show.
  steps.runJanitor = [](SyncEngine&) -> int64_t { throw storage::StoreUnavailable("busy", 503); };
  SyncEngineParts parts = b.partsFor(library, steps);
  parts.headless = true;
  SyncEngine headless(std::move(parts));
  // Takes away the broken batch, so that headless is the one reason left for skipping the
  // maintenance.
  library.store->deleteObject(opBatchKey("devA", 1));
  EXPECT_TRUE(headless.pull().ok());
  EXPECT_EQ(snapshots, 1);
}

// A fresh index loads a snapshot before any log is read; a load left under way ends the round there.
TEST(SyncEngine, FreshIndexBootstrapsFirstAndAnInterruptedLoadStopsTheRound) {
  struct Case {
    const char* name;
    // Empty for the case that succeeds, hence the check before it is called.
    std::function<void()> failure;
    bool leavesLoadPending;
    std::vector<std::string> errors;
  };
  // A store failure in mid-load leaves a half-filled index, so the round must end there and the
  // logs wait. A snapshot that is malformed or does not open leaves nothing behind: the error is
  // reported and the logs are read from their beginning.
  std::vector<Case> cases{
      {"loads", nullptr, false, {}},
      {"store failure mid-load",
       [] { throw storage::StoreUnavailable("busy", 503); },
       true,
       {"snapshot bootstrap: StoreUnavailable (503)"}},
      {"malformed",
       [] { throw storage::FormatError("manifest"); },
       false,
       {"snapshot bootstrap: malformed snapshot"}},
      {"does not open",
       [] { throw crypto::CryptoFailure("open failed"); },
       false,
       {"snapshot bootstrap: undecryptable snapshot"}},
  };
  for (const auto& c : cases) {
    Library library;
    Device a(library, "devA");
    a.addFile("f1");
    ASSERT_EQ(a.engine.push().pushed, 1);
    int bootstraps = 0;
    SyncEngineSteps steps;
    steps.bootstrapFromSnapshot = [&](SyncEngine& engine) {
      ++bootstraps;
      // The key that marks a load as under way, set before the failure just as an interrupted load
      // would leave it.
      if (c.leavesLoadPending) engine.db().putKv("snapshotLoadKey", "snapshots/x/manifest");
      if (c.failure) c.failure();
    };
    Device b(library, "devB", steps);
    SyncReport report = b.engine.pull();
    EXPECT_EQ(bootstraps, 1) << c.name;
    EXPECT_EQ(report.errors, c.errors) << c.name;
    // Where the round goes on, f1 comes from devA's log, as the step itself loads nothing.
    EXPECT_EQ(b.files(), c.leavesLoadPending ? std::vector<std::string>{} : std::vector<std::string>{"f1"})
        << c.name;
    EXPECT_EQ(b.kv("devicesBaseline").has_value(), !c.leavesLoadPending) << c.name;
    // The index holds data now: later rounds do not bootstrap again unless a load is pending.
    b.engine.pull();
    // The pending key makes the second pull try the load again; in the other cases the index is no
    // longer fresh.
    EXPECT_EQ(bootstraps, c.leavesLoadPending ? 2 : 1) << c.name;
  }
}

// A store that fails at random: refused calls, and writes that land but whose answer is lost.
class FlakyStore : public ForwardingStore {
 public:
  FlakyStore(storage::ObjectStore& inner, uint32_t seed) : ForwardingStore(inner), random_(seed) {}
  std::atomic<bool> failing{true};

  Bytes get(const std::string& key, std::optional<int64_t> start, std::optional<int64_t> end) override {
    maybeFail();
    return ForwardingStore::get(key, start, end);
  }
  storage::ObjectInfo put(const std::string& key, ByteView bytes,
                          const storage::PutOptions& options) override {
    // Fails before the write, which leaves the store as it was. The check after the write fails
    // with the object already in place, so the caller cannot tell from the error whether its batch
    // landed.
    maybeFail();
    auto info = ForwardingStore::put(key, bytes, options);
    maybeFail();
    return info;
  }
  storage::ListPage list(const std::string& prefix, const storage::ListOptions& options) override {
    maybeFail();
    return ForwardingStore::list(prefix, options);
  }

 private:
  void maybeFail() {
    // The generator is not made for use by several threads, and downloads may call in side by
    // side. About one check in ten throws while failing is set.
    std::lock_guard lock(mutex_);
    if (failing && random_() % 10 == 0) throw storage::StoreUnavailable("flaky", 503);
  }
  std::mutex mutex_;
  std::mt19937 random_;
};

// Seeded interleavings of adds, trashes and restores on three devices with rounds in random order, over a
// store that fails at random: once the faults stop and every device has pushed and pulled, all indexes hold
// the same files in the same trash state and nothing written anywhere is missing.
TEST(SyncEngine, RandomRoundsOverAFlakyStoreConverge) {
  for (uint32_t seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Library library;
    FlakyStore flaky(library.memory, seed);
    library.store = &flaky;
    std::vector<std::unique_ptr<Device>> devices;
    for (const char* id : {"devA", "devB", "devC"})
      devices.push_back(std::make_unique<Device>(library, id));
    std::mt19937 random(seed);
    std::set<std::string> written;
    for (int step = 0; step < 60; ++step) {
      // Moves on by 1 to 5 ms, so stamps of later steps are mostly later, and devices still come
      // close to each other.
      library.now += 1 + random() % 5;
      Device& device = *devices[random() % devices.size()];
      auto known = device.files();
      switch (random() % 5) {
        case 0: {
          // Device and step make the name unique, so written can be compared with what the devices
          // hold in the end.
          std::string file = device.id + "-" + std::to_string(step);
          device.addFile(file);
          written.insert(file);
          break;
        }
        case 1:
        case 2:
          if (!known.empty()) {
            std::string file = known[random() % known.size()];
            // Cuts off "(trashed)", which files() adds to the name.
            file = file.substr(0, file.find('('));
            if (random() % 2)
              device.writer.trashFile(file);
            else
              device.writer.restoreFile(file);
          }
          break;
        case 3:
          // The report is not looked at here or for the pull below, since errors are expected
          // while the store is failing.
          device.engine.push();
          break;
        default:
          device.engine.pull();
      }
    }
    flaky.failing = false;
    // Two rounds are needed: in the first, devA pulls before devB and devC have pushed. By the
    // second, each device has pushed what it held, so each pull finds the rest.
    for (int round = 0; round < 2; ++round)
      for (auto& device : devices) {
        SyncReport pushed = device->engine.push();
        EXPECT_TRUE(pushed.ok()) << device->id << ": " << pushed.errors.front();
        SyncReport pulled = device->engine.pull();
        EXPECT_TRUE(pulled.ok()) << device->id << ": " << pulled.errors.front();
      }
    auto reference = devices[0]->files();
    for (auto& device : devices)
      EXPECT_EQ(device->files(), reference) << device->id;
    // Trashed files count as held too, so this compares the files that were added, whatever state
    // they are in.
    std::set<std::string> held;
    for (const auto& file : reference)
      held.insert(file.substr(0, file.find('(')));
    EXPECT_EQ(held, written);
  }
}

}  // namespace
}  // namespace ombrel::sync
