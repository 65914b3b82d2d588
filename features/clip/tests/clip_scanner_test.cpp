/*
 * Runs the clip scanner on fake timers and mostly in-memory stores, and checks which photos get
 * vectors, in what order, and what is shipped as shards. A test fills a Device with photos, builds
 * and starts its scanner, and spins the event loop until the status shows the expected phase; then
 * it compares the rows of ml_clip and the stored shards. Devices built on one store, crypto and
 * trust act as several devices of one library, one shipping shards and another taking them in. A
 * scanner's loop has to end before its Device goes away.
 */
#include "features/clip/scan/clip_scanner.h"

#include <gtest/gtest.h>

#include "core/async/orderly_end.h"
#include "core/async/worker.h"
#include "core_storage/src/common/store_errors.h"
#include "core_storage/src/common/url.h"
#include "core_storage/src/s3/s3_object_store.h"
#include "features/clip/engine/clip_engine.h"
#include "features/clip/index/clip_search.h"
#include "features/clip/scan/clip_shard.h"
#include "features/clip/tests/clip_scan_rig.h"
#include "testing/src/fake_clock.h"
#include "testing/src/forwarding_store.h"
#include "testing/src/s3_stand_in.h"

namespace ombrel::clip_scan_testing {
namespace {

using namespace std::chrono_literals;
using ombrel::testing::spinUntil;

// One device, "devA", on a memory store with scanning switched on. Tests set up photos and
// conditions first and call a.build() afterwards; a second Device shares the same store, crypto,
// trust and timers.
struct ClipScannerTest : ::testing::Test {
  ombrel::testing::FakeUiTimers timers;
  std::shared_ptr<storage::MemoryObjectStore> store = std::make_shared<storage::MemoryObjectStore>();
  std::shared_ptr<sync::fakes::FakeSyncCrypto> crypto = std::make_shared<sync::fakes::FakeSyncCrypto>();
  std::shared_ptr<RigTrust> trust = std::make_shared<RigTrust>();
  Device a{"devA", store, crypto, trust, timers};
  ScriptedEmbedder scripted;
  // The thread count of each call to a.open, in order, so its size is also the number of times an
  // embedder was opened.
  std::vector<int> opened;

