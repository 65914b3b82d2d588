/*
 * Runs the face scanner against a test index, a bucket in memory and a fake face engine, then
 * checks the providers that show its state. A Scan holds what one device needs, and make() hands
 * its fields to a new scanner, so a gate, grouping, opener, model reader or trust must be set
 * before make(). The pace, the wait reason and the store's down flag are looked up during the run
 * and may change at any time. A test adds photos, starts the scanner, spins until a status or
 * count appears, and then reads the tables and the bucket. Two Scans on one Library act as two
 * devices of that library.
 */
#include "features/people/scan/face_scanner.h"

#include <gtest/gtest.h>

#include <future>
#include <map>
#include <set>
#include <thread>

#include "core/onnx_native/onnx_native.h"
#include "core/providers/core_providers.h"
#include "core/throttled_query/throttle_clock.h"
#include "core_crypto/src/device_signing_key.h"
#include "core_crypto/src/library_keys.h"
#include "core_storage/src/common/store_errors.h"
#include "core_storage/src/memory/memory_object_store.h"
#include "core_sync/src/db/face_queries.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/tests/query_fixtures.h"
#include "features/library/thumbs/thumb_cache.h"
#include "features/people/engine/face_model_assets.h"
#include "features/people/scan/face_scan_providers.h"
#include "features/people/scan/face_shards.h"
#include "features/people/worker/tests/fake_face_finder.h"
#include "features/sync/scan/library_scanner.h"
#include "features/upload/providers/upload_providers.h"
#include "testing/src/fake_clock.h"
#include "testing/src/fake_ui_timers.h"
#include "testing/src/forwarding_store.h"
#include "testing/src/spin_until.h"
#include "testing/src/temp_dir.h"

