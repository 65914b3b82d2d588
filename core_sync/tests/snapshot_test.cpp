/*
 * Writes snapshots of one index into an in-memory store, spoils, hides or re-signs the stored
 * objects, and checks what a reader loads from them into another index. Data goes from a seeded
 * source index through the writer to sealed chunks, then a manifest, and back through the reader,
 * which records its progress in the target's key-value rows. Tests therefore make a new reader for
 * a retry: what one load leaves in the index is what the next resumes from. Faults are injected
 * through a wrapper around the store, while helpers that inspect or replace objects go to the
 * store beneath it. The later tests take smaller pieces directly: row decoding, placement counts,
 * query plans, the rule for when a snapshot is due, and pruning.
 */
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "core_storage/src/common/store_errors.h"
#include "core_sync/src/db/placement_counts.h"
#include "core_sync/src/sync_engine/snapshot_policy.h"
#include "core_sync/tests/replicator_fixtures.h"
#include "core_sync/tests/snapshot_fixtures.h"
#include "core_sync/tests/test_bytes.h"

namespace ombrel::sync {
namespace {

using db::DbValue;
using db::fixtures::TestIndex;
using fakes::kStartMs;
using fakes::stampAt;

// Holds all that one writer and one reader need, with members declared in dependency order: the
// store wraps memory, crypto takes keys, and memory and the HLC read the clock, so moving a member
// above what it uses would hand over an object not yet built. It is kept apart from the test
// fixture so that table-driven tests can build a new one for each case.
struct SnapshotRig {
  // Stands 1,000,000 ms after kStartMs, while the newest stamp below is at 500 ms after it. Stamps
  // of seeded libraries thus lie in the past, and a test that wants a future stamp has to build it
  // from clock.nowMs().
  testing::FakeClock clock{kStartMs + 1'000'000};
  storage::MemoryObjectStore memory{storage::MemoryObjectStore::Options{.clock = &clock}};
  fakes::FaultyStore store{memory};
  crypto::LibraryKeys keys{"lib", crypto::GuardedKey::random(), crypto::GuardedKey::random(), Bytes(32, 1),
                           crypto::GuardedKey::random()};
  crypto::SodiumSyncCrypto crypto{keys};
  TestIndex source;
  TestIndex target;
  fakes::TestApplier applier;
  HlcClock hlc{"dst", [this] { return clock.nowMs(); }};
  std::string newest = stampAt(kStartMs + 500);
  // Every writer of these tests signs with this key, and readers know it for every device.
  std::shared_ptr<fakes::TestSigner> signer = std::make_shared<fakes::TestSigner>();