  ClipScannerTest() {
    a.open = [this](int threads) -> QCoro::Task<std::shared_ptr<ClipEmbedder>> {
      opened.push_back(threads);
      auto embedder = std::make_shared<ScriptedEmbedder>();
      // Each open gives a fresh embedder, but `failures` and `axes` are pointers shared with
      // `scripted`. A script of failures therefore carries on across reopened embedders, and
      // `axes` collects what they embedded in one list.
      embedder->images = scripted.images;
      embedder->failures = scripted.failures;
      embedder->onImage = scripted.onImage;
      embedder->axes = scripted.axes;
      co_return embedder;
    };
    // The switch has to be in the index before the scanner starts, or its first pass ends in the
    // phase off.
    a.index->putKv(kClipSearchOnKey, "1");
  }
  // The order matters: stop, then spin until the loop has ended, then drain the blocking pool.
  // Work still running would otherwise touch the index, store and timers while these members are
  // destroyed. a.scanner is null when a test built none.
  ~ClipScannerTest() override {
    for (auto* scanner : {a.scanner.get()})
      if (scanner) scanner->stop();
    spinUntil([&] { return !a.scanner || !a.scanner->running(); });
    EXPECT_TRUE(blockingPool().waitForDone(60'000));
  }

  // Keys in the order the store lists them. Tests take [0] as the oldest shard, which holds
  // because the zero-padded numbers sort as text the way they sort as numbers.
  std::vector<std::string> shardKeys() {
    std::vector<std::string> keys;
    for (const auto& object : store->list(clip::kClipShardPrefix).objects)
      keys.push_back(object.key);
    return keys;
  }
  // Reads a shard through the same check of signature and trust that a receiving device uses. A
  // body that does not parse gives an empty list, so the caller's size check fails instead of the
  // test crashing.
  std::vector<sync::db::ClipShardEntry> shardEntries(const std::string& key) {
    auto checked = search::readScanShard(*store, *crypto, *trust, clip::kClipShardPrefix, key);
    EXPECT_EQ(checked.reading, search::ShardReading::verified);
    return clip::parseClipShard(checked.body).value_or(std::vector<sync::db::ClipShardEntry>{});
  }
};

TEST_F(ClipScannerTest, ScansNewestFirstStoresShipsAndCountsWhatItCouldNotRead) {
  // The last number is the capture time, and larger is newer: red (30), blue (20), gone (10),
  // locked (5), junk (1). That order is seen again in the shard, where entries[0] is red and
  // entries[2] is junk.
  a.addPhoto("red", "red", 30);
  a.addPhoto("blue", "blue", 20);
  a.addPhoto("gone", "missing", 10);
  a.addPhoto("locked", "sealed", 5);
  a.addPhoto("junk", "junk", 1);
  auto scanner = a.build();
  EXPECT_EQ(scanner->status().phase, ClipScanPhase::starting);
  scanner->start();
  ASSERT_TRUE(phaseIs(*scanner, ClipScanPhase::idle));
  EXPECT_TRUE(scanner->scansHere());
  // "gone" and "locked" could not be read and get no row. "junk" was read but gave no vector, so
  // it counts as a row and not as skipped: 5 photos, 2 skipped, 3 rows.
  EXPECT_EQ(scanner->skipped(), 2);
  auto rows = a.rows();
  ASSERT_EQ(rows.size(), 3u);
  // Vectors are stored as signed bytes scaled to their largest value, so a unit vector has 127 on
  // its own axis: 0 for red, 2 for blue.
  EXPECT_EQ(int8_t(rows.at("red")->at(0)), 127);
  EXPECT_EQ(int8_t(rows.at("blue")->at(2)), 127);
  EXPECT_FALSE(rows.at("junk").has_value());  // looked at, gave no vector: shipped, never again
  EXPECT_FALSE(store->get(sync::db::kClipManifestKey).empty());
  ASSERT_EQ(shardKeys(), (std::vector<std::string>{"ml/clip/1/shards/devA/000000000001"}));
  auto entries = shardEntries(shardKeys()[0]);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].fileId, "red");
  EXPECT_FALSE(entries[2].vec.has_value());
  // Shipping marks the rows as shipped and moves the shard number on in the index, which keeps the
  // next shard from reusing the key that ends in 1.
  EXPECT_TRUE(sync::db::unshippedClipVectors(*a.index).empty());
  EXPECT_EQ(sync::db::getKv(*a.index, clip::kClipShardSeqKey), "1");
  // Keys are padded to 12 digits; longer numbers are written in full.
  search::ScanShardKeys keys{clip::kClipShardPrefix, "devA"};
  EXPECT_EQ(keys.keyOf(7), "ml/clip/1/shards/devA/000000000007");
  EXPECT_EQ(keys.keyOf(1234567890123), "ml/clip/1/shards/devA/1234567890123");