namespace ombrel::people::face_scanner_test {

using namespace std::chrono_literals;
using sync::db::DbContext;
using sync::db::DbValue;
using sync::db::fixtures::TestIndex;

// Each signer draws its own key pair, so two Scans sign differently and one must pin the other's
// publicKey() to take in its shards.
struct ScanSigner : sync::DeviceSigner {
  crypto::DeviceSigningKey key = crypto::DeviceSigningKey::generate();
  Bytes sign(ByteView message) const override { return key.sign(message); }
  const Bytes& publicKey() const override { return key.publicKey(); }
};

// Revokes no writer and pins none, so another device's shard finds no key here. It is the default
// because most scans below run alone.
struct NoOneTrusted : search::ShardTrust {
  bool isRevoked(const std::string&) override { return false; }
  std::optional<Bytes> pinnedKey(const std::string&) override { return std::nullopt; }
};

// A bucket whose listing fails as an unreachable one does, while `down` holds.
struct FlakyStore : ombrel::testing::ForwardingStore {
  using ForwardingStore::ForwardingStore;
  // Atomic, so a test can flip it whichever thread list() runs on.
  std::atomic<bool> down{false};
  // Only the listing fails; what else the store is asked goes on to the bucket. The scanner shows
  // this exception as a pause, not as a failure.
  storage::ListPage list(const std::string& prefix, const storage::ListOptions& options) override {
    if (down) throw storage::StoreNetworkFailure("down");
    return ForwardingStore::list(prefix, options);
  }
};

// Thumbnails in these tests hold their own file id as bytes, which lets the decode function in
// make() tell which file it was given.
Bytes bytesOf(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

// Trusts the writers whose keys it was given.
struct PinnedTrust : search::ShardTrust {
  // Keyed by device id. An id without an entry answers nullopt, which keeps an unknown writer
  // apart from one whose key does not match.
  std::map<std::string, Bytes> pins;
  bool isRevoked(const std::string&) override { return false; }
  std::optional<Bytes> pinnedKey(const std::string& deviceId) override {
    auto found = pins.find(deviceId);
    if (found == pins.end()) return std::nullopt;
    return found->second;
  }
};

// What the devices of one library share: its keys and its bucket.
struct Library {
  // Drawn once per Library. Scans that share the Library share these keys and can open each
  // other's shards; a Scan with a Library of its own could not.
  crypto::LibraryKeys keys{"lib", crypto::GuardedKey::random(), crypto::GuardedKey::random(), Bytes(32, 1),
                           crypto::GuardedKey::random()};
  std::shared_ptr<storage::MemoryObjectStore> bucket = std::make_shared<storage::MemoryObjectStore>();
};

// The order of the members matters: bucket and crypto are built from library, db from index, store
// from bucket and cache from cacheDir. scanner is declared after them, so it is released while
// they still stand. The callbacks made in make() hold `this`, so a Scan must stay where it was
// built.
struct Scan {
  explicit Scan(std::shared_ptr<Library> shared = std::make_shared<Library>(), std::string id = "devA")
      : library(std::move(shared)), deviceId(std::move(id)) {}

  std::shared_ptr<Library> library;
  std::string deviceId;
  TestIndex index;
  // The deleter does nothing because index owns the database. Holding db therefore does not keep
  // the database alive, which is why the destructor waits for the scanner to finish.
  std::shared_ptr<sync::db::LibraryDb> db{index.db.get(), [](sync::db::LibraryDb*) {}};
  std::shared_ptr<storage::MemoryObjectStore> bucket = library->bucket;
  // The scanner goes through this wrapper, while the tests read bucket directly and still see its
  // contents when down is set.
  std::shared_ptr<FlakyStore> store = std::make_shared<FlakyStore>(*bucket);
  std::shared_ptr<sync::SodiumSyncCrypto> crypto = std::make_shared<sync::SodiumSyncCrypto>(library->keys);
  std::shared_ptr<search::ShardTrust> trust = std::make_shared<NoOneTrusted>();
  FaceRegroupJob::Grouping grouping = groupFaces;
  ombrel::testing::TempDir cacheDir;
  std::shared_ptr<library::ThumbCache> cache =
      std::make_shared<library::ThumbCache>(cacheDir.path(), 1 << 22);
  std::shared_ptr<ScanSigner> signer = std::make_shared<ScanSigner>();
  std::shared_ptr<ScanInbox> inbox = std::make_shared<ScanInbox>();
  std::shared_ptr<testing::FakeFinderLog> log = std::make_shared<testing::FakeFinderLog>();
  std::shared_ptr<testing::Gate> gate;
  ombrel::testing::FakeUiTimers timers;
  ScanPace pace{2, 1, 0ms, false};
  // Empty means that nothing holds the scan back; a text becomes the message of the paused status.
  // A change is noticed only when the scanner asks again, so tests advance the timers after
  // setting it.
  std::optional<std::string> waitReason;
  std::function<std::pair<Bytes, Bytes>()> readModels = [] { return std::pair(Bytes{1}, Bytes{2}); };
  // Left empty, make() puts in the fake engine's opener with log and gate.
  FaceFinderOpener opener;
  // Filled and read on the application's thread only, in the order in which the decode calls
  // posted their names.
  std::vector<std::string> decoded;
  std::shared_ptr<FaceScanner> scanner;

  // The stop comes before the gate opens, so a worker released from the gate finds the scan
  // already ended and saves nothing. running() must turn false before the members go, since the
  // database is only lent and the callbacks point into this object.
  ~Scan() {
    if (!scanner) return;
    scanner->stop();
    if (gate) gate->open();
    EXPECT_TRUE(ombrel::testing::spinUntil([&] { return !scanner->running(); }));
    ThreadReaper::shared()->drain();
  }

  // Photos with their large thumbnails in the cache, the first one newest. Each decodes to one bright
  // pixel: a face of good quality for the fake engine.
  void addPhotos(const std::vector<std::string>& ids, bool withThumbs = true) {
    // The capture time falls by one per photo and carries on across calls. The first photo gets
    // 2,000,000 and the next 1,999,999, even from a later call, so what is added later counts as
    // older and is scanned later.
    for (const auto& id : ids) {
      index.exec(
          "INSERT INTO files (id, created_hlc, meta_json, kind, capture_ms) VALUES (?, 'h', '{}', 'image', "
          "?)",
          {DbValue(id), DbValue(capture_--)});
      // Without this entry the file stands in the index but has no picture to scan.
      if (withThumbs) cache->put(id, ThumbKind::large, bytesOf(id));
    }
  }
  // May be called again after a stop: the new scanner gets the same index, bucket and cache, and
  // so continues from what the old one saved.
  std::shared_ptr<FaceScanner> make() {
    FaceScannerParts parts;
    parts.db = db;
    parts.store = store;
    parts.crypto = crypto;
    parts.thumbCache = cache;
    parts.deviceId = deviceId;
    parts.signer = signer;
    parts.trust = trust;
    parts.grouping = grouping;
    parts.waitReason = [this] { return waitReason; };
    parts.pace = [this] { return pace; };
    parts.inbox = inbox;
    parts.readModels = readModels;
    // The gate is handed over here, so one set after make() would hold nothing. An opener given by
    // the test ignores the gate unless it passes it on itself.
    parts.opener = opener ? opener : testing::fakeOpener(log, gate);
    parts.decode = [this](ByteView bytes) {
      std::string name(bytes.begin(), bytes.end());
      // Decoding may run on a worker's thread, so the name is posted to the application's thread
      // and the vector needs no lock. The name is a copy, as the view need not outlive the call.
      // Posting before the check below means that a corrupt thumbnail is listed as decoded too.
      QMetaObject::invokeMethod(
          QCoreApplication::instance(), [this, name] { decoded.push_back(name); }, Qt::QueuedConnection);
      if (name.rfind("corrupt", 0) == 0) throw library::ThumbDecodeError("not a picture");
      return library::DecodedThumb{1, Bytes{230, 0, 0, 255}, 1};
    };
    // Time passes for the scanner only when a test advances these timers, so its waits cost no
    // real time.
    parts.timers = &timers;
    scanner = FaceScanner::create(std::move(parts));
    return scanner;
  }
  // Compares the phase and not the text. Where two pauses follow each other, a test has to compare
  // the whole status to tell them apart.
  bool reaches(FaceScanPhase phase) {
    return ombrel::testing::spinUntil([&] { return scanner->status().phase == phase; });
  }
  // face_scans: file id to (face count, shipped).
  std::map<std::string, std::pair<int64_t, bool>> scans() {
    // The call waits for the index's thread, so it would hang while a test holds that thread.
    return db->call([](DbContext& context) {
      std::map<std::string, std::pair<int64_t, bool>> rows;
      for (auto& row : context.select("SELECT file_id, face_count, shipped FROM face_scans"))
        rows[sync::db::convertText(row["file_id"])] = {sync::db::convertInteger(row["face_count"], "c"),
                                                       sync::db::convertInteger(row["shipped"], "s") != 0};
      return rows;
    });
  }
  // The statement must name its column n and give at least one row, because front() of an empty
  // result is undefined. A count(*) without GROUP BY gives one row even over an empty table.
  int64_t count(const std::string& sql) {
    return db->call(
        [&](DbContext& context) { return sync::db::convertInteger(context.select(sql).front()["n"], "n"); });
  }
  std::vector<std::string> shardKeys() {
    std::vector<std::string> keys;
    for (const auto& object : bucket->list(kFaceShardPrefix).objects)
      keys.push_back(object.key);
    return keys;
  }

 private:
  int64_t capture_ = 2'000'000;
};

std::vector<std::string> photoIds(int n, const std::string& prefix = "p") {
  std::vector<std::string> ids;
  for (int i = 0; i < n; ++i) {
    char name[16];
    // Padding to three digits makes the order of the names that of the numbers: p002 comes before
    // p010. A one-letter prefix, three digits and the terminator take 5 of the 16 bytes.
    std::snprintf(name, sizeof name, "%s%03d", prefix.c_str(), i);
    ids.push_back(name);
  }
  return ids;
}

TEST(FaceScannerTest, ScansEveryPhotoNewestFirstPlacesItsFaceAndSharesTheResultsWhenIdle) {
  Scan scan;
  scan.addPhotos(photoIds(120));
  std::vector<FaceScanStatus> seen;
  auto scanner = scan.make();
  // Registered before start(), or the first status, the regroup, would be missed. held is declared
  // after seen and so is released before the vector that the listener writes to.
  auto held = scanner->onStatus([&] { seen.push_back(scanner->status()); });
  scanner->start();
  ASSERT_TRUE(scan.reaches(FaceScanPhase::idle));

  EXPECT_EQ(scan.scans().size(), 120u);
  EXPECT_EQ(scan.count("SELECT count(*) AS n FROM faces"), 120);
  // The first worker placed every face: the fake's faces are all alike, so they share one cluster.
  EXPECT_EQ(scan.count("SELECT count(DISTINCT cluster_id) AS n FROM faces WHERE cluster_id IS NOT NULL"), 1);
  EXPECT_EQ(scan.count("SELECT count(*) AS n FROM faces WHERE cluster_id IS NULL"), 0);
  // Reaching idle includes the sharing: by then no row is left unshipped.
  EXPECT_EQ(scan.count("SELECT count(*) AS n FROM face_scans WHERE shipped = 0"), 0);
  // 120 files fit into one shard of up to a thousand, so there is a single key, with sequence
  // number 1 padded to twelve digits.
  EXPECT_EQ(scan.shardKeys(),
            (std::vector<std::string>{std::string(kFaceShardPrefix) + "devA/000000000001"}));
  EXPECT_TRUE(scan.bucket->head(kFaceManifestKey));
  // Written although the index held no face when the regroup ran. Later tests store this value
  // themselves to go straight to the scan.
  EXPECT_EQ(sync::db::getKv(*scan.db, "faceGroup.version"), "1");
  EXPECT_EQ(scanner->skipped(), 0);
  ASSERT_GE(scan.decoded.size(), 3u);
  // Only the start of the name is checked, because two workers may decode p000 and p001 in either
  // order. p000 to p099 pass, p100 to p119 would not.
  EXPECT_EQ(scan.decoded.front().substr(0, 2), "p0");
  // The index without a grouping regroups before it scans anything.
  ASSERT_GE(seen.size(), 3u);
  // The listener reads the status when it is called, so these entries give the order of the
  // changes: first the regroup, then the plain scan.
  EXPECT_EQ(seen[0], (FaceScanStatus{FaceScanPhase::scanning, "Regrouping faces"}));
  EXPECT_EQ(seen[1], (FaceScanStatus{FaceScanPhase::scanning, ""}));
  EXPECT_EQ(seen.back(), (FaceScanStatus{FaceScanPhase::idle, ""}));
  // Idle, the pool is down to its first worker.
  ASSERT_TRUE(scanner->pool());
  EXPECT_EQ(scanner->pool()->all().size(), 1u);
}

TEST(FaceScannerTest, AMissingThumbnailIsPassedOverAndACorruptOneIsRecordedAsShippedWithoutFaces) {
  Scan scan;
  scan.addPhotos({"good"});
  scan.addPhotos({"absent"}, false);
  scan.addPhotos({"corrupt"});
  scan.make()->start();
  ASSERT_TRUE(scan.reaches(FaceScanPhase::idle));
  using Row = std::pair<int64_t, bool>;
  // The count of -1 sets an unreadable thumbnail apart from a scan that found no face, which is
  // stored as 0. The row also keeps the file from being tried again. "absent" gets no row and
  // shows up only in skipped().
  EXPECT_EQ(scan.scans(), (std::map<std::string, Row>{{"good", {1, true}}, {"corrupt", {-1, true}}}));
  EXPECT_EQ(scan.scanner->skipped(), 1);
  // The passed-over file is not handed out again: the scan rests.
  scan.timers.advance(30s);
  ASSERT_TRUE(scan.reaches(FaceScanPhase::idle));
  EXPECT_EQ(scan.scans().size(), 2u);
}

TEST(FaceScannerTest, ResultsOfAnotherEmbeddingLengthAreNeitherSavedNorHandedOutAgain) {
  Scan scan;
  // The stored faces hold 8 values; the engine now gives 4.
  scan.addPhotos({"old"}, false);
  // This row marks "old" as scanned, so its missing thumbnail is never asked for and does not
  // count as skipped.
  scan.index.exec("INSERT INTO face_scans (file_id, version, face_count, shipped) VALUES ('old', 1, 1, 1)");
  // The blob has 32 bytes, which is eight floats of four bytes. This one stored face is enough to
  // set the length that new results must have.
  scan.index.exec(
      "INSERT INTO faces (id, file_id, version, x, y, w, h, quality, vec, cluster_id) VALUES ('old/1,1,1,1', "
      "'old', 1, 0.1, 0.1, 0.1, 0.1, 0.9, ?, 7)",
      {DbValue(Bytes(32, 0))});
  // A batch takes 50 files, so 60 need a second one. If refused files were handed out again, that
  // second batch would bring back some of the first.
  scan.addPhotos(photoIds(60, "n"));
  scan.make()->start();
  ASSERT_TRUE(scan.reaches(FaceScanPhase::idle));
  EXPECT_EQ(scan.scans().size(), 1u);
  EXPECT_EQ(scan.count("SELECT count(*) AS n FROM faces"), 1);
  // Refused results count as skipped, just like missing thumbnails; all 60 land here because none
  // got a row.
  EXPECT_EQ(scan.scanner->skipped(), 60);
  // Both batches ran: every file was read once, none twice.
  std::set<std::string> once(scan.decoded.begin(), scan.decoded.end());
  EXPECT_EQ(once.size(), 60u);
  // Together with the 60 different names above, a total of 60 shows that no name came twice.
  EXPECT_EQ(scan.decoded.size(), 60u);
}

TEST(FaceScannerTest, OfferedFilesGoFirstAndThoseScannedMeanwhileAreDropped) {
  Scan scan;
  scan.addPhotos({"a1", "a2"});
  // Both are older than a1 and a2 and have no cached thumbnail, so only an offer can supply a
  // picture for "fresh" or bring it to the front.
  scan.addPhotos({"fresh", "done"}, false);
  scan.index.exec("INSERT INTO face_scans (file_id, version, face_count, shipped) VALUES ('done', 1, 0, 1)");
  scan.make();
  scan.inbox->listener = [] {};
  // "done" already has a row in face_scans, so its offer has to be dropped before decoding;
  // otherwise decoded would hold four names.
  scan.inbox->offer("done", bytesOf("done"));
  scan.inbox->offer("fresh", bytesOf("fresh"));
  // Regrouping is not due: the first pass scans.
  scan.db->putKv("faceGroup.version", "1");
  scan.scanner->start();
  ASSERT_TRUE(scan.reaches(FaceScanPhase::idle));
  ASSERT_EQ(scan.decoded.size(), 3u);
  EXPECT_EQ(scan.decoded[0], "fresh");
  // Compared as a set, since two workers may finish a1 and a2 in either order.
  EXPECT_EQ(std::set<std::string>(scan.decoded.begin() + 1, scan.decoded.end()),
            (std::set<std::string>{"a1", "a2"}));
  EXPECT_EQ(scan.scans().at("fresh"), std::pair(int64_t{1}, true));
}

TEST(FaceScannerTest, TheSwitchTheChargerAndTheBucketHoldTheScanUntilTheyLetGo) {
  Scan scan;
  scan.addPhotos({"p"});
  scan.db->putKv("faceGroup.version", "1");
  // Three holds are in place at once, and the status names only the first that applies: the
  // switch, then the charger, then the bucket. The test lifts them in that order to see each one
  // in turn.
  scan.db->putKv(kFaceScanOff, "1");
  scan.waitReason = "Waiting for the charger";
  scan.store->down = true;
  scan.make()->start();
  ASSERT_TRUE(scan.reaches(FaceScanPhase::off));
  scan.scanner->setEnabled(true);
  // The whole status is compared because the next hold has the same phase and differs only in its
  // text.
  ASSERT_TRUE(ombrel::testing::spinUntil([&] {
    return scan.scanner->status() == FaceScanStatus{FaceScanPhase::paused, "Waiting for the charger"};
  }));
  scan.waitReason.reset();
  // Clearing the reason tells the scanner nothing. It asks again when its timer fires, which this
  // advance brings about.
  scan.timers.advance(60s);
  ASSERT_TRUE(ombrel::testing::spinUntil([&] {
    return scan.scanner->status() == FaceScanStatus{FaceScanPhase::paused, "The bucket cannot be reached"};
  }));
  EXPECT_TRUE(scan.scans().empty());
  scan.store->down = false;
  // Here wake() takes the place of the timer, so the test moves no time forward.
  scan.scanner->wake();
  ASSERT_TRUE(scan.reaches(FaceScanPhase::idle));
  EXPECT_EQ(scan.scans().size(), 1u);
}

TEST(FaceScannerTest, AStopDuringInferenceSavesNothingAndShowsNoFailure) {
  Scan scan;
  scan.gate = std::make_shared<testing::Gate>();
  scan.addPhotos({"p"});
  scan.db->putKv("faceGroup.version", "1");
  scan.make()->start();
  // The fake engine has counted the picture and is held at the gate, so the stop below falls in
  // the middle of an inference.
  ASSERT_TRUE(ombrel::testing::spinUntil([&] { return scan.log->pictures.load() == 1; }));
  scan.scanner->stop();
  scan.gate->open();
  ASSERT_TRUE(ombrel::testing::spinUntil([&] { return !scan.scanner->running(); }));
  EXPECT_TRUE(scan.scans().empty());
  // A stop sets no status of its own. The last one stays, and an inference cut short does not turn
  // it into failed.
  EXPECT_EQ(scan.scanner->status().phase, FaceScanPhase::scanning);
}

TEST(FaceScannerTest, SwitchingOffMidBatchLetsTheFileInHandFinishAndStartsNoOther) {
  // The scanner's own switch, or the key written by another (the background-work rows write it).
  for (const bool byTheKey : {false, true}) {
    SCOPED_TRACE(byTheKey ? "the key written" : "the switch");
    Scan scan;
    scan.gate = std::make_shared<testing::Gate>();
    // With a single picture at a time, p2 cannot be under way when the switch is thrown.
    scan.pace = ScanPace{1, 0, 0ms, false};
    scan.addPhotos({"p1", "p2", "p3"});
    scan.db->putKv("faceGroup.version", "1");
    scan.make()->start();
    ASSERT_TRUE(ombrel::testing::spinUntil([&] { return scan.log->pictures.load() == 1; }));
    if (byTheKey) {
      scan.db->putKv(kFaceScanOff, "1");
      // The key's watch runs on the index's thread before this call, and hands the value to this one.
      scan.db->call([](DbContext&) {});
      // Delivers the value that the watch has posted. Without it the gate might open before the
      // scanner knew of the switch, and p2 could start.
      QCoreApplication::processEvents();
    } else {
      scan.scanner->setEnabled(false);
      // setEnabled() returns before the key is in the index, so the test waits for the write
      // before it lets p1 go on.
      ASSERT_TRUE(
          ombrel::testing::spinUntil([&] { return sync::db::getKv(*scan.db, kFaceScanOff).has_value(); }));
    }
    scan.gate->open();
    ASSERT_TRUE(scan.reaches(FaceScanPhase::off));
    using Row = std::pair<int64_t, bool>;
    // p1 is saved but not shipped, since sharing waits for the idle state that this scan has not
    // reached. Switching on again leads there.
    EXPECT_EQ(scan.scans(), (std::map<std::string, Row>{{"p1", {1, false}}}));
    EXPECT_EQ(scan.log->pictures.load(), 1);
    // Switched on by the key, it goes on.
    sync::db::deleteKv(*scan.db, kFaceScanOff);
    ASSERT_TRUE(scan.reaches(FaceScanPhase::idle));
    EXPECT_EQ(scan.scans().size(), 3u);
  }
}

TEST(FaceScannerTest, SavesWaitingBehindTheOneInFlightAreDroppedByAStopAndDoneByTheNextScanner) {
  Scan scan;
  scan.gate = std::make_shared<testing::Gate>();
  // One worker: its first picture waits at the gate, and no other is taken meanwhile.
  scan.pace = ScanPace{1, 0, 0ms, false};
  scan.addPhotos(photoIds(20));
  scan.db->putKv("faceGroup.version", "1");
  scan.make()->start();
  ASSERT_TRUE(ombrel::testing::spinUntil([&] { return scan.log->pictures.load() == 1; }));
  // The index's thread is held: the first save waits on it, and every file placed meanwhile waits for
  // that save.
  std::promise<void> release;
  // A shared future can be copied, as the posted function needs its own copy to wait on.
  auto held = release.get_future().share();
  auto holding = scan.db->database().post([held](DbContext&) { held.wait(); });
  scan.gate->open();
  // The 20 pictures are inferred while no save can get through: one save is in flight and the
  // others are queued behind it.
  ASSERT_TRUE(ombrel::testing::spinUntil([&] { return scan.log->pictures.load() == 20; }));
  // Must come before the release, or the queued saves could go through and nothing would be left
  // to drop.
  scan.scanner->stop();
  release.set_value();
  holding.get();
  ASSERT_TRUE(ombrel::testing::spinUntil([&] { return !scan.scanner->running(); }));
  const int64_t saved = static_cast<int64_t>(scan.scans().size());
  // The exact number is not fixed, because the save in flight may still complete. What matters is
  // that the queue behind it was given up.
  EXPECT_LT(saved, 20);
  // What was saved is whole: every recorded file has its face.
  EXPECT_EQ(scan.count("SELECT count(*) AS n FROM faces"), saved);

  // The second scanner takes only files without a row. The gate is still open, so nothing holds
  // its pictures.
  scan.make()->start();
  ASSERT_TRUE(scan.reaches(FaceScanPhase::idle));
  EXPECT_EQ(scan.scans().size(), 20u);
  EXPECT_EQ(scan.count("SELECT count(*) AS n FROM faces"), 20);
  EXPECT_EQ(scan.count("SELECT count(DISTINCT file_id) AS n FROM faces"), 20);
}

TEST(FaceScannerTest, AFileDoneWithItsPictureLetsTheNextInWhileItsSaveStillWaitsItsTurn) {
  // The near scanner takes p1's print only when the test lets it: p1 has let go of its picture by then.
  search::WakeSignal takeP1;
  // This list and the signal above are declared before scan and so outlive it. The hooks refer to
  // both, and Scan's destructor still lets the scanner's work run out.
  std::vector<std::string> printsTaken;
  Scan scan;
  scan.pace = ScanPace{1, 0, 0ms, false};
  scan.addPhotos({"p1", "p2", "p3"});
  scan.db->putKv("faceGroup.version", "1");
  auto scanner = scan.make();
  // The first hook answers true for each file, so the second is called for each of them and can
  // hold one file back after its inference.
  scanner->setPrintHooks({[](std::string) -> QCoro::Task<bool> { co_return true; },
                          [&](std::string fileId, duplicates::NearPrint) -> QCoro::Task<> {
                            if (fileId == "p1") co_await takeP1;
                            printsTaken.push_back(fileId);
                          }});
  scanner->start();
  // The others are read and inferred meanwhile, one at a time, but none is saved before p1.
  ASSERT_TRUE(ombrel::testing::spinUntil([&] { return printsTaken.size() == 2; }));
  EXPECT_EQ(printsTaken, (std::vector<std::string>{"p2", "p3"}));
  // The pace allows one picture at a time, so three inferences while p1 is suspended prove that p1
  // gave its place back before its print was taken.
  EXPECT_EQ(scan.log->pictures.load(), 3);
  // Saves keep the order of the files: p2 and p3 are ready but queue behind p1.
  EXPECT_TRUE(scan.scans().empty());
  takeP1.fire();
  ASSERT_TRUE(scan.reaches(FaceScanPhase::idle));
  using Row = std::pair<int64_t, bool>;
  EXPECT_EQ(scan.scans(),
            (std::map<std::string, Row>{{"p1", {1, true}}, {"p2", {1, true}}, {"p3", {1, true}}}));
  EXPECT_EQ(scan.count("SELECT count(DISTINCT cluster_id) AS n FROM faces WHERE cluster_id IS NOT NULL"), 1);
}

TEST(FaceScannerTest, TheNextBatchIsInferredWhileTheLastFileWaitsAndSavedOnlyByThatBatch) {
  // Whether the scan is switched off while the last file of the first batch waits.
  for (const bool switchedOff : {false, true}) {
    SCOPED_TRACE(switchedOff ? "switched off" : "going on");
    search::WakeSignal takeLast;
    Scan scan;
    // A batch holds 50 files, so p000 to p049 form the first and p050 to p052 the second.
    scan.addPhotos(photoIds(53));
    scan.db->putKv("faceGroup.version", "1");
    auto scanner = scan.make();
    scanner->setPrintHooks({[](std::string) -> QCoro::Task<bool> { co_return true; },
                            [&](std::string fileId, duplicates::NearPrint) -> QCoro::Task<> {
                              if (fileId == "p049") co_await takeLast;
                            }});
    scanner->start();
    // The first batch's last file waits; the three files of the next one (as many as the pace holds
    // pictures) are inferred meanwhile, but not saved.
    std::map<std::string, std::pair<int64_t, bool>> saved;
    // Both halves are needed: 53 pictures show that the second batch was inferred ahead, and 49
    // rows show that the saves came as far as the file before p049.
    ASSERT_TRUE(ombrel::testing::spinUntil([&] {
      saved = scan.scans();
      return scan.log->pictures.load() == 53 && saved.count("p000") + saved.count("p048") == 2 &&
             saved.size() >= 49;
    }));
    EXPECT_EQ(saved.size(), 49u);
    EXPECT_FALSE(saved.count("p049") || saved.count("p050") || saved.count("p052"));
    if (switchedOff) {
      // The key must be stored before p049 is let go, or the second batch could begin and save its
      // files.
      scanner->setEnabled(false);
      ASSERT_TRUE(
          ombrel::testing::spinUntil([&] { return sync::db::getKv(*scan.db, kFaceScanOff).has_value(); }));
    }
    takeLast.fire();
    if (switchedOff) {
      ASSERT_TRUE(scan.reaches(FaceScanPhase::off));
      // p049 was in hand and is still saved, which makes 49 + 1 = 50. The three results inferred
      // ahead are thrown away.
      EXPECT_EQ(scan.scans().size(), 50u);
      scanner->setEnabled(true);
    }
    ASSERT_TRUE(scan.reaches(FaceScanPhase::idle));
    EXPECT_EQ(scan.scans().size(), 53u);
    EXPECT_EQ(scan.count("SELECT count(*) AS n FROM faces"), 53);
    // Going on, the next batch used what was inferred ahead; switched off, it was dropped and done again.
    EXPECT_EQ(scan.log->pictures.load(), switchedOff ? 56 : 53);
  }
}

TEST(FaceScannerTest, AWorkerThatCannotStartFailsTheScanWithItsTextUntilRetry) {
  struct Case {
    const char* name;
    bool runtimeMissing;
    const char* message;
  };
  // A missing runtime gets a message of its own, while unreadable models end in the general one.
  for (const Case& c :
       {Case{"runtime missing", true, "The face engine is not in this build. A full rebuild adds it."},
        Case{"models unreadable", false, "Face scanning stopped on an error"}}) {
    Scan scan;
    scan.addPhotos({"p"});
    scan.db->putKv("faceGroup.version", "1");
    // Shared and atomic, because the scanner keeps a copy of the callback and may run it on
    // another thread while the test clears the flag.
    auto broken = std::make_shared<std::atomic<bool>>(true);
    if (c.runtimeMissing) {
      auto log = scan.log;
      scan.opener = [broken, log](Bytes detector, Bytes embedder,
                                  int threads) -> std::unique_ptr<FaceFinder> {
        if (*broken) throw OnnxRuntimeUnavailable("libonnxruntime.so: not found");
        return testing::fakeOpener(log)(std::move(detector), std::move(embedder), threads);
      };
    } else {
      scan.readModels = [broken] {
        if (*broken) throw FaceModelUnreadable("no such file");
        return std::pair(Bytes{1}, Bytes{2});
      };
    }
    scan.make()->start();
    ASSERT_TRUE(scan.reaches(FaceScanPhase::failed)) << c.name;
    EXPECT_EQ(scan.scanner->status().text, c.message) << c.name;
    *broken = false;
    // The failed state does not end by itself when the cause is gone; retry() opens the engine
    // anew.
    scan.scanner->retry();
    ASSERT_TRUE(scan.reaches(FaceScanPhase::idle)) << c.name;
    EXPECT_EQ(scan.scans().size(), 1u) << c.name;
  }
}

TEST(FaceScannerTest, AnotherDeviceTakesTheSharedResultsInAndScansNoneOfThoseFiles) {
  auto library = std::make_shared<Library>();
  // This device runs to idle before the second one starts, so its shard is already in the bucket
  // at the other's first listing.
  Scan a(library, "devA");
  a.addPhotos({"p1", "p2", "p3"});
  a.make()->start();
  ASSERT_TRUE(a.reaches(FaceScanPhase::idle));
  ASSERT_EQ(a.shardKeys().size(), 1u);

  Scan b(library, "devB");
  auto trust = std::make_shared<PinnedTrust>();
  // Without this pin the shard would only wait for a key, and devB would scan p1 to p3 itself. It
  // is set before make(), which hands trust over.
  trust->pins["devA"] = a.signer->publicKey();
  b.trust = trust;
  b.addPhotos({"p1", "p2", "p3", "p4"});
  b.make()->start();
  ASSERT_TRUE(b.reaches(FaceScanPhase::idle));
  // Only the file the shard lacks was scanned here; the others came placed and shipped.
  EXPECT_EQ(b.decoded, (std::vector<std::string>{"p4"}));
  using Row = std::pair<int64_t, bool>;
  // Imported rows arrive as shipped, so devB does not send them out again in its own shard.
  EXPECT_EQ(b.scans(), (std::map<std::string, Row>{
                           {"p1", {1, true}}, {"p2", {1, true}}, {"p3", {1, true}}, {"p4", {1, true}}}));
  EXPECT_EQ(b.count("SELECT count(*) AS n FROM faces WHERE cluster_id IS NULL"), 0);
  EXPECT_TRUE(sync::db::knowsShard(*b.db, a.shardKeys()[0]));
  // Its own shard holds only what it scanned itself.
  EXPECT_EQ(b.shardKeys().size(), 2u);
}

TEST(FaceScannerTest, ARegroupWaitsForTheChargerAndGoesOnWhenItComes) {
  Scan scan;
  scan.addPhotos({"p"}, false);
  scan.index.exec("INSERT INTO face_scans (file_id, version, face_count, shipped) VALUES ('p', 1, 1, 1)");
  // Sixteen bytes are four floats, the length the fake engine gives. In little-endian order 1.0f,
  // 0x3f800000, is stored as 00 00 80 3f, hence 0x3f in byte 3 and 0x80 in byte 2.
  Bytes vec(16, 0);
  vec[3] = 0x3f;
  vec[2] = 0x80;  // 1.0f as the first value
  scan.index.exec(
      "INSERT INTO faces (id, file_id, version, x, y, w, h, quality, vec) VALUES ('p/1,1,1,1', 'p', 1, 0.1, "
      "0.1, 0.1, 0.1, 0.9, ?)",
      {DbValue(vec)});
  // Both flags are shared between the test and the grouping function, which runs on another
  // thread, and they live on with the copies the function captured.
  auto entered = std::make_shared<std::atomic<bool>>(false);
  auto finish = std::make_shared<std::atomic<bool>>(false);
  scan.grouping = [entered, finish](const FaceGroupInput& input, const GroupRest& rest) {
    *entered = true;
    // Rests until told to finish; a paused job holds it inside rest.
    while (!*finish) {
      // A pause or a cancel can take hold only inside rest(), so a grouping that never called it
      // could not be held up.
      rest();
      std::this_thread::sleep_for(1ms);
    }
    return std::vector<int32_t>(input.qualities.size(), 1);
  };
  scan.make()->start();
  const FaceScanStatus regrouping{FaceScanPhase::scanning, "Regrouping faces"};
  // Both conditions are needed: the status alone can appear before the function has started on its
  // thread.
  ASSERT_TRUE(ombrel::testing::spinUntil([&] { return scan.scanner->status() == regrouping && *entered; }));
  scan.waitReason = "Waiting for the charger";
  scan.timers.advance(5s);
  ASSERT_TRUE(ombrel::testing::spinUntil([&] {
    return scan.scanner->status() == FaceScanStatus{FaceScanPhase::paused, "Waiting for the charger"};
  }));
  scan.waitReason.reset();
  // The next check of the charger must be scheduled first; advancing with no timer pending would
  // fire nothing and the regroup would stay paused.
  ASSERT_TRUE(ombrel::testing::spinUntil([&] { return scan.timers.pending() > 0; }));
  scan.timers.advance(5s);
  ASSERT_TRUE(ombrel::testing::spinUntil([&] { return scan.scanner->status() == regrouping; }));
  *finish = true;
  ASSERT_TRUE(scan.reaches(FaceScanPhase::idle));
  // The same run was paused and resumed, and the version is stored once it has completed.
  EXPECT_EQ(sync::db::getKv(*scan.db, "faceGroup.version"), "1");
  EXPECT_EQ(scan.count("SELECT count(*) AS n FROM faces WHERE cluster_id IS NOT NULL"), 1);
}

// The end of the scan while a pass waits for its regroup on the blocking pool, as when its provider goes:
// once the end answers, no coroutine of the scan is left waiting for an event loop that may never run
// again, and none holds the scanner (nor the index it holds). A stop alone leaves the pass suspended.
TEST(FaceScannerTest, ItsEndComesBackOnlyAfterThePassAndTheRegroupCameBack) {
  Scan scan;
  scan.addPhotos({"p"}, false);
  scan.index.exec("INSERT INTO face_scans (file_id, version, face_count, shipped) VALUES ('p', 1, 1, 1)");
  Bytes vec(16, 0);
  vec[3] = 0x3f;
  vec[2] = 0x80;
  scan.index.exec(
      "INSERT INTO faces (id, file_id, version, x, y, w, h, quality, vec) VALUES ('p/1,1,1,1', 'p', 1, 0.1, "
      "0.1, 0.1, 0.1, 0.9, ?)",
      {DbValue(vec)});
  auto entered = std::make_shared<std::atomic<bool>>(false);
  // The input does not change, so with one face this loop ends only when rest() throws on the
  // cancel. The return below serves an empty input.
  scan.grouping = [entered](const FaceGroupInput& input, const GroupRest& rest) {
    *entered = true;
    // Rests until the job is cancelled.
    while (!input.qualities.empty()) {
      rest();
      std::this_thread::sleep_for(1ms);
    }
    return std::vector<int32_t>(input.qualities.size(), 1);
  };
  scan.make()->start();
  ASSERT_TRUE(ombrel::testing::spinUntil([&] { return *entered && scan.scanner->running(); }));
  // True means that the pass and the regroup both came back within the ten seconds.
  EXPECT_TRUE(scan.scanner->end(10s));
  EXPECT_FALSE(scan.scanner->running());
  // The one owner left is the fixture's own pointer; a coroutine still suspended in the scanner
  // would show up as a second.
  EXPECT_EQ(scan.scanner.use_count(), 1);
  // A cancelled regroup leaves no version behind, so the next scanner starts it afresh.
  EXPECT_EQ(sync::db::getKv(*scan.db, "faceGroup.version"), std::nullopt);
}

TEST(FaceScanProviders, WithoutADeviceIdOnlyTheIdleScannerRunsAndThereIsNoRow) {
  std::vector<ProviderOverride> list = faceScanRootOverrides();
  list.push_back(deviceIdProvider.overrideWithValue(""));
  ProviderContainer container(std::move(list));
  auto scanner = container.read(faceScannerProvider);
  ASSERT_TRUE(scanner);
  // FaceScanner means the people namespace's class here. The provider hands out the general
  // interface, and the failed cast shows that a different class stands behind it.
  EXPECT_FALSE(std::dynamic_pointer_cast<FaceScanner>(scanner));
  EXPECT_EQ(scanner->status().phase, FaceScanPhase::idle);
  EXPECT_EQ(container.read(faceScanWorkProvider), nullptr);
}

// The background rows see the scanner's phase, its counts and the files it passed over.
TEST(FaceScanProviders, TheRowsViewFollowsTheScanAndItsCounts) {
  Scan scan;
  scan.addPhotos({"a", "b"});
  scan.addPhotos({"absent"}, false);
  scan.make();
  // The counts follow the scan's rows after their cool-down, which passes as it is waited on.
  ombrel::testing::FakeClock coolDowns;
  std::vector<ProviderOverride> list{
      faceScannerProvider.overrideWithValue(std::static_pointer_cast<ombrel::FaceScanner>(scan.scanner)),
      databaseProvider.overrideWithValue(scan.db),
      drainPaceProvider.overrideWithValue(std::shared_ptr<QueryPace>()),
      throttleClockProvider.overrideWithValue(&coolDowns),
  };
  // Only the entry at index 1 is taken, as the scanner is already overridden above. The test
  // therefore depends on the order of that list.
  list.push_back(faceScanRootOverrides()[1]);
  ProviderContainer container(std::move(list));
  auto work = container.read(faceScanWorkProvider);
  ASSERT_TRUE(work);
  int changes = 0;
  auto watching = work->watch([&] { ++changes; });
  EXPECT_EQ(work->snapshot().status.phase, ScanPhase::starting);
  scan.scanner->start();
  // The counts arrive later than the phase, so waiting for idle alone could read them before they
  // are up to date.
  ASSERT_TRUE(ombrel::testing::spinUntil([&] {
    auto shown = work->snapshot();
    return shown.status.phase == ScanPhase::idle && shown.counts && shown.counts->done == 2;
  }));
  const auto shown = work->snapshot();
  // Two of the three photos are done. "absent" stays in the total and appears as passed over
  // instead.
  EXPECT_EQ(shown.counts, (ScanCounts{2, 3, 2}));
  EXPECT_EQ(shown.passedOver, 1);
  EXPECT_EQ(shown.status.message, std::nullopt);
  EXPECT_GT(changes, 0);
  // The watch and then the work are let go while the container and the counter that the callback
  // writes to still exist.
  watching.reset();
  work.reset();
}

TEST(FaceScanProviders, TheRowsShowTheScansMessage) {
  EXPECT_EQ(scanStatusOf({FaceScanPhase::paused, "Waiting for the charger"}),
            (ScanStatus{ScanPhase::paused, "Waiting for the charger"}));
  // An empty text becomes no message at all, so the rows need not tell an empty string from a
  // missing one.
  EXPECT_EQ(scanStatusOf({FaceScanPhase::idle, ""}), (ScanStatus{ScanPhase::idle, std::nullopt}));
}

}  // namespace ombrel::people::face_scanner_test