  // The context points into the rig and into the given index, so a writer or reader made from it
  // must not outlive either. It carries the fault-injecting store, not the memory beneath it,
  // which is why hooks and read counts see what a reader does.
  SnapshotContext contextOf(TestIndex& index, const std::string& device) {
    return SnapshotContext{*index, store, crypto, device, [this] { return clock.nowMs(); }};
  }
  // Writes with pruning off, so a test can store an older and a newer snapshot side by side.
  // keyHlc changes the stamp in the object key while the manifest goes on naming what the index
  // had applied; without it the key takes the index's newest stamp.
  SnapshotWriteResult write(TestIndex& index, const std::string& device,
                            std::optional<Hlc> keyHlc = std::nullopt,
                            std::shared_ptr<const DeviceSigner> signer = nullptr) {
    SnapshotWriter::Hooks hooks;
    // The parameter hides the member of the same name, hence this->signer for the fallback.
    std::shared_ptr<const DeviceSigner> by = signer ? signer : this->signer;
    hooks.prepareSigner = [by] { return by; };
    SnapshotWriter writer(contextOf(index, device), hooks);
    SnapshotWriteOptions options;
    options.keyHlc = keyHlc;
    options.prune = false;
    // The result is dereferenced unchecked, so the index must have an applied stamp: a writer
    // gives nullopt for an index without one. Seed the library, or set newestAppliedHlc, before
    // calling this.
    return *writer.write(options);
  }
  // Gives the writer itself, for tests that pass their own options, call it more than once or
  // expect it to write nothing. Unlike write above, it leaves the pruning option to the caller.
  SnapshotWriter writerOf(TestIndex& index, const std::string& device) {
    SnapshotWriter::Hooks hooks;
    hooks.prepareSigner = [by = signer] { return by; };
    return SnapshotWriter(contextOf(index, device), hooks);
  }
  SnapshotReader reader(SnapshotTrust trust = {}) { return readerInto(target, applier, std::move(trust)); }
  // Fills in the pin lookup just when the caller gave none, so a test of trust can pass its own
  // and the others get a reader that knows the rig's key for whatever device is asked about. The
  // reading device is "dst", which decides whose cursor and outbox count as its own.
  SnapshotReader readerInto(TestIndex& index, fakes::TestApplier& into, SnapshotTrust trust = {}) {
    if (!trust.pinOf)
      trust.pinOf = [key = signer->publicKey()](const std::string&) {
        return std::optional<SnapshotPin>(SnapshotPin{key, 1, std::nullopt});
      };
    return SnapshotReader(contextOf(index, "dst"), std::move(trust), into, hlc);
  }
  // Signed when the text can carry a signature (it ends in "}"), as a writer would have stored it.
  void putSealed(const std::string& key, const std::string& text) {
    // The signature covers the object key together with the body, and the sealing takes the key
    // too, so a text put under one key does not stand for an object under another. The test for
    // "}" looks at the last character alone: "{not json}" gets signed, and so reaches the parser
    // as a verified text, while "[1,2]" is stored unsigned.
    Bytes body = bytesOf(text);
    if (!text.empty() && text.back() == '}')
      body = appendSignature(body, signer->sign(signedMessage(key, body)));
    memory.put(key, crypto.sealOpLog(body, key));
  }
  // The stored object again without its signature.
  void dropSignature(const std::string& key) {
    // Seals the body again under the same key once the signature is off, so the object still opens
    // and the missing signature is the one thing a reader can object to.
    auto detached = detachSignature(crypto.openOpLog(memory.get(key), key));
    ASSERT_TRUE(detached);
    memory.put(key, crypto.sealOpLog(detached->body, key));
  }
  // Reads from memory and not through the wrapper, so looking at a chunk here neither sets off a
  // beforeGet hook nor adds to store.gets, which some tests compare exactly.
  Json openJson(const std::string& key) {
    Bytes opened = crypto.openOpLog(memory.get(key), key);
    return *parseJson(std::string(opened.begin(), opened.end()));
  }
  std::optional<std::string> kv(TestIndex& index, const std::string& key) { return db::getKv(*index, key); }
  // The source's counts, kept row by row by its triggers, less the copy row no snapshot carries (its stamp
  // does not parse).
  std::string sourceCountsAsCarried() {
    // The row is deleted from the source itself, and its trigger takes it out of the kept counts
    // before they are read. The source is changed for the rest of the test, so anything that needs
    // it as seeded has to run earlier.
    source.exec("DELETE FROM file_stores WHERE hlc = 'not a stamp'");
    return fixtures::keptPlacementCounts(*source);
  }
  // Tells whether the triggers that keep the placement counts are off. A load must leave them on
  // wherever it stops, or later writes to the index would go uncounted.
  bool countsPaused(TestIndex& index) {
    bool paused = false;
    index->call([&](db::DbContext& context) { paused = db::placementCountsPaused(context); });
    return paused;
  }
  int64_t count(TestIndex& index, const std::string& table) {
    int64_t n = 0;
    index->call([&](db::DbContext& context) {
      n = std::get<int64_t>(context.select("SELECT COUNT(*) FROM " + table).front().at(0));
    });
    return n;
  }
  // Looks a snapshot up by its exact manifest key through the same listing the reader's choice
  // rests on, and throws when it is absent, so a mistyped key fails the test at once and is not
  // taken for a refused snapshot.
  SnapshotRef refOf(const std::string& key) {
    for (const auto& group : listSnapshots(store))
      for (const auto& ref : group)
        if (ref.key == key) return ref;
    throw std::runtime_error("no such snapshot " + key);
  }
};

// Joins the rig to the test framework, so test bodies use its members by their bare names and get
// a new source, target and store for each test.
struct SnapshotTest : ::testing::Test, SnapshotRig {};

// The whole round trip: the target must equal the source row for row, and the bookkeeping on both
// sides must have moved.
TEST_F(SnapshotTest, WritesOneIndexAndLoadsItIntoAnEmptyOne) {
  fakes::seedLibrary(source, 12000, newest);
  // Values other than zero, so that the "0" expected after the write shows the counters were reset
  // and not just unset.
  source->putKv("opsSinceSnapshot", "30");
  source->putKv("ownOpsSinceSnapshot", "4");
  auto written = write(source, "src");

  EXPECT_EQ(written.key, "snapshots/" + newest + "~src/manifest");
  // At 5000 rows to a chunk, 12000 files alone need 12000 / 5000 = 2.4, so three chunks, and the
  // rows of the other families fit in the space left in the third.
  EXPECT_EQ(written.chunks, 3);
  EXPECT_EQ(written.files, db::liveFileCount(*source));
  EXPECT_EQ(kv(source, "lastSnapshotKey"), written.key);
  EXPECT_EQ(kv(source, "lastSnapshotMs"), std::to_string(clock.nowMs()));
  EXPECT_EQ(kv(source, "opsSinceSnapshot"), "0");
  EXPECT_EQ(kv(source, "ownOpsSinceSnapshot"), "0");

  Json manifest = openJson(written.key);
  std::vector<std::string> members;
  for (const auto& [name, value] : manifest.items())
    members.push_back(name);
  // Comparing vectors fixes the order of the members as well as their names. The signature comes
  // last, as it is appended to a finished body and taken off again to verify it.
  EXPECT_EQ(members, (std::vector<std::string>{"v", "createdMs", "deviceId", "newestHlc", "cursors", "chunks",
                                               "fileCount", "sig"}));
  EXPECT_EQ(manifest["cursors"]["src"], "ops/src/000000000009");
  // The first chunk opens with the version and then the collections.
  Json first = openJson(snapshotChunkKey(written.key, 0));
  EXPECT_EQ(first.begin().key(), "v");
  EXPECT_EQ(std::next(first.begin()).key(), "collections");
  Json last = openJson(snapshotChunkKey(written.key, 2));
  // The end of the files and every op-carried family share the last chunk.
  EXPECT_EQ(last["unknownOps"].size(), 9u);
  EXPECT_EQ(last["unknownOps"][0]["t"], "futureKind");

  target->putKv("lastOwnSeq", "2");
  reader().bootstrapFromSnapshot();
  EXPECT_EQ(fakes::canonicalDump(target), fakes::canonicalDump(source));
  EXPECT_EQ(fixtures::keptPlacementCounts(*target), sourceCountsAsCarried());
  EXPECT_EQ(kv(target, "lastSnapshotKey"), written.key);
  EXPECT_EQ(kv(target, "newestAppliedHlc"), newest);
  EXPECT_EQ(kv(target, "newestRemoteHlc"), newest);
  EXPECT_EQ(kv(target, "snapshotLoadKey"), std::nullopt);
  // The load moves this device's clock up to the newest stamp it took in, so a stamp made here
  // afterwards sorts after the loaded state and not among it.
  EXPECT_EQ(hlc.last(), Hlc::parse(newest));
  // One call more than the three chunks: files are opened as the chunks go in, not in one pass
  // over the finished index.
  EXPECT_EQ(applier.openPendingCalls, 4);
  EXPECT_FALSE(isFreshIndex(*target));
}

// Checks the chunk size at its edges: no file gives no chunk and a manifest alone, 5000 files fill
// exactly one chunk, and 5001 leave a single row for a second.
TEST_F(SnapshotTest, ChunksHoldFiveThousandRowsAndTheRestGoesLast) {
  struct Case {
    int files;
    int64_t chunks;
    size_t lastRows;
  };
  for (const auto& c : {Case{0, 0, 0}, Case{5000, 1, 5000}, Case{5001, 2, 1}}) {
    SCOPED_TRACE(c.files);
    TestIndex index;
    // The recursion begins with the row 0 whatever the limit is, so "? > 0" is what keeps the case
    // of no files empty. For 5000 it yields 0 to 4999, and the zero-padded ids sort as text in the
    // same order as their numbers.
    index.exec(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?) INSERT INTO files "
        "(id, "
        "created_hlc) SELECT printf('f%06d', i), 'c' FROM n WHERE ? > 0",
        {DbValue(int64_t{c.files}), DbValue(int64_t{c.files})});
    // A writer needs an applied stamp to write at all. Adding the number of files makes the stamp,
    // and with it the object key, differ from case to case, since the three cases write into the
    // same store.
    index->putKv("newestAppliedHlc", stampAt(kStartMs + c.files));
    std::vector<int64_t> stored;
    std::optional<int64_t> beforeManifest;
    SnapshotWriteOptions options;
    options.onChunk = [&](int64_t written) { stored.push_back(written); };
    // Runs after the last chunk is stored and before the manifest is. That order makes the
    // manifest the mark of a finished write: a reader that finds one can expect the chunks it
    // counts, and a write cut earlier leaves chunks that no manifest names.
    options.beforeManifest = [&](int64_t files) {
      EXPECT_EQ(stored.size(), static_cast<size_t>(c.chunks));
      beforeManifest = files;
    };
    auto written = *writerOf(index, "src").write(options);
    EXPECT_EQ(beforeManifest, c.files);
    EXPECT_EQ(static_cast<int64_t>(stored.size()), c.chunks);
    EXPECT_EQ(written.chunks, c.chunks);
    EXPECT_EQ(openJson(written.key)["chunks"], c.chunks);
    if (c.chunks > 0) {
      EXPECT_EQ(openJson(snapshotChunkKey(written.key, c.chunks - 1))["files"].size(), c.lastRows);
    }
  }
}

// A reader opens a file's metadata with its membership's key: each chunk's files come with their
// memberships, in that chunk or one before, and files start in the first chunk however many memberships
// the library has.
TEST_F(SnapshotTest, FilesTravelWithTheirMembershipsFromTheFirstChunkOn) {
  // Giving each file a membership in col2 doubles the rows: 12000 files and 12000 memberships are
  // 24000 rows, or 4.8 chunks of 5000, so five. OR IGNORE passes over files the seed already put
  // in that collection.
  fakes::seedLibrary(source, 12000, newest);
  source.exec(
      "INSERT OR IGNORE INTO file_collections (file_id, collection_id, file_key_wrapped_json, hlc, removed) "
      "SELECT id, 'col2', '{}', 'm', 0 FROM files");
  auto written = write(source, "src");
  ASSERT_EQ(written.chunks, 5);
  // Grows over the chunks and is not reset between them. Inside a chunk the memberships are added
  // before the files are checked, so a file may rely on a membership of its own chunk or an
  // earlier one, but not on one that comes later.
  std::set<std::string> membersSoFar;
  int64_t files = 0;
  for (int64_t chunk = 0; chunk < written.chunks; ++chunk) {
    SCOPED_TRACE(chunk);
    Json map = openJson(snapshotChunkKey(written.key, chunk));
    for (const auto& member : map["memberships"])
      if (member["collectionId"] == "col2") membersSoFar.insert(member["fileId"].get<std::string>());
    // Guards against packing all memberships ahead of the files, which would also pass the check
    // below but leave a reader without a file to show until the third chunk.
    if (chunk == 0) EXPECT_GT(map["files"].size(), 1000u);
    for (const auto& file : map["files"]) {
      ++files;
      EXPECT_TRUE(membersSoFar.count(file["id"].get<std::string>())) << file["id"];
    }
  }
  EXPECT_EQ(files, 12000);
  EXPECT_EQ(membersSoFar.size(), 12000u);
  reader().bootstrapFromSnapshot();
  EXPECT_EQ(fakes::canonicalDump(target), fakes::canonicalDump(source));
}

// Two different answers: an index with no applied stamp has nothing to snapshot and gives nullopt,
// while a stamp that does not parse is an error. Neither may leave an object behind, not even a
// chunk.
TEST_F(SnapshotTest, WritesNothingBeforeAnyOperationWasApplied) {
  SnapshotWriter writer = writerOf(source, "src");
  EXPECT_EQ(writer.write(), std::nullopt);
  source->putKv("newestAppliedHlc", "garbage");
  EXPECT_THROW(writer.write(), storage::FormatError);
  EXPECT_TRUE(memory.list("snapshots/").objects.empty());
}

// The store fails once, at the second chunk. What the first chunk wrote must stay committed, and a
// second reader must go on from there with nothing but the index to tell it where.
TEST_F(SnapshotTest, AnInterruptedLoadResumesAtTheNextChunk) {
  fakes::seedLibrary(source, 11000, newest);
  auto written = write(source, "src");
  ASSERT_EQ(written.chunks, 3);
  std::string second = snapshotChunkKey(written.key, 1);
  bool failed = false;
  // The flag makes the failure happen once, so the same hook can stay in place for the second load
  // and let it through.
  store.beforeGet = [&](const std::string& key) {
    if (key == second && !failed) {
      failed = true;
      throw storage::StoreUnavailable("busy", 503);
    }
  };
  EXPECT_THROW(reader().bootstrapFromSnapshot(), storage::StoreUnavailable);
  EXPECT_TRUE(reader().snapshotLoadPending());
  // Names the next chunk to read, counted from 0: chunk 0 is in and chunk 1 is not.
  EXPECT_EQ(kv(target, "snapshotLoadNext"), "1");
  // Chunk 0 is full with 5000 rows, of which four belong to families other than files, so 4996
  // files are in.
  EXPECT_EQ(count(target, "files"), 5000 - 2 - 2);
  // The placement counts are kept chunk by chunk: where the load stopped, they count what is in.
  EXPECT_FALSE(countsPaused(target));
  // Taken before the difference is computed and compared again after it. That shows the kept
  // counts were already right when the load stopped, and were not put right by the check itself.
  const std::string keptAtTheCut = fixtures::keptPlacementCounts(*target);
  EXPECT_NE(keptAtTheCut, "");
  EXPECT_EQ(fixtures::placementCountsDifference(*target), "");
  EXPECT_EQ(fixtures::keptPlacementCounts(*target), keptAtTheCut);

  reader().bootstrapFromSnapshot();
  // One read over both loads together: the resumed load did not fetch chunk 0 again.
  EXPECT_EQ(store.gets[snapshotChunkKey(written.key, 0)], 1);
  EXPECT_EQ(fakes::canonicalDump(target), fakes::canonicalDump(source));
  EXPECT_FALSE(reader().snapshotLoadPending());
  // Kept through the rest, they equal the source's, which its triggers kept row by row.
  EXPECT_FALSE(countsPaused(target));
  EXPECT_EQ(fixtures::keptPlacementCounts(*target), sourceCountsAsCarried());
}

// A load cut by a store failure keeps every chunk before the one it could not read, resumes at that chunk
// and reads none of those before it again.
TEST_F(SnapshotTest, ALoadCutAtAnyChunkKeepsTheChunksBeforeItAndResumesThere) {
  fakes::seedLibrary(source, 11000, newest);
  auto written = write(source, "src");
  ASSERT_EQ(written.chunks, 3);
  // The files rows of the chunks before each one.
  std::vector<int64_t> filesBefore{0};
  // Running sums: filesBefore[k] is the number of files in chunks 0 to k-1, so filesBefore[1] is
  // the file count of chunk 0 alone. That is exactly what the index must hold when the read of
  // chunk k fails.
  for (int64_t chunk = 0; chunk < written.chunks; ++chunk)
    filesBefore.push_back(
        filesBefore.back() +
        static_cast<int64_t>(openJson(snapshotChunkKey(written.key, chunk))["files"].size()));
  // Dumped once ahead of the loop, as the source does not change and a dump walks the whole
  // library.
  const auto expected = fakes::canonicalDump(source);
  // Starts at 1, since a cut at chunk 0 would leave no chunk to keep. With three chunks the cuts
  // are at 1 and 2.
  for (int64_t cut = 1; cut < written.chunks; ++cut) {
    SCOPED_TRACE(cut);
    TestIndex into;
    fakes::TestApplier applied;
    bool failed = false;
    // The hook refers to locals of this pass, so each pass must set its own before it loads
    // anything.
    store.beforeGet = [&](const std::string& key) {
      if (key == snapshotChunkKey(written.key, cut) && !failed) {
        failed = true;
        throw storage::StoreUnavailable("busy", 503);
      }
    };
    EXPECT_THROW(readerInto(into, applied).bootstrapFromSnapshot(), storage::StoreUnavailable);
    EXPECT_EQ(kv(into, "snapshotLoadNext"), std::to_string(cut));
    EXPECT_EQ(count(into, "files"), filesBefore[cut]);
    EXPECT_EQ(fixtures::placementCountsDifference(*into), "");

    // Clears the reads of the cut load, so the counts below are those of the resumed one. For a
    // cut at 2 that means none for chunks 0 and 1, and one for chunk 2.
    store.gets.clear();
    readerInto(into, applied).bootstrapFromSnapshot();
    EXPECT_EQ(fakes::canonicalDump(into), expected);
    for (int64_t chunk = 0; chunk < written.chunks; ++chunk)
      EXPECT_EQ(store.gets[snapshotChunkKey(written.key, chunk)], chunk < cut ? 0 : 1) << chunk;
  }
}

// The load's progress runs forward over every part while each part's files are opened, and ends at the last
// part with every file counted once.
TEST_F(SnapshotTest, ALoadsProgressRunsForwardOverEveryPartAsItsFilesOpen) {
  // Uses an applier that reports its work in steps, since the reader can only show progress inside
  // a part when the opening of that part's files tells it how far it is.
  fakes::seedLibrary(source, 11000, newest);
  auto written = write(source, "src");
  ASSERT_EQ(written.chunks, 3);
  // Opens the files rows written since it last ran, reporting half of them and then all.
  struct OpeningApplier : fakes::TestApplier {
    explicit OpeningApplier(TestIndex& index) : index(index) {}
    // Takes the files rows added since the last call as this call's work and reports a running
    // total within the call, not increments. If 4996 rows are there after none, it reports 2498
    // and then 4996; a call that finds nothing new reports 0 twice, which must not move the
    // progress backwards.
    void openPending(const std::function<void(int64_t)>& onOpened) override {
      TestApplier::openPending({});
      int64_t rows = 0;
      index->call([&](db::DbContext& context) {
        rows = std::get<int64_t>(context.select("SELECT COUNT(*) FROM files").front().at(0));
      });
      const int64_t fresh = rows - opened;
      opened = rows;
      // The callback may be empty, and calling an empty std::function throws.
      if (onOpened)
        for (int64_t step : {fresh / 2, fresh})
          onOpened(step);
    }
    TestIndex& index;
    int64_t opened = 0;
  } opening(target);
  std::vector<SnapshotLoadProgress> seen;
  SnapshotTrust trust;
  trust.pinOf = [key = signer->publicKey()](const std::string&) {
    return std::optional<SnapshotPin>(SnapshotPin{key, 1, std::nullopt});
  };
  // Built by hand because readerInto has no parameter for a progress callback. That is also why
  // the pin lookup is set above and not filled in by the helper.
  SnapshotReader(contextOf(target, "dst"), std::move(trust), opening, hlc,
                 [&](const SnapshotLoadProgress& progress) { seen.push_back(progress); })
      .bootstrapFromSnapshot();
  ASSERT_FALSE(seen.empty());
  double before = 0;
  for (const auto& progress : seen) {
    EXPECT_EQ(progress.snapshotParts, 3);
    EXPECT_GE(progress.partFraction, 0);
    EXPECT_LE(progress.partFraction, 1);
    // Turns a part and its fraction into one position on a line from 0 to 3, for instance part 1
    // at 0.5 into 1.5. Equal positions may follow each other, smaller ones may not.
    const double at = static_cast<double>(progress.snapshotPart) + progress.partFraction;
    EXPECT_GE(at, before);
    EXPECT_LE(at, 3);
    before = at;
  }
  // The part is the number of parts finished once the load ends, so it reaches 3 and does not stop
  // at the last index, 2. As no position may pass 3, the fraction must then be 0.
  EXPECT_EQ(seen.back().snapshotPart, 3);
  EXPECT_EQ(seen.back().photosLoaded, 11000);
}

// While the chunks go in, the log is checkpointed less often than the index's own setting says; the setting
// is the index's again once the load stops, whether a failure cut it or it finished.
TEST_F(SnapshotTest, ALoadGivesTheLogsCheckpointSettingBackWhenItStopsOrEnds) {
  fakes::seedLibrary(source, 11000, newest);
  auto written = write(source, "src");
  ASSERT_EQ(written.chunks, 3);
  auto pagesBeforeCheckpoint = [&] {
    int64_t pages = 0;
    target->call([&](db::DbContext& context) {
      pages = std::get<int64_t>(context.select("PRAGMA wal_autocheckpoint").front().at(0));
    });
    return pages;
  };
  // 500 is not SQLite's default of 1000, so a load that put back the default, and not the value it
  // found, would be caught.
  target->call([](db::DbContext& context) { context.select("PRAGMA wal_autocheckpoint = 500"); });
  std::vector<int64_t> whileLoading;
  bool failed = false;
  // Samples the setting at the moment each chunk is fetched, when the load is under way. The
  // manifest's read matches no chunk key and adds no sample, and the sample is taken before the
  // throw, so the failed fetch of chunk 2 counts as well.
  store.beforeGet = [&](const std::string& key) {
    for (int64_t chunk = 0; chunk < written.chunks; ++chunk)
      if (key == snapshotChunkKey(written.key, chunk)) whileLoading.push_back(pagesBeforeCheckpoint());
    if (key == snapshotChunkKey(written.key, 2) && !failed) {
      failed = true;
      throw storage::StoreUnavailable("busy", 503);
    }
  };
  EXPECT_THROW(reader().bootstrapFromSnapshot(), storage::StoreUnavailable);
  EXPECT_EQ(pagesBeforeCheckpoint(), 500);
  reader().bootstrapFromSnapshot();
  EXPECT_EQ(pagesBeforeCheckpoint(), 500);
  EXPECT_EQ(fakes::canonicalDump(target), fakes::canonicalDump(source));
  // Chunks 0, 1 and 2 of the cut load, then 2 again.
  ASSERT_EQ(whileLoading.size(), 4u);
  // Above both the 500 set here and SQLite's default, so the load must have raised the setting
  // itself.
  for (int64_t pages : whileLoading)
    EXPECT_GT(pages, 1000);
}

// A load of an earlier build, cut short (the program killed), left the index without the counts' triggers
// and with its counts unsummed: it gets them back, summed, when it opens, and they count what is written
// after.
TEST_F(SnapshotTest, AnIndexLeftByALoadCutShortOpensWithItsCountsSummedAndKeptAgain) {
  fakes::seedLibrary(source, 11000, newest);
  auto written = write(source, "src");
  // Fails each read of that chunk, not just the first; the test loads once and needs a partly
  // filled index.
  store.beforeGet = [&](const std::string& key) {
    if (key == snapshotChunkKey(written.key, 1)) throw storage::StoreUnavailable("busy", 503);
  };
  EXPECT_THROW(reader().bootstrapFromSnapshot(), storage::StoreUnavailable);
  // Brings about the state described above by hand: triggers off and counts cleared, with the rows
  // of the first chunk still in place.
  target->call([](db::DbContext& context) {
    db::pausePlacementCounts(context);
    db::clearPlacementCounts(context);
  });
  ASSERT_TRUE(countsPaused(target));
  const std::string path = (target.dir / "ombrel.enc.sqlite").string();
  // Closes the index before it is opened again. Assigning the new one directly would construct it
  // while the old one still had the same file open.
  target.db.reset();
  // Nothing but this opening runs between the paused state and the checks, so it is the open hook
  // that sums the counts and restores the triggers.
  target.db = std::make_unique<db::LibraryDb>(path, db::indexOpenHook(db::fixtures::testKey()));
  EXPECT_FALSE(countsPaused(target));
  EXPECT_NE(fixtures::keptPlacementCounts(*target), "");
  // Marks seven files deleted with a plain statement. The kept counts can follow it only if the
  // triggers are working again, which the sum compared next shows.
  target.exec("UPDATE files SET deleted_hlc = 'x' WHERE id IN (SELECT id FROM files LIMIT 7)");
  EXPECT_EQ(fixtures::placementCountsDifference(*target), "");
}

// A chunk that was read but is unusable must undo the whole load, mark the snapshot and leave the
// device's own unsent change applied; the next round then takes the older snapshot. A store that
// merely fails is handled differently, as the test after this one shows.
TEST_F(SnapshotTest, ABrokenChunkMarksItsSnapshotAndTheNextRoundLoadsAnother) {
  struct Case {
    const char* name;
    std::function<void(SnapshotRig&, const std::string& chunkKey)> spoil;
    // The format error the load gives, when the chunk opens and is signed but does not read.
    const char* error = nullptr;
  };
  // The text is captured by value, because the case is run long after this call returns. The
  // expected error doubles as the case's name in the trace.
  auto signedText = [](std::string text, const char* error) {
    return Case{error, [text](SnapshotRig& t, const std::string& key) { t.putSealed(key, text); }, error};
  };
  // Begins with one row and adds 5000 more in the loop, for 5001: one above what a chunk may hold.
  std::string rows5001 = R"({"v":2,"files":[{})";
  for (int i = 1; i < 5001; ++i)
    rows5001 += ",{}";
  rows5001 += "]}";
  const std::vector<Case> cases = {
      {"missing",
       [](SnapshotRig& t, const std::string& key) {
         // The object stays in the store and just its reading fails, so the snapshot still looks
         // whole in a listing and is chosen. The key is captured by value because the hook
         // outlives this function.
         t.store.beforeGet = [key](const std::string& asked) {
           if (asked == key) throw storage::objectNotFound();
         };
       }},
      {"does not open", [](SnapshotRig& t, const std::string& key) { t.memory.put(key, Bytes(200, 7)); }},
      {"cut short",
       [](SnapshotRig& t, const std::string& key) {
         // Half of the sealed bytes, so the failure comes from opening the object and not from
         // parsing its text.
         Bytes whole = t.memory.get(key);
         t.memory.put(key, Bytes(whole.begin(), whole.begin() + static_cast<long>(whole.size() / 2)));
       }},
      {"wrong size", [](SnapshotRig& t, const std::string& key) { t.putSealed(key, R"({"v":2})"); }},
      {"wrong version",
       [](SnapshotRig& t, const std::string& key) { t.putSealed(key, R"({"v":3,"files":[{}]})"); }},
      {"not an object", [](SnapshotRig& t, const std::string& key) { t.putSealed(key, "[1,2]"); }},
      // Texts that open and verify but are no chunk: each is refused whole with its own error.
      signedText(R"({"v":2,"files":[{"id":"a","createdHlc":"c"}})", "malformed json"),
      signedText(R"({"v":2,"files":[{"id":"a"}]}{})", "malformed json"),
      signedText("{\"v\":2,\"files\":[{\"id\":\"\xff\"}]}", "malformed utf-8"),
      signedText(R"({"v":2,"files":[{"id":)" + std::string(70, '[') + std::string(70, ']') + "}]}",
                 "json nested too deeply"),
      signedText(R"({"v":2,"files":{"id":"a"}})", "snapshot chunk size"),
      signedText(R"({"v":"2","files":[{"id":"a"}]})", "unsupported snapshot version"),
      signedText(rows5001, "snapshot chunk size"),
  };
  // The library and its two snapshots are made once: each case spoils the newer one's second chunk as
  // written and loads into an empty index of its own.
  fakes::seedLibrary(source, 5000, newest);
  // Stamped 100 ms after kStartMs against 500 ms for the newer one, so a reader prefers the newer
  // one until it is marked.
  auto older = write(source, "src", Hlc(kStartMs + 100, 0, "src"));
  auto newer = write(source, "src");
  // 5000 files and the few rows of other families pass 5000 together, hence a second chunk.
  // Spoiling that one lets the first go in before the load fails.
  ASSERT_EQ(newer.chunks, 2);
  const std::string spoiledKey = snapshotChunkKey(newer.key, 1);
  const Bytes asWritten = memory.get(spoiledKey);
  // Counting rows is used for each case below in place of a full dump, and is checked once here to
  // agree with the dump's size.
  const int64_t expected = fakes::canonicalRowCount(source);
  ASSERT_EQ(expected, static_cast<int64_t>(fakes::canonicalDump(source).size()));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Takes back what the previous case did, the hook as well as the stored bytes, so each case
    // spoils a chunk that is otherwise as written.
    store.beforeGet = nullptr;
    memory.put(spoiledKey, asWritten);
    c.spoil(*this, spoiledKey);
    TestIndex into;
    fakes::TestApplier applied;
    // A change of this device that is still in its outbox, with a stamp later than those of both
    // snapshots. It must be applied again whether the load fails or succeeds.
    auto op = std::make_shared<FileTrashed>();
    op->fileId = "f000001";
    op->hlc = Hlc(kStartMs + 900, 0, "dst");
    into.exec("INSERT INTO outbox (op_json, hlc, created_ms) VALUES (?, ?, 1)",
              {DbValue(opJsonText(*op)), DbValue(op->hlc.toString())});

    // Cases with a named error must give exactly that message, which shows at which check the text
    // was refused. The others just have to throw, as their errors come from different layers.
    if (c.error) {
      try {
        readerInto(into, applied).bootstrapFromSnapshot();
        ADD_FAILURE() << "loaded";
      } catch (const storage::FormatError& error) {
        EXPECT_STREQ(error.what(), c.error);
      }
    } else {
      EXPECT_ANY_THROW(readerInto(into, applied).bootstrapFromSnapshot());
    }
    EXPECT_EQ(kv(into, "brokenSnapshot:" + newer.key), "1");
    // The first chunk was sound, so no files here means that its rows were taken out again and not
    // left half loaded. The next line confirms that nothing is left to resume either.
    EXPECT_EQ(count(into, "files"), 0);
    EXPECT_FALSE(readerInto(into, applied).snapshotLoadPending());
    EXPECT_EQ(applied.applied, std::vector<std::string>{"fileTrashed@" + op->hlc.toString()});

    // Only the hook is cleared; the spoiled bytes stay. In the "missing" case the chunk can now be
    // read again, and the older snapshot is still taken, so it is the mark in the index that
    // decides.
    store.beforeGet = nullptr;
    readerInto(into, applied).bootstrapFromSnapshot();
    EXPECT_EQ(kv(into, "lastSnapshotKey"), older.key);
    // The outbox went back on top of the snapshot.
    EXPECT_EQ(fakes::canonicalRowCount(into), expected);
    EXPECT_EQ(applied.applied.back(), "fileTrashed@" + op->hlc.toString());
  }
}