  // Waking every 30 s asks nothing again of the unreadable files and writes nothing more.
  int reads = *a.reads;
  timers.advance(30s);
  ASSERT_TRUE(phaseIs(*scanner, ClipScanPhase::idle));
  // Writes still queued for the index have to land before the counts are compared, or an unwanted
  // one could be missed.
  a.index.drain();
  EXPECT_EQ(*a.reads, reads);
  EXPECT_EQ(shardKeys().size(), 1u);
}

TEST_F(ClipScannerTest, ANewScannerGoesOnWhereTheLastOneStoppedThenFromTheNewest) {
  // Capture times are 50, 40, 30, 20 and 10 for p0 to p4, so the cursor {30, "p2"} below names p2
  // as the last photo looked at. The scan goes on with p3 and p4, then wraps round to p0, p1 and
  // p2.
  for (int i = 0; i < 5; ++i)
    a.addPhoto("p" + std::to_string(i), "red", 50 - 10 * i);
  sync::db::saveCandidateCursor(*a.index, sync::db::kClipCursorKey, sync::db::CandidateCursor{30, "p2"});
  auto scanner = a.build();
  scanner->start();
  ASSERT_TRUE(phaseIs(*scanner, ClipScanPhase::idle));
  // Rows are added as photos are finished, so the rowid order is the order of scanning.
  auto stored = a.index->call([](sync::db::DbContext& context) {
    std::vector<std::string> ids;
    context.eachRow("SELECT file_id FROM ml_clip ORDER BY rowid", {},
                    [&](const sync::db::RowView& row) { ids.emplace_back(row.text(0)); });
    return ids;
  });
  EXPECT_EQ(stored, (std::vector<std::string>{"p3", "p4", "p0", "p1", "p2"}));
  // Nothing is left to walk past: the next scanner starts from the newest.
  EXPECT_EQ(sync::db::savedClipScanCursor(*a.index), std::nullopt);
}

TEST_F(ClipScannerTest, OffUntilSwitchedOnAndWhilePaused) {
  sync::db::deleteKv(*a.index, kClipSearchOnKey);
  a.addPhoto("red", "red", 1);
  auto scanner = a.build();
  scanner->start();
  ASSERT_TRUE(phaseIs(*scanner, ClipScanPhase::off));
  EXPECT_TRUE(a.rows().empty());
  // Any text counts as on.
  a.index->putKv(kClipSearchOnKey, "");
  scanner->wake();
  ASSERT_TRUE(phaseIs(*scanner, ClipScanPhase::idle));
  EXPECT_EQ(a.rows().size(), 1u);
  scanner->setPaused(true);
  ASSERT_TRUE(phaseIs(*scanner, ClipScanPhase::off));
  // The pause is kept in the index under a key of its own, apart from the search switch; both show
  // as the phase off.
  EXPECT_EQ(sync::db::getKv(*a.index, kClipScanPausedKey), "1");
  scanner->setPaused(false);
  ASSERT_TRUE(phaseIs(*scanner, ClipScanPhase::idle));
}

TEST_F(ClipScannerTest, WaitsForTheChargerTheModelAndTheOtherScansWithTheirTexts) {
  a.addPhoto("red", "red", 1);
  auto scanner = a.build();
  a.vision = false;
  scanner->start();
  // The whole status is compared, so a pause for another reason, with another text, does not pass.
  ASSERT_TRUE(spinUntil([&] {
    return scanner->status() == ClipScanStatus{ClipScanPhase::paused, "Waiting for the model"};
  }));
  a.vision = true;
  a.othersBusy = true;
  scanner->wake();
  ASSERT_TRUE(spinUntil([&] {
    return scanner->status() == ClipScanStatus{ClipScanPhase::paused, "Waiting for the face and text scans"};
  }));
  // While uploads drain the scans run side by side at the slow pace, and idle without housekeeping.
  a.pace = drainingScanPace();
  scanner->wake();
  ASSERT_TRUE(phaseIs(*scanner, ClipScanPhase::idle));
  EXPECT_EQ(a.rows().size(), 1u);
  EXPECT_TRUE(shardKeys().empty());
  // One open with one thread. Neither of the two waits above opened the model.
  EXPECT_EQ(opened, (std::vector<int>{1}));
  // A hold of another device's scanning: takes in only, and shows that it does not scan here.
  a.hold = "";
  a.addPhoto("blue", "blue", 2);
  scanner->wake();
  // The phase is still idle from the pass before, so waiting for idle alone would return at once.
  // The change of scansHere shows that the hold has been seen.
  ASSERT_TRUE(spinUntil([&] { return !scanner->scansHere(); }));
  ASSERT_TRUE(phaseIs(*scanner, ClipScanPhase::idle));
  // "blue" was added under the hold and stays unscanned; the one row is still "red".
  EXPECT_EQ(a.rows().size(), 1u);
}

TEST_F(ClipScannerTest, PrefetchFollowsThePace) {
  struct Case {
    ScanPace pace;
    int inFlight;
  };
  // Eight photos are more than the largest expected count, 3, so it is the pace that limits the
  // reads and not a lack of photos.
  for (const Case& c :
       {Case{ScanPace{2, 6, 0ms, false}, 3}, Case{batteryScanPace(), 1}, Case{drainingScanPace(), 2}}) {
    Device d{"devP", store, crypto, trust, timers};
    d.index->putKv(kClipSearchOnKey, "1");
    for (int i = 0; i < 8; ++i)
      d.addPhoto("p" + std::to_string(i), "green", i);
    d.pace = c.pace;
    d.open = a.open;
    // The gate is closed before the scanner is built: reads are counted as they start but do not
    // finish, which freezes the number in flight.
    d.gate->set(false);
    auto scanner = d.build();
    scanner->start();
    // With the reads held, what the batch started is what it prepares ahead.
    ASSERT_TRUE(spinUntil([&] { return *d.reads >= c.inFlight; }));
    // The wait above ends as soon as the count is reached. This round of the event loop gives one
    // read too many the chance to start before the exact comparison.
    QCoreApplication::processEvents();
    EXPECT_EQ(*d.reads, c.inFlight);
    d.gate->set(true);
    // The slow paces sleep between photos on the fake clock.
    ASSERT_TRUE(spinUntil([&] {
      // Time moves on with each try of the condition, as the number of sleeps differs between the
      // paces.
      timers.advance(200ms);
      return scanner->status().phase == ClipScanPhase::idle;
    }));
    EXPECT_EQ(d.rows().size(), 8u);
    // The fixture's destructor stops a.scanner and knows nothing of this one, and `d` ends with
    // this turn of the loop, so the scanner has to finish here.
    scanner->stop();
    ASSERT_TRUE(spinUntil([&] { return !scanner->running(); }));
  }
}

// Stopped as its owner goes while a read is out, the loop comes back when the program's end runs the loop,
// and not before: the scanner's work holds it until then.
TEST_F(ClipScannerTest, ALoopLeftWaitingOnAReadComesBackAtTheProgramsEnd) {
  a.addPhoto("p", "green", 1);
  a.gate->set(false);
  auto scanner = a.build();
  scanner->start();
  // The loop has to be inside a held read before it is stopped; a stop before that would not leave
  // it waiting on one.
  ASSERT_TRUE(spinUntil([&] { return *a.reads >= 1; }));
  RunningWork work = scanner->work();
  endLater([scanner] { scanner->stop(); }, work);
  EXPECT_TRUE(work.running());
  // The stop alone has not ended the work. With the read let go, awaitEndingWork has up to 10 s to
  // bring the loop to its end.
  a.gate->set(true);
  EXPECT_TRUE(awaitEndingWork(10s));
  EXPECT_FALSE(work.running());
  EXPECT_FALSE(scanner->running());
}

TEST_F(ClipScannerTest, FreshUploadsComeFirstAndFilesAlreadyDoneAreSkipped) {
  a.addPhoto("done", "green", 1);
  auto scanner = a.build();
  scanner->start();
  ASSERT_TRUE(phaseIs(*scanner, ClipScanPhase::idle));
  // Idle keeps the inbox: an upload wakes the scanner, and its thumbnail goes before older files.
  a.index.exec(
      "INSERT INTO files (id, created_hlc, meta_json, kind, capture_ms) VALUES ('newest', 'h', '{}', "
      "'image', 100), ('fresh', 'h', '{}', 'image', 0)");
  // Forgets the embedding of "done", so the list shows what the next pass embeds and nothing else.
  scripted.axes->clear();
  a.inbox->offer("done", toBytes("blue"));
  a.inbox->offer("fresh", toBytes("blue"));
  // Two rows are "done" and "fresh". The counts are awaited first because the phase was idle
  // already when the pictures were offered.
  ASSERT_TRUE(spinUntil([&] { return a.rows().size() == 2 && scanner->skipped() == 1; }));
  ASSERT_TRUE(phaseIs(*scanner, ClipScanPhase::idle));
  // "fresh" came from the inbox (blue), "newest" has no thumbnail anywhere, "done" was passed over.
  EXPECT_EQ(*scripted.axes, (std::vector<int>{2}));
  EXPECT_EQ(scanner->skipped(), 1);
  // A wait other than idle lets the inbox go.
  sync::db::deleteKv(*a.index, kClipSearchOnKey);
  scanner->wake();
  ASSERT_TRUE(phaseIs(*scanner, ClipScanPhase::off));
  a.inbox->offer("later", toBytes("red"));
  EXPECT_TRUE(a.inbox->items.empty());
}

TEST_F(ClipScannerTest, ThreeModelFailuresInARowFailTheScanAndRetryStartsOver) {
  for (int i = 0; i < 5; ++i)
    a.addPhoto("p" + std::to_string(i), "red", 10 - i);
  // Two failures, then a success: both rows stay without a vector and the streak is gone.
  *scripted.failures = {"clip worker stopped", "clip worker stopped"};
  auto scanner = a.build();
  scanner->start();
  ASSERT_TRUE(phaseIs(*scanner, ClipScanPhase::idle));
  auto rows = a.rows();
  EXPECT_FALSE(rows.at("p0") || rows.at("p1"));
  EXPECT_TRUE(rows.at("p2") && rows.at("p3") && rows.at("p4"));
  // The worker is opened again after each failure.
  EXPECT_EQ(opened.size(), 3u) << ::testing::PrintToString(opened);

  // The new photos are older than the first five, with times 5, 4, 3 and 2. The three failures hit
  // p5, p6 and p7, and p8 is not reached.
  for (int i = 5; i < 9; ++i)
    a.addPhoto("p" + std::to_string(i), "red", 10 - i);
  *scripted.failures = {"clip worker stopped", "clip worker stopped", "clip worker stopped"};
  int64_t removals = sync::db::readKvInt(*a.index, sync::db::kClipRemovalsKey);
  timers.advance(30s);
  ASSERT_TRUE(phaseIs(*scanner, ClipScanPhase::failed));
  EXPECT_EQ(scanner->status().message, "The model failed on several photos in a row");
  // The rows written for the streak are taken back in one removal, so the counter rises by one and
  // not once per photo. The five rows of the first pass stay.
  EXPECT_EQ(sync::db::readKvInt(*a.index, sync::db::kClipRemovalsKey), removals + 1);
  EXPECT_EQ(a.rows().size(), 5u);
  // A failed scan has left its loop, so waking it by the timer is not enough; retry() has to start
  // it again.
  EXPECT_FALSE(scanner->running());
  // Nothing of the streak went into a shard.
  for (const auto& key : shardKeys())
    for (const auto& entry : shardEntries(key))
      EXPECT_LT(entry.fileId, "p5");

  // The script of failures is used up by now, so p5 to p8 are embedded: 5 + 4 = 9 rows.
  scanner->retry();
  ASSERT_TRUE(phaseIs(*scanner, ClipScanPhase::idle));
  EXPECT_EQ(a.rows().size(), 9u);
  EXPECT_TRUE(a.rows().at("p8").has_value());
}

TEST_F(ClipScannerTest, ARealWorkerThatEndsMidRequestCountsTowardTheStreak) {
  for (int i = 0; i < 3; ++i)
    a.addPhoto("p" + std::to_string(i), "red", i);
  auto ends = std::make_shared<std::atomic<int>>(0);
  a.open = [ends](int threads) -> QCoro::Task<std::shared_ptr<ClipEmbedder>> {
    ClipWorkerStart start;
    start.visionModel = clip_testing::fixturePath("clip_vision.onnx");
    start.threads = threads;
    ClipWorkerHooks hooks{[ends](ClipRequestKind kind) {
      // Requests that are not pictures pass, so closing the worker still works. Returning false
      // for a picture makes the worker end without an answer.
      if (kind != ClipRequestKind::image) return true;
      ++*ends;
      return false;
    }};
    auto engine = [](const ClipWorkerStart& s,
                     const std::optional<std::string>& tokenizer) -> std::unique_ptr<ClipInference> {
      return ClipEngine::open(s.textModel, s.threads, tokenizer, s.visionModel);
    };
    co_return co_await ClipWorker::spawnWith(start, engine, UiTimers::system(), hooks);
  };
  auto scanner = a.build();
  scanner->start();
  ASSERT_TRUE(phaseIs(*scanner, ClipScanPhase::failed));
  EXPECT_EQ(scanner->status().message, "The model failed on several photos in a row");
  // Each worker dies on its first picture and a new one is opened for the next, so three photos
  // make three dead workers, just enough for the streak.
  EXPECT_EQ(*ends, 3);
  EXPECT_TRUE(a.rows().empty());
}

TEST_F(ClipScannerTest, FlushesAfter500VectorsAndAgainWhenIdle) {
  a.index->call([](sync::db::DbContext& context) {
    // One transaction for the 510 rows, as committing each by itself would be far slower.
    context.transaction([&] {
      for (int i = 0; i < 510; ++i)
        context.execute(
            "INSERT INTO files (id, created_hlc, meta_json, kind, capture_ms) VALUES (?, 'h', '{}', 'image', "
            "?)",
            {sync::db::DbValue("f" + std::to_string(1000 + i)), sync::db::DbValue(int64_t(i))});
    });
  });
  for (int i = 0; i < 510; ++i)
    a.thumbs["f" + std::to_string(1000 + i)] = "green";
  auto scanner = a.build();
  scanner->start();
  ASSERT_TRUE(spinUntil([&] { return scanner->status().phase == ClipScanPhase::idle; }, 120'000));
  auto keys = shardKeys();
  ASSERT_EQ(keys.size(), 2u);
  // 510 vectors split as 500, shipped as soon as that many were stored, and 10, shipped when the
  // scan went idle.
  EXPECT_EQ(shardEntries(keys[0]).size(), 500u);
  EXPECT_EQ(shardEntries(keys[1]).size(), 10u);
}

// Device A scans on the strict S3 stand-in; device B, with the text half only, takes in A's shards and its
// search finds A's photos, best first.
TEST_F(ClipScannerTest, ASecondDeviceTakesInTheShardsAndFindsThePhotos) {
  ombrel::testing::S3StandIn server;
  const auto& o = server.options();
  auto bucket = std::make_shared<storage::S3ObjectStore>(
      storage::S3Config(*storage::parseUrl(server.endpoint()), o.region, o.bucket, o.accessKey, o.secretKey,
                        std::nullopt, true, true));
  Device first{"devA", bucket, crypto, trust, timers};
  Device second{"devB", bucket, crypto, trust, timers};
  // Both devices know the same three files, since a shard carries vectors by file id and not the
  // files themselves.
  for (Device* d : {&first, &second}) {
    d->index->putKv(kClipSearchOnKey, "1");
    d->addPhoto("red1", "red", 3);
    d->addPhoto("blue1", "blue", 2);
    d->addPhoto("red2", "red", 1);
  }
  first.thumbs["red2"] = "red";
  first.open = [](int threads) -> QCoro::Task<std::shared_ptr<ClipEmbedder>> {
    ClipWorkerStart start;
    start.visionModel = clip_testing::fixturePath("clip_vision.onnx");
    start.threads = threads;
    co_return co_await ClipWorker::spawn(start);
  };
  // Without the vision model B cannot make a vector itself, so the three rows checked below can
  // have come only from A's shards.
  second.vision = false;
  second.open = first.open;
  auto scanA = first.build();
  auto scanB = second.build();
  scanA->start();
  // B starts after A is idle, when the last shard is in the bucket; started earlier, it could list
  // too few.
  ASSERT_TRUE(spinUntil([&] { return scanA->status().phase == ClipScanPhase::idle; }, 60'000));
  scanB->start();
  ASSERT_TRUE(spinUntil(
      [&] {
        return scanB->status() == ClipScanStatus{ClipScanPhase::paused, "Waiting for the model"};
      },
      60'000));
  EXPECT_EQ(second.rows().size(), 3u);

  auto search = ClipSearch::create(second.db(), []() -> QCoro::Task<std::shared_ptr<ClipEmbedder>> {
    ClipWorkerStart start;
    start.textModel = clip_testing::fixturePath("clip_text.onnx");
    start.tokenizer = clip_testing::fixturePath("tokenizer.json");
    co_return co_await ClipWorker::spawn(start);
  });
  auto find = [&](std::string text) {
    // The outer optional is empty until the search returns, the middle one is empty when a newer
    // search took over, and the innermost value is the list of file ids.
    std::optional<std::optional<std::vector<std::string>>> found;
    // The coroutine takes its values as parameters, which are copied into its frame. Captures
    // would live in the temporary lambda, which is gone after this statement while the coroutine
    // may still be suspended.
    [](std::shared_ptr<ClipSearch> search, std::string text, auto* into) -> QCoro::Task<> {
      into->emplace(co_await search->search(text));
    }(search, text, &found);
    EXPECT_TRUE(spinUntil([&] { return found.has_value(); }, 60'000));
    return found.value_or(std::nullopt).value_or(std::vector<std::string>{});
  };
  auto red = find("red");
  ASSERT_GE(red.size(), 2u);
  // Compared as a set, because the test leaves the order of the two red photos between themselves
  // open.
  EXPECT_EQ(std::set<std::string>(red.begin(), red.begin() + 2), (std::set<std::string>{"red1", "red2"}));
  auto blue = find("blue");
  ASSERT_GE(blue.size(), 1u);
  EXPECT_EQ(blue[0], "blue1");
  bool closed = false;
  [](std::shared_ptr<ClipSearch> search, bool* closed) -> QCoro::Task<> {
    co_await search->close();
    *closed = true;
  }(search, &closed);
  ASSERT_TRUE(spinUntil([&] { return closed; }));
  scanA->stop();
  scanB->stop();
  ASSERT_TRUE(spinUntil([&] { return !scanA->running() && !scanB->running(); }));
}

TEST_F(ClipScannerTest, ShardsOfARemovedDeviceAreRecordedAndNotApplied) {
  Device b{"devB", store, crypto, trust, timers};
  b.index->putKv(kClipSearchOnKey, "1");
  a.addPhoto("red", "red", 1);
  b.addPhoto("red", "red", 1);
  auto scanA = a.build();
  scanA->start();
  ASSERT_TRUE(phaseIs(*scanA, ClipScanPhase::idle));
  ASSERT_EQ(shardKeys().size(), 1u);
  // Revoked after its shard was stored: the shard itself is intact, and it is the trust at the
  // time of taking in that decides.
  trust->revoked.insert("devA");
  b.vision = false;
  auto scanB = b.build();
  scanB->start();
  ASSERT_TRUE(phaseIs(*scanB, ClipScanPhase::paused));
  EXPECT_TRUE(b.rows().empty());
  // Recorded even though nothing was applied, so that the shard counts as dealt with.
  EXPECT_TRUE(sync::db::knowsShard(*b.index, shardKeys()[0]));
  scanB->stop();
  ASSERT_TRUE(spinUntil([&] { return !scanB->running(); }));
}

TEST_F(ClipScannerTest, NewerShardsWaitUnopenableOnesAreRecordedAndOwnRowsWin) {
  a.addPhoto("mine", "red", 1);
  ombrel::testing::FakeClock clock;
  // The own row is filled with 1 and the foreign shard carries 9 for the same file, so the bytes
  // show which of them won.
  sync::db::storeClipVector(*a.index, "mine", Bytes(768, 1), 0.5, clock);
  RigSigner other;
  trust->pins["devC"] = other.publicKey();
  search::ScanShardKeys keys{clip::kClipShardPrefix, "devC"};
  // Stands for devC's own index: it holds devC's shard number, so the two writes below get the
  // keys 1 and 2, and the garbage is put at 3.
  sync::db::fixtures::TestIndex scratch;
  // A shard of a newer version, one that is fine, and garbage at a shard key.
  search::writeScanShard(*scratch, *store, *crypto, other, keys, toBytes(R"({"v":2,"files":[]})"),
                         clip::kClipShardSeqKey);
  search::writeScanShard(
      *scratch, *store, *crypto, other, keys,
      clip::encodeClipShard({{"mine", 0.1, Bytes(768, 9)}, {"theirs", 0, std::nullopt}}, "m"),
      clip::kClipShardSeqKey);
  store->put(keys.keyOf(3), Bytes{1, 2, 3});
  a.vision = false;
  auto scanner = a.build();
  scanner->start();
  ASSERT_TRUE(phaseIs(*scanner, ClipScanPhase::paused));
  auto rows = a.rows();
  EXPECT_EQ(rows.at("mine"), Bytes(768, 1));
  // An entry without a vector still makes a row, so at() finds "theirs" and the row is empty.
  EXPECT_FALSE(rows.at("theirs").has_value());
  // A shard of a newer version stays unrecorded, so it can still be taken in later. The good shard
  // and the garbage are both recorded.
  EXPECT_FALSE(sync::db::knowsShard(*a.index, keys.keyOf(1)));
  EXPECT_TRUE(sync::db::knowsShard(*a.index, keys.keyOf(2)));
  EXPECT_TRUE(sync::db::knowsShard(*a.index, keys.keyOf(3)));
}

// Lists fail while `down` holds, as an unreachable bucket does.
struct DownStore final : ombrel::testing::ForwardingStore {
  using ForwardingStore::ForwardingStore;
  // Atomic, because the test clears it while a list call may be running on another thread.
  std::atomic<bool> down{true};
  storage::ListPage list(const std::string& prefix, const storage::ListOptions& options) override {
    if (down) throw storage::StoreNetworkFailure("unreachable");
    return ForwardingStore::list(prefix, options);
  }
};

TEST_F(ClipScannerTest, AnUnreachableBucketPausesAndAClosedIndexEndsTheLoopQuietly) {
  auto down = std::make_shared<DownStore>(*store);
  Device d{"devD", down, crypto, trust, timers};
  d.index->putKv(kClipSearchOnKey, "1");
  d.addPhoto("red", "red", 1);
  d.open = a.open;
  auto scanner = d.build();
  scanner->start();
  ASSERT_TRUE(spinUntil([&] {
    return scanner->status() == ClipScanStatus{ClipScanPhase::paused, "The bucket cannot be reached"};
  }));
  down->down = false;
  // No wake() here: the scanner has to try the bucket again by itself once its timer runs out.
  timers.advance(std::chrono::seconds(60));
  ASSERT_TRUE(phaseIs(*scanner, ClipScanPhase::idle));
  EXPECT_EQ(d.rows().size(), 1u);
  d.index->close();
  scanner->wake();
  ASSERT_TRUE(spinUntil([&] { return !scanner->running(); }));
  // The loop ended because its index was closed, and the last phase stays as it was: this is not
  // shown as a failed scan.
  EXPECT_EQ(scanner->status().phase, ClipScanPhase::idle);
}

}  // namespace
}  // namespace ombrel::clip_scan_testing