// The counterpart of the broken chunk: a network failure says nothing about the snapshot, so it is
// not marked, the load stays pending and the rows already in are kept for the next try.
TEST_F(SnapshotTest, AStoreFailureDuringALoadIsRetriedNotMarked) {
  fakes::seedLibrary(source, 5000, newest);
  auto written = write(source, "src");
  store.beforeGet = [&](const std::string& key) {
    if (key == snapshotChunkKey(written.key, 1)) throw storage::StoreNetworkFailure("reset");
  };
  EXPECT_THROW(reader().bootstrapFromSnapshot(), storage::StoreNetworkFailure);
  EXPECT_EQ(kv(target, "brokenSnapshot:" + written.key), std::nullopt);
  EXPECT_TRUE(reader().snapshotLoadPending());
  store.beforeGet = nullptr;
  reader().bootstrapFromSnapshot();
  EXPECT_EQ(fakes::canonicalDump(target), fakes::canonicalDump(source));
}

// The choice must fall back to the older snapshot in each case, and do so from the head and the
// listing, before a chunk is loaded. A manifest that opens and verifies but cannot be understood
// is marked; one that does not open, or whose chunks are absent or empty, is passed over without a
// mark.
TEST_F(SnapshotTest, TheChoiceSkipsManifestsThatCannotBeUsed) {
  struct Case {
    const char* name;
    std::function<void(SnapshotRig&, const std::string& manifestKey)> spoil;
    bool marked;
  };
  const std::vector<Case> cases = {
      {"manifest is not JSON", [](SnapshotRig& t, const std::string& key) { t.putSealed(key, "{not json}"); },
       true},
      {"chunk count is not a number",
       [](SnapshotRig& t, const std::string& key) { t.putSealed(key, R"({"v":2,"chunks":"1"})"); }, true},
      {"manifest version unknown",
       [](SnapshotRig& t, const std::string& key) { t.putSealed(key, R"({"v":9})"); }, true},
      {"manifest does not open",
       [](SnapshotRig& t, const std::string& key) { t.memory.put(key, Bytes(80, 1)); }, false},
      {"a named chunk is missing",
       [](SnapshotRig& t, const std::string& key) { t.memory.deleteObject(snapshotChunkKey(key, 0)); },
       false},
      {"another object stands in for a chunk",
       [](SnapshotRig& t, const std::string& key) {
         // One object is removed and another added, so the number of objects stays the same. The
         // choice has to look for the chunk names that the manifest implies, as a comparison of
         // counts would accept this snapshot.
         t.memory.deleteObject(snapshotChunkKey(key, 0));
         t.putSealed(snapshotChunkKey(key, 7), R"({"v":2})");
       },
       false},
      {"chunk stored empty",
       [](SnapshotRig& t, const std::string& key) { t.memory.put(snapshotChunkKey(key, 0), Bytes()); },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A rig of its own for each case, with its own keys and store, so neither spoiled objects nor
    // marks carry over.
    SnapshotRig t;
    fakes::seedLibrary(t.source, 10, t.newest);
    auto older = t.write(t.source, "src", Hlc(kStartMs + 100, 0, "src"));
    auto newer = t.write(t.source, "src");
    c.spoil(t, newer.key);
    auto head = t.reader().newestSnapshotHead();
    ASSERT_TRUE(head);
    EXPECT_EQ(head->ref.key, older.key);
    EXPECT_EQ(t.kv(t.target, "brokenSnapshot:" + newer.key).has_value(), c.marked);
  }
}

// With nothing to fall back to, the first call reports the format error so that it does not pass
// silently. Each call makes a new reader, so the second one's empty answer comes from the mark the
// first left in the target index.
TEST_F(SnapshotTest, AnUnreadableManifestWithNothingOlderFailsOnceThenIsSkipped) {
  putSealed("snapshots/" + newest + "~src/manifest", "{oops}");
  EXPECT_THROW(reader().newestSnapshotHead(), storage::FormatError);
  EXPECT_EQ(reader().newestSnapshotHead(), std::nullopt);
}

TEST_F(SnapshotTest, AFutureStampDoesNotWinEveryChoice) {
  fakes::seedLibrary(source, 10, newest);
  auto sound = write(source, "src");
  // Thirty days ahead of the clock. The LL makes the product 64 bits wide: 30 times 86,400,000 is
  // 2,592,000,000, more than a 32-bit int holds.
  auto future = write(source, "src", Hlc(clock.nowMs() + 30LL * 86'400'000, 0, "src"));
  // The key names the given stamp; the manifest still tells what the index had applied.
  EXPECT_EQ(openJson(future.key)["newestHlc"], newest);
  EXPECT_EQ(reader().newestSnapshotHead()->ref.key, sound.key);
  // Removing the manifest is enough to take the sound snapshot out of the choice, even though its
  // chunks remain.
  memory.deleteObject(sound.key);
  // When it is all there is, it still serves.
  EXPECT_EQ(reader().newestSnapshotHead()->ref.key, future.key);
}

// Both snapshots carry the same stamp, so the cursors have to decide. The number of devices counts
// first: narrow lacks the cursor of "other" and loses to the wider one.
TEST_F(SnapshotTest, WithinOneStampTheWiderCursorsWin) {
  fakes::seedLibrary(source, 10, newest);
  TestIndex narrow;
  fakes::seedLibrary(narrow, 10, newest);
  narrow.exec("DELETE FROM sync_cursors WHERE device_id = 'other'");
  Hlc stamp = Hlc::parse(newest);
  write(narrow, "a", stamp);
  auto wide = write(source, "b", stamp);
  EXPECT_EQ(reader().newestSnapshotHead()->ref.key, wide.key);
  // Equal devices: the larger sum of sequences.
  narrow.exec("INSERT INTO sync_cursors (device_id, last_key) VALUES ('other', 'ops/other/000000000005')");
  // Same stamp and device as before, so it replaces the narrow snapshot under the same key. Device
  // "b" won the first comparison and "a" wins this one, which rules out the device's name as the
  // deciding factor.
  auto larger = write(narrow, "a", stamp);
  EXPECT_EQ(reader().newestSnapshotHead()->ref.key, larger.key);
}

// A cursor is taken if it is text and is an op key of the very device it is listed under. Here "y"
// points at a key of "z", "z" holds no key and "w" is a number, so just "x" and "dst" remain.
TEST_F(SnapshotTest, OnlyCursorsThatAreTheirDevicesOpKeysAreTaken) {
  std::string key = "snapshots/" + newest + "~src/manifest";
  putSealed(key, Json{{"v", 2},
                      {"createdMs", 1},
                      {"deviceId", "src"},
                      {"newestHlc", "zzzz"},
                      {"cursors",
                       {{"x", "ops/x/000000000003"},
                        {"y", "ops/z/000000000001"},
                        {"z", "garbage"},
                        {"w", 5},
                        {"dst", "ops/dst/000000000007"}}},
                      {"chunks", 0},
                      {"fileCount", 0}}
                     .dump());
  // The index is already at 9 for "x" and the manifest says 3. The load must keep 9, as a cursor
  // moved back would have operations read a second time.
  target.exec("INSERT INTO sync_cursors (device_id, last_key) VALUES ('x', 'ops/x/000000000009')");
  // Three own changes: one uploaded as number 5, one as 9, and one not uploaded, which has a null
  // number. The snapshot's cursor for this device is 7, so 5 is covered by it, while 9 and the
  // null one have to be applied again, giving the two expected below.
  for (auto [seq, json] : std::vector<std::pair<DbValue, std::string>>{
           {DbValue(int64_t{5}), "a"}, {DbValue(int64_t{9}), "b"}, {DbValue(), "c"}}) {
    auto op = std::make_shared<FileTrashed>();
    op->fileId = json;
    op->hlc = Hlc(kStartMs, 0, "dst");
    target.exec("INSERT INTO outbox (op_json, hlc, created_ms, uploaded_seq) VALUES (?, ?, 1, ?)",
                {DbValue(opJsonText(*op)), DbValue(op->hlc.toString()), seq});
  }
  reader().bootstrapFromSnapshot();
  std::vector<std::string> cursors;
  target->call([&](db::DbContext& context) {
    for (const auto& row : context.select("SELECT device_id, last_key FROM sync_cursors ORDER BY device_id"))
      cursors.push_back(std::get<std::string>(row.at(0)) + "=" + std::get<std::string>(row.at(1)));
  });
  EXPECT_EQ(cursors, (std::vector<std::string>{"dst=ops/dst/000000000007", "x=ops/x/000000000009"}));
  // Follows the device's own cursor in the snapshot, ops/dst/000000000007.
  EXPECT_EQ(kv(target, "lastOwnSeq"), "7");
  // The manifest's "zzzz" is not a stamp and must not be stored as one; as text it would sort
  // after real stamps. The value comes from the outbox changes applied on top.
  EXPECT_EQ(kv(target, "newestAppliedHlc").value_or(""), Hlc(kStartMs, 0, "dst").toString());
  // Pushed at or below this device's cursor: already in the snapshot.
  EXPECT_EQ(applier.applied.size(), 2u);
}

// Checks the decision on the head alone, with no load. One snapshot of ten files is read under
// different knowledge of its writer: which key is pinned, since when it signs, whether a baseline
// exists and whether it is revoked.
TEST_F(SnapshotTest, SignaturesAndPinsDecideWhichSnapshotsAreRead) {
  fakes::TestSigner stranger;
  struct Case {
    const char* name;
    bool sign;
    std::optional<int> pin;  // 0: the writer's key, 1: another key
    std::optional<std::string> signedSince;
    bool baseline;
    bool revoked;
    bool read;
  };
  // Unsigned snapshots are refused on every reader: a fresh one, one before any baseline and one whose
  // writer signed only later.
  const std::vector<Case> cases = {
      {"signed and pinned", true, 0, std::nullopt, true, false, true},
      {"signed and pinned, fresh reader", true, 0, std::nullopt, false, false, true},
      {"signed under another key", true, 1, std::nullopt, true, false, false},
      {"signed, writer unknown", true, std::nullopt, std::nullopt, false, false, false},
      {"unsigned before any baseline", false, std::nullopt, std::nullopt, false, false, false},
      {"unsigned after the baseline", false, std::nullopt, std::nullopt, true, false, false},
      {"unsigned before signing began", false, 0, "9", false, false, false},
      {"unsigned after signing began", false, 0, "0", false, false, false},
      {"unsigned and pinned, fresh reader", false, 0, std::nullopt, false, false, false},
      {"revoked writer", true, 0, std::nullopt, true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SnapshotRig t;
    fakes::seedLibrary(t.source, 10, t.newest);
    auto written = t.write(t.source, "src");
    // The snapshot is written signed and stripped afterwards, so the unsigned cases differ from
    // the signed ones in nothing but the signature.
    if (!c.sign) t.dropSignature(written.key);
    if (c.baseline) t.target->putKv("devicesBaseline", "1");
    SnapshotTrust trust;
    // Answers for "src" alone. A case without a pin gives nullopt, which stands for an unknown
    // writer, and pin 1 hands out the stranger's key, under which the real signature does not
    // verify.
    trust.pinOf = [&](const std::string& device) -> std::optional<SnapshotPin> {
      if (device != "src" || !c.pin) return std::nullopt;
      return SnapshotPin{*c.pin == 0 ? t.signer->publicKey() : stranger.publicKey(), 1, c.signedSince};
    };
    // The revoked case names "src" as revoked by "other", with the pin still correct and the
    // signature valid, so the refusal can come from the revocation alone.
    trust.revocationState = [&] {
      if (!c.revoked) return RevocationState::empty();
      return RevocationState::resolve(
          {Revocation{"src", "other", stampAt(kStartMs), 1, std::nullopt, std::nullopt, std::nullopt}});
    };
    // A refusal is an empty result and not an exception, which would fail the test. Asking for
    // this one snapshot keeps the rules of choosing between several out of the answer.
    EXPECT_EQ(t.reader(trust).readSnapshotHead(t.refOf(written.key)).has_value(), c.read);
  }
}

// The library is seeded, so there is something to write and the missing key is the sole reason not
// to. A hook that returns null and no hook at all must both give nullopt, store no object and
// leave lastSnapshotKey unset.
TEST_F(SnapshotTest, AWriterWithoutASigningKeyWritesNoSnapshot) {
  fakes::seedLibrary(source, 10, newest);
  SnapshotWriter::Hooks hooks;
  hooks.prepareSigner = [] { return std::shared_ptr<const DeviceSigner>(); };
  EXPECT_EQ(SnapshotWriter(contextOf(source, "src"), hooks).write(), std::nullopt);
  EXPECT_EQ(SnapshotWriter(contextOf(source, "src")).write(), std::nullopt);
  EXPECT_TRUE(memory.list("snapshots/").objects.empty());
  EXPECT_EQ(kv(source, "lastSnapshotKey"), std::nullopt);
}

// In version 1 the rows, the cursors and the stamp sit in one object, and its key has no
// "/manifest" at the end. The reader must take the rows from the head itself, with no chunk to
// fetch.
TEST_F(SnapshotTest, ASingleObjectSnapshotOfTheOldFormatLoads) {
  std::string key = "snapshots/" + newest + "~old";
  putSealed(key,
            Json{{"v", 1},
                 {"files", Json::array({Json{{"id", "f1"}, {"createdHlc", "c"}, {"originalBytes", 9.7}}})},
                 {"cursors", {{"old", "ops/old/000000000002"}}},
                 {"newestHlc", newest}}
                .dump());
  reader().bootstrapFromSnapshot();
  EXPECT_EQ(kv(target, "lastSnapshotKey"), key);
  target->call([&](db::DbContext& context) {
    auto row = context.select("SELECT original_bytes FROM files WHERE id = 'f1'");
    ASSERT_EQ(row.size(), 1u);
    // 9.7 is cut to 9 and not rounded to 10, as the column holds whole bytes.
    EXPECT_EQ(std::get<int64_t>(row.front().at(0)), 9);
  });
  EXPECT_EQ(db::syncCursorOf(*target, "old"), "ops/old/000000000002");
}

// A rebuild throws away what the index holds, so the chunks are all checked before the wipe. The
// first half shows that the stale row is gone, the second that a bad chunk leaves the index
// untouched.
TEST_F(SnapshotTest, ARebuildReplacesTheLibraryOnlyWhenEveryChunkReads) {
  fakes::seedLibrary(source, 5000, newest);
  auto written = write(source, "src");
  target.exec("INSERT INTO files (id, created_hlc) VALUES ('stale', 'old')");
  target.exec("INSERT INTO sync_cursors (device_id, last_key) VALUES ('src', 'ops/src/000000000001')");
  auto r = reader();
  ASSERT_TRUE(r.rebuildFromSnapshot());
  EXPECT_EQ(fakes::canonicalDump(target), fakes::canonicalDump(source));
  EXPECT_FALSE(r.snapshotLoadPending());

  // A chunk that cannot be read stops the rebuild before anything is wiped.
  putSealed(snapshotChunkKey(written.key, 1), R"({"v":2})");
  // A row the snapshot does not have. If the refused rebuild had wiped or reloaded anything, the
  // count at the end would not be the source's plus one.
  target.exec("INSERT INTO files (id, created_hlc) VALUES ('later', 'new')");
  EXPECT_FALSE(r.checkSnapshotChunks(*r.newestSnapshotHead()));
  EXPECT_FALSE(r.rebuildFromSnapshot());
  EXPECT_EQ(count(target, "files"), count(source, "files") + 1);
}

// A row with an empty created_hlc is bare and gives way to the snapshot's row, so f000001 ends
// with "c1". A row that has a creation stamp is complete and stays, so f000002 keeps "mine".
TEST_F(SnapshotTest, BareRowsGiveWayToTheSnapshotsCompleteRows) {
  fakes::seedLibrary(source, 10, newest);
  write(source, "src");
  target.exec(
      "INSERT INTO files (id, created_hlc, favorite) VALUES ('f000001', '', 1), ('f000002', 'mine', 1)");
  reader().bootstrapFromSnapshot();
  target->call([&](db::DbContext& context) {
    auto rows =
        context.select("SELECT id, created_hlc FROM files WHERE id IN ('f000001', 'f000002') ORDER BY id");
    EXPECT_EQ(std::get<std::string>(rows[0].at(1)), "c1");
    EXPECT_EQ(std::get<std::string>(rows[1].at(1)), "mine");
  });
}

// Separates bare rows that were there before the chunk from those the chunk brings. "a" and "c1"
// were bare before and are replaced, "b" was complete and stays, and "d" comes twice in the chunk,
// bare first: the second row does not replace the first, so "d" stays empty.
TEST_F(SnapshotTest, OnlyBareRowsFromBeforeTheChunkGiveWay) {
  target.exec("INSERT INTO files (id, created_hlc) VALUES ('a', ''), ('b', 'kept')");
  target.exec("INSERT INTO collections (id, kind, created_hlc) VALUES ('c1', 'album', '')");
  SnapshotRows rows =
      readSnapshotChunkRows(
          bytesOf(
              R"({"v":2,"files":[{"id":"a","createdHlc":"x"},{"id":"b","createdHlc":"y"},{"id":"d","createdHlc":""},)"
              R"({"id":"d","createdHlc":"z"}],"collections":[{"id":"c1","kind":"album","createdHlc":"w"}]})"))
          .rows;
  auto r = reader();
  target->call([&](db::DbContext& context) {
    // The rows are applied inside a transaction that the caller opens, as the tests below do for
    // each chunk too.
    context.transaction([&] { r.applySnapshotRows(context, rows, true, std::string("src")); });
    std::string held;
    for (const auto& row :
         context.select("SELECT id, created_hlc FROM files UNION ALL SELECT id, created_hlc "
                        "FROM collections ORDER BY 1"))
      held += std::get<std::string>(row.at(0)) + "=" + std::get<std::string>(row.at(1)) + " ";
    EXPECT_EQ(held, "a=x b=kept c1=w d= ");
  });
}

// Each chunk adds the shares of the rows it writes, in its own transaction: whatever the index held before
// and whatever the chunks repeat, the counts kept are the counts the rows sum to.
TEST_F(SnapshotTest, EachChunkCountsTheRowsItWritesAndNoOthers) {
  // A copy arrives as an operation among the chunk's unknownOps and not as a row of its own
  // family, so the last case covers counts that change through the applier.
  const std::string stored = R"({"t":"fileStored","h":")" + stampAt(kStartMs + 1) +
                             R"(","fileId":"a","storeId":"s1","present":true})";
  // In the counts, a line beginning with "c" is for one collection and one beginning with "s" for
  // the library as a whole; "m" names a file with more than one live membership. The last field
  // ends in the bytes. In the first case file a has 100 bytes, b is deleted and c has no size, so
  // a alone counts: "1,0,0,100" for the album and for the library.
  struct Case {
    const char* name;
    std::string before;  // statements run on the index, its triggers counting
    std::vector<std::string> chunks;
    std::string counts;  // kept at the end
  };
  // In the second case the bare row of 50 bytes has a copy in s1 and a membership in al before the
  // chunk. The complete row of 100 bytes replaces it, so four lines appear, collection and
  // library, each with and without the store, all with 100. Counting the copy or membership before
  // the replacement would leave 50 or nothing there.
  const std::vector<Case> cases = {
      {"live, deleted and empty files, each in an album",
       "",
       {R"({"v":2,"memberships":[{"fileId":"a","collectionId":"al"},{"fileId":"b","collectionId":"al"},)"
        R"({"fileId":"c","collectionId":"al"}],"files":[{"id":"a","createdHlc":"c","originalBytes":100},)"
        R"({"id":"b","createdHlc":"c","originalBytes":200,"deletedHlc":"x"},{"id":"c","createdHlc":"c"}]})"},
       "c|al||2|1,0,0,100\ns||2|1,0,0,100\n"},
      {"a bare row gives way, and its copy and membership count with the row that replaces it",
       "INSERT INTO files (id, created_hlc, original_bytes) VALUES ('a', '', 50); INSERT INTO file_stores "
       "(file_id, store_id, present, hlc) VALUES ('a', 's1', 1, 'h'); INSERT INTO file_collections (file_id, "
       "collection_id, hlc, removed) VALUES ('a', 'al', 'h', 0)",
       {R"({"v":2,"files":[{"id":"a","createdHlc":"c","originalBytes":100}]})"},
       "c|al|s1|1|1,0,0,100\nc|al||2|1,0,0,100\ns|s1|1|1,0,0,100\ns||2|1,0,0,100\n"},
      {"a complete row already there is kept with its share",
       "INSERT INTO files (id, created_hlc, original_bytes) VALUES ('a', 'mine', 70); INSERT INTO "
       "file_collections (file_id, collection_id, hlc, removed) VALUES ('a', 'al', 'h', 0)",
       {R"({"v":2,"files":[{"id":"a","createdHlc":"c","originalBytes":100}]})"},
       "c|al||2|1,0,0,70\ns||2|1,0,0,70\n"},
      {"an id named twice in a chunk counts its first row once",
       "",
       {R"({"v":2,"files":[{"id":"a","createdHlc":"c","originalBytes":100},)"
        R"({"id":"a","createdHlc":"d","originalBytes":300}]})"},
       "s||2|1,0,0,100\n"},
      {"an id named twice, bare first, keeps the bare row and counts nothing",
       "",
       {R"({"v":2,"files":[{"id":"a","createdHlc":"","originalBytes":100},)"
        R"({"id":"a","createdHlc":"c","originalBytes":300}]})"},
       ""},
      {"memberships in one chunk, their file in the next",
       "",
       {R"({"v":2,"memberships":[{"fileId":"a","collectionId":"al"},{"fileId":"a","collectionId":"b2"}]})",
        R"({"v":2,"files":[{"id":"a","createdHlc":"c","originalBytes":100}]})"},
       "c|al||2|1,0,0,100\nc|b2||2|1,0,0,100\nm|a\ns||2|1,0,0,100\n"},
      {"memberships new, repeated and removed, of a file with a copy there before",
       "INSERT INTO files (id, created_hlc, original_bytes) VALUES ('a', 'mine', 40); INSERT INTO "
       "file_stores "
       "(file_id, store_id, present, hlc) VALUES ('a', 's1', 0, 'h'); INSERT INTO file_collections (file_id, "
       "collection_id, hlc, removed) VALUES ('a', 'x', 'h', 0)",
       {R"({"v":2,"memberships":[{"fileId":"a","collectionId":"al"},{"fileId":"a","collectionId":"al"},)"
        R"({"fileId":"a","collectionId":"rm","removed":true}]})"},
       "c|al|s1|0|1,0,0,40\nc|al||2|1,0,0,40\nc|x|s1|0|1,0,0,40\nc|x||2|1,0,0,40\nm|a\ns|s1|0|1,0,0,40\n"
       "s||2|1,0,0,40\n"},
      {"a second membership, a chunk after its file's first, shares the file",
       "",
       {R"({"v":2,"files":[{"id":"a","createdHlc":"c","originalBytes":100}],)"
        R"("memberships":[{"fileId":"a","collectionId":"al"}]})",
        R"({"v":2,"memberships":[{"fileId":"a","collectionId":"b2"}]})"},
       "c|al||2|1,0,0,100\nc|b2||2|1,0,0,100\nm|a\ns||2|1,0,0,100\n"},
      {"new memberships of a video there before take its share from the index",
       "INSERT INTO files (id, created_hlc, original_bytes, kind) VALUES ('a', 'mine', 40, 'video'); INSERT "
       "INTO file_collections (file_id, collection_id, hlc, removed) VALUES ('a', 'x', 'h', 0)",
       {R"({"v":2,"memberships":[{"fileId":"a","collectionId":"al"},{"fileId":"a","collectionId":"al"},)"
        R"({"fileId":"a","collectionId":"rm","removed":true},{"fileId":"gone","collectionId":"al"}]})"},
       "c|al||2|0,1,0,40\nc|x||2|0,1,0,40\nm|a\ns||2|0,1,0,40\n"},
      {"a bare row gives way, and its membership counts with the row that replaces it",
       "INSERT INTO files (id, created_hlc, original_bytes) VALUES ('a', '', 50); INSERT INTO "
       "file_collections "
       "(file_id, collection_id, hlc, removed) VALUES ('a', 'al', 'h', 0)",
       {R"({"v":2,"files":[{"id":"a","createdHlc":"c","originalBytes":100},{"id":"b","createdHlc":"c",)"
        R"("originalBytes":1}]})"},
       "c|al||2|1,0,0,100\ns||2|2,0,0,101\n"},
      {"a membership removed there before neither counts nor shares",
       "INSERT INTO files (id, created_hlc, original_bytes) VALUES ('a', 'mine', 10); INSERT INTO "
       "file_collections (file_id, collection_id, hlc, removed) VALUES ('a', 'x', 'h', 1)",
       {R"({"v":2,"memberships":[{"fileId":"a","collectionId":"al"}]})"},
       "c|al||2|1,0,0,10\ns||2|1,0,0,10\n"},
      {"a copy that arrives as an op after its file and membership",
       "",
       {R"({"v":2,"memberships":[{"fileId":"a","collectionId":"al"}],"files":[{"id":"a","createdHlc":"c",)"
        R"("originalBytes":100}],"unknownOps":[)" +
        stored + "]}"},
       "c|al|s1|1|1,0,0,100\nc|al||2|1,0,0,100\ns|s1|1|1,0,0,100\ns||2|1,0,0,100\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestIndex index;
    std::istringstream statements(c.before);
    // Splits the setup at each semicolon, so no statement in the table may contain one inside a
    // literal. An empty setup runs nothing.
    for (std::string statement; std::getline(statements, statement, ';');)
      index.exec(statement);
    fakes::TestApplier into;
    auto r = readerInto(index, into);
    for (const auto& chunk : c.chunks) {
      SnapshotRows rows = readSnapshotChunkRows(bytesOf(chunk)).rows;
      // One transaction for each chunk with the same reader throughout, as in a load. Cases with
      // two chunks thus check that the second finds what the first one committed.
      index->call([&](db::DbContext& context) {
        context.transaction([&] { r.applySnapshotRows(context, rows, true, std::string("src")); });
      });
    }
    // The expected text shows that the kept counts are right, and the difference that they also
    // equal a fresh sum over the rows. The last check makes sure that writes after the chunk are
    // counted by the triggers again.
    EXPECT_EQ(fixtures::keptPlacementCounts(*index), c.counts);
    EXPECT_EQ(fixtures::placementCountsDifference(*index), "");
    EXPECT_FALSE(countsPaused(index));
  }
}

// Values of the wrong type must turn into harmless cells and not throw. Elements that are no
// object are dropped, a numeric id becomes empty text, -2.9 is cut to -2, and true becomes 1.
TEST(SnapshotRows, HostileRowsReadByTheCellRules) {
  Json chunk = *parseJson(
      R"({"v":2,"files":[1,"x",{"id":5,"originalBytes":-2.9,"trashedMs":"7","favorite":1,"deletedHlc":3},)"
      R"({"id":"ok","originalBytes":1e300,"archived":true}],"persons":{"id":"p"},"unknownOps":[{"t":"x"},{"h":1},)"
      R"({"h":"s","t":"fileTrashed"}]})");
  SnapshotRows rows = decodeSnapshotRows(chunk);
  // Counts elements as they stand in the arrays, before anything is dropped: four files and three
  // operations make 7. "persons" is an object and not an array, so it adds nothing and yields no
  // rows.
  EXPECT_EQ(rows.elementCount, 7);
  ASSERT_EQ(rows.files.size(), 2u);
  EXPECT_EQ(rows.files[0][0], DbValue(std::string()));
  EXPECT_EQ(rows.files[0][5], DbValue(int64_t{-2}));
  EXPECT_EQ(rows.files[0][10], DbValue(int64_t{0}));
  EXPECT_TRUE(db::isNull(rows.files[0][16]));
  EXPECT_TRUE(db::isNull(rows.files[0][18]));
  EXPECT_EQ(rows.files[1][12], DbValue(int64_t{1}));
  EXPECT_TRUE(rows.persons.empty());
  // An operation needs a text "h" to be kept. The first has none and the second has a number, so
  // just the third remains.
  EXPECT_EQ(rows.unknownOps.size(), 1u);
}

// Each page after the first seeks to its key in the table's key index, so a page costs the same early and
// late in a large library.
TEST(SnapshotPages, EveryPageAfterAKeySeeksInTheKeyIndex) {
  TestIndex index;
  struct Case {
    const char* table;
    std::vector<const char*> keys;
  };
  for (const auto& c :
       {Case{"files", {"id"}}, Case{"file_collections", {"file_id", "collection_id"}},
        Case{"file_stores", {"file_id", "store_id"}}, Case{"placement_rules", {"scope", "target_id"}},
        Case{"leaving_copies", {"file_id", "store_id"}}}) {
    SCOPED_TRACE(c.table);
    // Gives two queries: one for the page after a key, and one that also ends at an upper bound.
    // The second therefore takes one value more, two for files and three for the tables with a
    // pair as key.
    const auto sql = snapshotPageSql(c.table, c.keys, c.keys);
    std::vector<DbValue> after(c.keys.size(), DbValue(std::string("k")));
    std::vector<DbValue> afterUpTo = after;
    afterUpTo.push_back(DbValue(std::string("m")));
    index->call([&](db::DbContext& context) {
      for (const auto& [query, args] : {std::pair{sql.after, after}, std::pair{sql.afterUpTo, afterUpTo}}) {
        std::string plan;
        for (const auto& row : context.select("EXPLAIN QUERY PLAN " + query, args))
          plan += std::get<std::string>(row.at(3)) + "\n";
        // SEARCH means that SQLite goes to the key in an index. A SCAN would read from the table's
        // start on each page, and a TEMP B-TREE would mean sorting the rows before the first could
        // be returned. The texts are SQLite's own plan wording, found in the fourth column.
        EXPECT_NE(plan.find("SEARCH " + std::string(c.table)), std::string::npos) << plan;
        EXPECT_EQ(plan.find("SCAN"), std::string::npos) << plan;
        EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << plan;
      }
    });
  }
}

// A chunk's counts are summed from the rows it wrote: a plan that scans a whole table for them would cost a
// large library more with every chunk.
TEST(SnapshotCounts, EachChunksSharesSeekTheRowsItWrote) {
  TestIndex index;
  index->call([&](db::DbContext& context) {
    std::vector<std::string> statements;
    // Collects the statements for all four combinations of a chunk with or without files and with
    // or without memberships, as each may be built differently.
    for (bool files : {false, true})
      for (bool memberships : {false, true})
        for (const auto& sql : db::BulkPlacementRows::shareStatements(files, memberships, true))
          statements.push_back(sql);
    for (const auto& sql : statements) {
      SCOPED_TRACE(sql);
      std::vector<DbValue> marks = {DbValue(int64_t{1})};
      // The second mark is bound just for statements that use it, so the number of values matches
      // the number of parameters.
      if (sql.find("?2") != std::string::npos) marks.push_back(DbValue(int64_t{2}));
      std::string plan;
      bool seeks = false;
      for (const auto& row : context.select("EXPLAIN QUERY PLAN " + sql, marks)) {
        const auto& step = std::get<std::string>(row.at(3));
        plan += step + "\n";
        seeks = seeks || step.find("USING INTEGER PRIMARY KEY (rowid>?)") != std::string::npos;
        const bool scan = step.rfind("SCAN ", 0) == 0;
        // A scan is accepted over w and over a subquery, and nowhere else. Together with the seek
        // by rowid past a mark, required below, this ties the cost to the rows a chunk added and
        // not to the size of the library.
        EXPECT_FALSE(scan && step != "SCAN w" && step.rfind("SCAN (subquery", 0) != 0) << plan;
      }
      EXPECT_TRUE(seeks) << plan;
    }
    std::string plan;
    for (const auto& row :
         context.select("EXPLAIN QUERY PLAN " + db::BulkPlacementRows::earlierMembershipsStatement(),
                        {DbValue(std::string("a")), DbValue(std::string("b")), DbValue(int64_t{1})}))
      plan += std::get<std::string>(row.at(3)) + "\n";
    // The whole plan is fixed here: one range over file_id in the index SQLite made for the
    // table's key. An additional step, or another index, would show as a different text.
    EXPECT_EQ(plan, "SEARCH m USING INDEX sqlite_autoindex_file_collections_1 (file_id>? AND file_id<?)\n");
  });
}

struct PolicyTest : SnapshotTest {
  // Builds an index with just the facts the rule looks at and asks it once. The newest applied
  // stamp is at the clock's present time from device "x", and lastWall gives the last snapshot a
  // stamp from the same device, so lastWall equal to now means that nothing new was applied since.
  // The recursion yields at least one row, so files must be 1 or more.
  bool due(int64_t ops, int64_t own, std::optional<int64_t> lastWall, std::optional<int64_t> lastMs,
           int files = 5) {
    TestIndex index;
    index.exec(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?) INSERT INTO files "
        "(id, "
        "created_hlc) SELECT 'f' || i, 'c' FROM n",
        {DbValue(int64_t{files})});
    index->putKv("opsSinceSnapshot", std::to_string(ops));
    index->putKv("ownOpsSinceSnapshot", std::to_string(own));
    index->putKv("newestAppliedHlc", stampAt(clock.nowMs(), "x"));
    if (lastWall) index->putKv("lastSnapshotKey", snapshotManifestKey(Hlc(*lastWall, 0, "x"), "x"));
    if (lastMs) index->putKv("lastSnapshotMs", std::to_string(*lastMs));
    return snapshotDue(*index, clock.nowMs());
  }
};

TEST_F(PolicyTest, DueBySizeOrByAge) {
  const int64_t now = clock.nowMs();
  const int64_t day = 86'400'000;
  // The two counters add up: 449 and 50 are the 499 of the second case, 300 and 200 the 500 that
  // is due by size. The last snapshot's age is told in two ways, by the stamp in its key
  // (lastWall) and by the time it was written (lastMs).
  struct Case {
    const char* name;
    int64_t ops, own;
    std::optional<int64_t> lastWall, lastMs;
    int files;
    bool due;
  };
  // The pairs sit on either side of a limit. 499 operations wait while the last snapshot is a day
  // old but not when it is eight days old; 600 are too few among 20000 files. A write 23 hours ago
  // holds back even 5000, yet a write time in the future does not, or a clock that was set back
  // would block snapshots until it caught up.
  const std::vector<Case> cases = {
      {"nothing pending", 0, 0, std::nullopt, std::nullopt, 5, false},
      {"499 in a small library, no snapshot yet", 449, 50, std::nullopt, std::nullopt, 5, true},
      {"499, last snapshot a day old", 499, 0, now - day, std::nullopt, 5, false},
      {"499, last snapshot eight days old", 499, 0, now - 8 * day, std::nullopt, 5, true},
      {"49, no snapshot yet", 49, 0, std::nullopt, std::nullopt, 5, false},
      {"500 by size", 300, 200, now - day, std::nullopt, 5, true},
      {"600 in 20000 files", 600, 0, now - day, std::nullopt, 20000, false},
      {"written 23 hours ago", 5000, 0, std::nullopt, now - 23 * 3'600'000, 5, false},
      {"last write in the future", 5000, 0, std::nullopt, now + day, 5, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(due(c.ops, c.own, c.lastWall, c.lastMs, c.files), c.due);
  }
  // The newest applied stamp is the last snapshot's: nothing new to write.
  EXPECT_FALSE(due(5000, 0, now, std::nullopt));
}

// The write itself ends the condition that led to it: it resets the counters and records its
// stamp, so the third call, with nothing changed in between, writes nothing.
TEST_F(PolicyTest, MaybeWriteWritesOnlyWhenDue) {
  fakes::seedLibrary(source, 10, newest);
  SnapshotWriter writer = writerOf(source, "src");
  EXPECT_FALSE(maybeWriteSnapshot(*source, writer, clock.nowMs()));
  source->putKv("opsSinceSnapshot", "600");
  EXPECT_TRUE(maybeWriteSnapshot(*source, writer, clock.nowMs()));
  EXPECT_EQ(kv(source, "lastSnapshotKey"), "snapshots/" + newest + "~src/manifest");
  EXPECT_FALSE(maybeWriteSnapshot(*source, writer, clock.nowMs()));
}

// Snapshots of one stamp form a group, and pruning counts groups, not single snapshots. The
// expected offsets are those of the groups left: of five, 4 and 5 remain.
TEST_F(PolicyTest, PruningKeepsTheTwoNewestGroups) {
  struct Case {
    const char* name;
    int groups;
    std::set<std::string> removed;
    bool future;
    std::set<int64_t> kept;  // wall offsets of the groups left
    bool futureKept;
  };
  const std::vector<Case> cases = {
      {"two groups", 2, {}, false, {1, 2}, false},
      {"three groups", 3, {}, false, {2, 3}, false},
      {"five groups", 5, {}, false, {4, 5}, false},
      {"a revoked writer among the newest", 2, {"gone"}, false, {1, 2}, false},
      {"a future stamp with two sound groups", 2, {}, true, {1, 2}, false},
      {"a future stamp with one sound group", 1, {}, true, {1}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    storage::MemoryObjectStore bucket;
    // Stores a manifest and one chunk filled with plain bytes. Pruning is given no keys, so it
    // decides from the object names and these need not open.
    auto add = [&](int64_t wall, const std::string& device) {
      std::string manifest = snapshotManifestKey(Hlc(wall, 0, "n"), device);
      bucket.put(manifest, Bytes(50, 1));
      bucket.put(snapshotChunkKey(manifest, 0), Bytes(50, 1));
    };
    for (int g = 1; g <= c.groups; ++g)
      add(kStartMs + g, "me");
    // Puts a second device into the newest group. When that device is in the removed set, its
    // snapshot must go while the group stays for the other one, so both offsets are still
    // expected.
    add(kStartMs + c.groups, "gone");
    // Ten days ahead of the clock. Such a group does not displace two sound ones and is removed
    // beside them, but it is kept when there is just one sound group to fall back on.
    if (c.future) add(clock.nowMs() + 10 * 86'400'000LL, "me");
    // An unfinished write of an old stamp goes with its group.
    bucket.put("snapshots/" + Hlc(kStartMs, 0, "n").toString() + "~me/0", Bytes(50, 1));
    pruneSnapshots(bucket, c.removed, clock.nowMs());
    std::set<int64_t> kept;
    bool futureKept = false;
    for (const auto& group : listSnapshots(bucket))
      for (const auto& ref : group) {
        EXPECT_FALSE(c.removed.count(*ref.deviceId));
        // Future snapshots are noted apart from the others, whose wall times are turned back into
        // the small offsets of the table.
        if (isFutureStamp(ref.hlc, clock.nowMs()))
          futureKept = true;
        else
          kept.insert(ref.hlc.wallMs() - kStartMs);
      }
    EXPECT_EQ(kept, c.kept);
    EXPECT_EQ(futureKept, c.futureKept);
  }
}

}  // namespace
}  // namespace ombrel::sync
