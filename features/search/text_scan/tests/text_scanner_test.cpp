/*
 * Runs the text scanner as a whole against stores in memory or a local S3 server, with a scripted
 * engine in place of recognition and timers the test moves by hand. A Device bundles what one
 * installation has: its index, thumbnail cache, signing key and trust list, while the bucket and
 * library keys are shared between devices. Tests set the scene, call make() and start(), run the
 * event loop until a phase or a database state is reached, and then look at the ml_text rows and
 * the shards in the bucket. Stopping leaves coroutines to run out, so Device waits for them when
 * it is destroyed.
 */
#include "features/search/text_scan/text_scanner.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <map>
#include <set>

#include "core/tests/core_test_support.h"
#include "core_crypto/src/device_signing_key.h"
#include "core_crypto/src/library_keys.h"
#include "core_storage/src/common/store_errors.h"
#include "core_storage/src/memory/memory_object_store.h"
#include "core_storage/src/s3/s3_object_store.h"
#include "core_sync/src/db/face_queries.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/tests/query_fixtures.h"
#include "features/library/thumbs/thumb_cache.h"
#include "features/search/text_scan/text_scan_queries.h"
#include "features/search/text_scan/text_shard.h"
#include "testing/src/fake_ui_timers.h"
#include "testing/src/forwarding_store.h"
#include "testing/src/s3_stand_in.h"
#include "testing/src/spin_until.h"
#include "testing/src/temp_dir.h"

namespace ombrel::search::text_scanner_test {

using namespace std::chrono_literals;
using sync::db::DbContext;
using sync::db::DbValue;
using sync::db::ShardText;
using sync::db::fixtures::TestIndex;

// Each signer generates its own key pair, so two of them acting under one device id can be told
// apart by the key pinned for it.
struct KeySigner : sync::DeviceSigner {
  crypto::DeviceSigningKey key = crypto::DeviceSigningKey::generate();
  Bytes sign(ByteView message) const override { return key.sign(message); }
  const Bytes& publicKey() const override { return key.publicKey(); }
};

// A device without a pin is unknown, which is not the same as revoked: the tests below expect a
// shard from an unknown writer to wait and one from a revoked writer to be set aside.
struct MapTrust : ShardTrust {
  std::map<std::string, Bytes> pins;
  std::set<std::string> revoked;
  bool isRevoked(const std::string& deviceId) override { return revoked.count(deviceId) > 0; }
  std::optional<Bytes> pinnedKey(const std::string& deviceId) override {
    auto found = pins.find(deviceId);
    if (found == pins.end()) return std::nullopt;
    return found->second;
  }
};

// Answers each picture (its bytes are the file's name) with a scripted text; "refuse" refuses. While
// `hold` is set, answers wait until `release`.
struct ScriptedEngine : TextEngine {
  std::map<std::string, std::string> texts;
  std::vector<std::string> asked;
  // Looked at once, when a read begins. Clearing it lets later reads through but does not free
  // those already waiting; that takes release().
  bool hold = false;
  bool missing = false;
  int inFlight = 0;
  // The highest inFlight has been, so a short excess between two checks is not missed.
  int mostInFlight = 0;
  std::vector<std::shared_ptr<WakeSignal>> held;

  QCoro::Task<std::string> read(Bytes jpeg) override {
    std::string name(jpeg.begin(), jpeg.end());
    asked.push_back(name);
    // Thrown before inFlight goes up, so a missing engine leaves the count balanced.
    if (missing) throw TextEngineMissing();
    ++inFlight;
    mostInFlight = std::max(mostInFlight, inFlight);
    if (hold) {
      auto gate = std::make_shared<WakeSignal>();
      held.push_back(gate);
      co_await *gate;
    }
    // Lowered before the refusal is thrown, so a refused read does not stay counted as running.
    --inFlight;
    auto text = texts.find(name);
    if (text != texts.end() && text->second == "refuse") throw TextEngineRefused();
    co_return text == texts.end() ? std::string("text of " + name) : text->second;
  }
  void release() {
    // The list is moved out first, so a read that begins while the gates fire can add its own gate
    // without disturbing this loop. That read then waits for the next release().
    auto gates = std::move(held);
    for (auto& gate : gates)
      gate->fire();
  }
};

// A store whose listing fails as an unreachable bucket does.
struct UnreachableStore : testing::ForwardingStore {
  using ForwardingStore::ForwardingStore;
  // Just the listing fails here, and it does so although the store underneath exists and would
  // answer.
  storage::ListPage list(const std::string&, const storage::ListOptions&) override {
    throw storage::StoreNetworkFailure("down");
  }
};

Bytes bytesOf(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

// The scanner gets callbacks that capture this and a plain pointer to timers, so a Device must not
// move and must outlive its scanner.
struct Device {
  explicit Device(std::shared_ptr<storage::ObjectStore> bucket, std::string id, crypto::LibraryKeys& keys)
      : store(std::move(bucket)),
        deviceId(std::move(id)),
        crypto(std::make_shared<sync::SodiumSyncCrypto>(keys)) {}
  // A stopped scanner's loop ends on the event loop; it holds the scanner until then.
  ~Device() {
    if (!scanner) return;
    // Stopping comes before releasing, so the answers let go here are dropped and start no new
    // reads. Without the release a held read would stay suspended and keep its reference, and the
    // wait below would fail. A count of 1 means that only this member still holds the scanner.
    scanner->stop();
    engine->release();
    EXPECT_TRUE(testing::spinUntil([&] { return scanner.use_count() == 1; }));
  }

  // Comes first among the members and so is destroyed last, after everything that borrows its
  // database through db.
  TestIndex index;
  std::shared_ptr<sync::db::LibraryDb> db{index.db.get(), [](sync::db::LibraryDb*) {}};
  std::shared_ptr<storage::ObjectStore> store;
  std::string deviceId;
  std::shared_ptr<sync::SodiumSyncCrypto> crypto;
  testing::TempDir cacheDir;
  std::shared_ptr<library::ThumbCache> cache =
      std::make_shared<library::ThumbCache>(cacheDir.path(), 1 << 22);
  std::shared_ptr<ScriptedEngine> engine = std::make_shared<ScriptedEngine>();
  std::shared_ptr<KeySigner> signer = std::make_shared<KeySigner>();
  std::shared_ptr<MapTrust> trust = std::make_shared<MapTrust>();
  std::shared_ptr<ScanInbox> inbox = std::make_shared<ScanInbox>();
  testing::FakeUiTimers timers;
  ScanPace pace{4, 0, 0ms, false};
  std::optional<std::string> waitReason;
  bool faceBusy = false;
  std::shared_ptr<TextScanner> scanner;

  // Photos with their thumbnails in the cache, the first one newest.
  void addPhotos(const std::vector<std::string>& ids, bool withThumbs = true) {
    // Each id gets a time one lower than the one before, starting again at 2,000,000 with every
    // call. Two calls on one device would therefore give files equal times.
    int64_t capture = 2'000'000;
    for (const auto& id : ids) {
      index.exec(
          "INSERT INTO files (id, created_hlc, meta_json, kind, capture_ms) VALUES (?, 'h', '{}', "
          "'image', ?)",
          {DbValue(id), DbValue(capture--)});
      // The bytes of the thumbnail are the file's id, which is how ScriptedEngine knows what it is
      // asked to read.
      if (withThumbs) cache->put(id, ThumbKind::large, bytesOf(id));
    }
  }
  // Builds the scanner without starting it, so a test can watch it or fill the inbox first.
  std::shared_ptr<TextScanner> make() {
    TextScannerParts parts;
    parts.db = db;
    parts.store = store;
    parts.crypto = crypto;
    parts.thumbCache = cache;
    parts.deviceId = deviceId;
    parts.engine = engine;
    parts.signer = signer;
    parts.trust = trust;
    // The reason, the face scan's state and the pace are asked for through callbacks, so a test
    // can change the members while the scanner runs.
    parts.waitReason = [this] { return waitReason; };
    parts.faceScanBusy = [this] { return faceBusy; };
    parts.pace = [this] { return pace; };
    parts.inbox = inbox;
    parts.timers = &timers;
    scanner = TextScanner::create(std::move(parts));
    return scanner;
  }
  // Runs the event loop until the phase is there and returns false if it does not come, so callers
  // assert on the result.
  bool reaches(TextScanPhase phase) {
    return testing::spinUntil([&] { return scanner->status().phase == phase; });
  }
  // The rows of ml_text: file id to body (none for a refusal) and shipped.
  std::map<std::string, std::pair<std::optional<std::string>, bool>> texts() {
    return db->call([](DbContext& context) {
      std::map<std::string, std::pair<std::optional<std::string>, bool>> rows;
      for (auto& row : context.select("SELECT file_id, body, shipped FROM ml_text")) {
        std::optional<std::string> body;
        // A null body is a refusal and must stay distinct from an empty string, which is a photo
        // that was read and has no text.
        if (!sync::db::isNull(row["body"])) body = sync::db::convertText(row["body"]);
        rows[sync::db::convertText(row["file_id"])] = {body,
                                                       sync::db::convertInteger(row["shipped"], "s") != 0};
      }
      return rows;
    });
  }
  std::vector<std::string> shardKeys() {
    std::vector<std::string> keys;
    for (const auto& object : store->list(kTextShardPrefix).objects)
      keys.push_back(object.key);
    return keys;
  }
  // The entries of one of this bucket's shards, checked as a reader checks them.
  std::vector<ShardText> entriesOf(const std::string& key, const Bytes& writerKey,
                                   const std::string& writer) {
    // A fresh trust list with this one pin, so the check depends on the given key and not on whom
    // this device trusts.
    MapTrust reader;
    reader.pins[writer] = writerKey;
    auto checked = readScanShard(*store, *crypto, reader, kTextShardPrefix, key);
    EXPECT_EQ(checked.reading, ShardReading::verified);
    // A body that does not parse becomes an empty list, which then fails the caller's comparison.
    return parseTextShard(checked.body).value_or(std::vector<ShardText>{});
  }
};

// Every device in a test is built on the same keys, so each can open what another has sealed.
// bucket and keys are declared before a because its initializer uses both.
struct TextScannerTest : ::testing::Test {
  crypto::LibraryKeys keys{"lib", crypto::GuardedKey::random(), crypto::GuardedKey::random(), Bytes(32, 1),
                           crypto::GuardedKey::random()};
  std::shared_ptr<storage::MemoryObjectStore> bucket = std::make_shared<storage::MemoryObjectStore>();
  Device a{bucket, "devA", keys};
};

TEST_F(TextScannerTest, ReadsEveryPhotoStoresItsTextAndShipsOneSignedShard) {
  a.addPhotos({"p1", "p2", "p3", "p4", "p5"});
  // One photo for each way a text can turn out: spaces to trim, empty, refused, a byte that is not
  // UTF-8, and p5 with the engine's default answer.
  a.engine->texts = {{"p1", "  Exit\n"}, {"p2", ""}, {"p3", "refuse"}, {"p4", "\xff ok"}};
  // One read at a time: reads side by side reach the engine in the order their thumbnails load.
  a.pace.workers = 1;
  a.make()->start();
  ASSERT_TRUE(a.reaches(TextScanPhase::idle));

  EXPECT_EQ(a.engine->asked, (std::vector<std::string>{"p1", "p2", "p3", "p4", "p5"}));
  using Row = std::pair<std::optional<std::string>, bool>;
  // "  Exit\n" is stored trimmed, and the stray byte becomes U+FFFD. The refused p3 is marked as
  // shipped although the shard below does not carry it.
  EXPECT_EQ(a.texts(), (std::map<std::string, Row>{{"p1", {"Exit", true}},
                                                   {"p2", {"", true}},
                                                   {"p3", {std::nullopt, true}},
                                                   {"p4", {"\xEF\xBF\xBD ok", true}},
                                                   {"p5", {"text of p5", true}}}));
  // All five count as read, the refusal included; three have text: p1, p4 and p5.
  EXPECT_EQ(readTextScanCounts(*a.db), (TextScanCounts{5, 5, 3}));
  // The refusal stays here; the empty text is shared so that others skip the photo too.
  ASSERT_EQ(a.shardKeys(), (std::vector<std::string>{"ml/ocr/1/shards/devA/000000000001"}));
  EXPECT_EQ(
      a.entriesOf(a.shardKeys()[0], a.signer->publicKey(), "devA"),
      (std::vector<ShardText>{{"Exit", "p1"}, {"", "p2"}, {"\xEF\xBF\xBD ok", "p4"}, {"text of p5", "p5"}}));
  EXPECT_TRUE(bucket->head(kTextManifestKey));
  // Holds the number of the shard just written, here 1.
  EXPECT_EQ(sync::db::getKv(*a.db, kTextShardSeqKey), "1");
  // The scanner records its own shard as known too, as it does with those it takes in from others.
  EXPECT_TRUE(sync::db::knowsShard(*a.db, a.shardKeys()[0]));
}

TEST_F(TextScannerTest, AnEmptyLibraryIdlesWithoutAManifest) {
  a.make()->start();
  ASSERT_TRUE(a.reaches(TextScanPhase::idle));
  // The manifest is written along with shipped texts, so a device with nothing to ship leaves the
  // bucket untouched.
  EXPECT_FALSE(bucket->head(kTextManifestKey));
  EXPECT_EQ(a.timers.pending(), 1u);  // the 30 s sleep
}

// The limit is the smaller of the pace and three: 8 workers give 3 reads at once, 2 give 2. Five
// photos leave enough waiting to fill either.
TEST_F(TextScannerTest, NoMoreThanThreeReadsAtOnceAndFewerWhenThePaceSaysSo) {
  for (int workers : {8, 2}) {
    // Both rounds use one bucket. The second device pins nobody, so the shards of the first stay
    // unread and it still has to read all five photos itself.
    Device d{bucket, "dev" + std::to_string(workers), keys};
    d.addPhotos({"a", "b", "c", "d", "e"});
    d.pace.workers = workers;
    d.engine->hold = true;
    d.make()->start();
    ASSERT_TRUE(testing::spinUntil([&] { return d.engine->inFlight == std::min(workers, 3); }));
    // Nothing more starts while they are held.
    d.index.drain();
    // Gives a read beyond the limit the chance to start, which an immediate check would miss.
    QCoreApplication::processEvents();
    EXPECT_EQ(d.engine->inFlight, std::min(workers, 3));
    // hold stays set, so every new group of reads stops again and has to be released in turn until
    // the scanner idles.
    while (d.scanner->status().phase != TextScanPhase::idle) {
      d.engine->release();
      QCoreApplication::processEvents();
    }
    EXPECT_EQ(d.engine->mostInFlight, std::min(workers, 3)) << workers;
    d.scanner->stop();
  }
}

TEST_F(TextScannerTest, HandedOverPhotosGoFirstAndThoseNoLongerWantedAreDropped) {
  // No thumbnails are cached here, and the loop below adds them for old1 and old2 alone. The
  // picture of "new" can therefore come only from the bytes handed over through the inbox.
  a.addPhotos({"old1", "old2", "new", "done"}, false);
  for (const char* id : {"old1", "old2"})
    a.cache->put(id, ThumbKind::large, bytesOf(id));
  sync::db::fixtures::TestIndex* index = &a.index;
  // This text is what makes "done" no longer wanted, although it is offered first.
  search::saveFileText(**index, "done", std::string("read before"));
  a.make();
  // The inbox takes items only while a scanner listens.
  a.inbox->listener = [] {};
  a.inbox->offer("done", bytesOf("done"));
  a.inbox->offer("new", bytesOf("new"));
  a.scanner->start();
  ASSERT_TRUE(a.reaches(TextScanPhase::idle));
  // By time "new" comes third, after old1 and old2; the handover puts it in front.
  EXPECT_EQ(a.engine->asked, (std::vector<std::string>{"new", "old1", "old2"}));
}

TEST_F(TextScannerTest, MissingThumbnailsAreSkippedForTheScannersLife) {
  a.addPhotos({"here", "gone"});
  // Takes the thumbnail out of the cache again, and the bucket has none either, so the picture
  // cannot be had from anywhere.
  a.cache->forget("gone");
  a.make()->start();
  ASSERT_TRUE(a.reaches(TextScanPhase::idle));
  EXPECT_EQ(a.scanner->skippedFiles(), (std::set<std::string>{"gone"}));
  // The skipped photo still counts in the total of 2 and is not marked as read. The skip is kept
  // by the scanner, not in the index.
  EXPECT_EQ(readTextScanCounts(*a.db), (TextScanCounts{1, 2, 1}));
  // Another idle pass does not try it again.
  a.engine->asked.clear();
  a.timers.advance(30s);
  // A timer waiting again means that the second pass is over and the scanner has gone back to
  // sleep.
  ASSERT_TRUE(testing::spinUntil([&] { return a.timers.pending() == 1; }));
  a.index.drain();
  EXPECT_TRUE(a.engine->asked.empty());
}

// Nine shards or none make no difference to the writer's own data: what matters is that a text
// enters the index only if its shard opens under its key, carries the signature of a pinned,
// unrevoked writer and has a known format. Shards judged unusable are recorded as known so that
// they are not read again.
TEST_F(TextScannerTest, ShardsOfOtherDevicesAreTakenInOnlyWhenSignedByATrustedWriter) {
  a.addPhotos({"mine", "x1", "x2", "x3", "x4", "x5", "x6"}, false);
  search::saveFileText(*a.db, "mine", std::string("read here"));
  KeySigner b;
  KeySigner c;
  KeySigner impostor;
  a.trust->pins = {{"devB", b.publicKey()}, {"devC", c.publicKey()}};
  a.trust->revoked = {"devC"};
  // Writes a shard the way a device does: sign key and body together, append the signature, then
  // seal the whole for that key. With by set to null the signature is left out, which gives an
  // unsigned shard.
  auto put = [&](const std::string& device, int seq, const std::string& json, const sync::DeviceSigner* by) {
    std::string key = ScanShardKeys{kTextShardPrefix, device}.keyOf(seq);
    Bytes body = bytesOf(json);
    Bytes content = by ? sync::appendSignature(body, by->sign(sync::signedMessage(key, body))) : body;
    bucket->put(key, a.crypto->sealMessage(content, key));
    return key;
  };
  auto shard = [](const std::string& id, const std::string& text) {
    return R"({"v":1,"engine":"x","files":[{"fileId":")" + id + R"(","text":")" + text + R"("}]})";
  };
  // Names one file without a text and one already read here, to show that the second keeps its own
  // text. It has no "engine" field and is accepted all the same.
  const std::string good = put("devB", 1,
                               R"({"v":1,"files":[{"fileId":"x1","text":"from B"},)"
                               R"({"fileId":"mine","text":"other"}]})",
                               &b);
  const std::string revoked = put("devC", 1, shard("x2", "from C"), &c);
  // Stored under devB's name but signed with a key other than the one pinned for devB.
  const std::string forged = put("devB", 2, shard("x3", "forged"), &impostor);
  const std::string bare = put("devB", 3, shard("x4", "unsigned"), nullptr);
  // The signature is right and only the version is higher, so the format number alone decides that
  // it is left for later.
  const std::string newer = put("devB", 4, R"({"v":2,"files":[{"fileId":"x5","text":"later"}]})", &b);
  // The signature is right but "files" is not a list, so there is nothing to take; reading it
  // again would not help, and it is recorded.
  const std::string useless = put("devB", 5, R"({"v":1,"files":"none"})", &b);
  const std::string unknown = put("devD", 1, shard("x6", "unknown writer"), nullptr);
  const std::string moved = "ml/ocr/1/shards/devB/000000000006";
  // Sealed for the key of the first shard but stored under another, so it does not open where it
  // lies.
  bucket->put(moved, a.crypto->sealMessage(bytesOf(shard("x6", "moved")), good));

  a.engine->hold = true;  // nothing is read here: only what was taken in counts
  a.make()->start();
  // Waits for the six that end up recorded. The newer format and the unknown writer are left out,
  // since waiting for them would run until the time limit.
  ASSERT_TRUE(testing::spinUntil([&] {
    for (const auto& key : {good, revoked, forged, bare, useless, moved})
      if (!sync::db::knowsShard(*a.db, key)) return false;
    return true;
  }));
  a.index.drain();
  a.scanner->stop();
  a.engine->release();
  auto texts = a.texts();
  EXPECT_EQ(texts["x1"].first, "from B");
  EXPECT_EQ(texts["mine"].first, "read here");  // the first text of a file wins
  for (const char* untouched : {"x2", "x3", "x4", "x5", "x6"})
    EXPECT_EQ(texts.count(untouched), 0u) << untouched;
  for (const auto& key : {good, revoked, forged, bare, useless, moved})
    EXPECT_TRUE(sync::db::knowsShard(*a.db, key)) << key;
  // A newer format is left for a newer program; an unknown writer is waited for.
  EXPECT_FALSE(sync::db::knowsShard(*a.db, newer));
  EXPECT_FALSE(sync::db::knowsShard(*a.db, unknown));
}

// Shards are written ten to a transaction: across and within writes the first text of a file still wins,
// and every shard read is recorded.
TEST_F(TextScannerTest, ManyShardsAreTakenInTogetherInTheOrderListed) {
  // With 23 shards the writes hold ten, ten and three, so full writes and a partial last one are
  // both covered. No shard names f0 or f24.
  std::vector<std::string> files;
  for (int n = 0; n < 25; ++n)
    files.push_back("f" + std::to_string(n));
  a.addPhotos(files, false);
  KeySigner b;
  a.trust->pins = {{"devB", b.publicKey()}};
  std::vector<std::string> keys;
  for (int seq = 1; seq <= 23; ++seq) {
    // Each shard names its own file and, from the second on, the file before it as well; shard 12 names
    // shard 1's file again, after that one's write.
    std::string json = R"({"v":1,"files":[{"fileId":"f)" + std::to_string(seq) + R"(","text":"s)" +
                       std::to_string(seq) + R"("})";
    // Shard 1 gives 0 and names no second file, shard 2 names f1 again, shard 11 names f10 from
    // the write before, and shard 12 names f1 instead of f11. Each repeat says "late", so a wrong
    // winner shows in the text.
    const int again = seq == 12 ? 1 : seq - 1;
    if (again > 0) json += R"(,{"fileId":"f)" + std::to_string(again) + R"(","text":"late"})";
    json += "]}";
    const std::string key = ScanShardKeys{kTextShardPrefix, "devB"}.keyOf(seq);
    const Bytes body = bytesOf(json);
    bucket->put(
        key, a.crypto->sealMessage(sync::appendSignature(body, b.sign(sync::signedMessage(key, body))), key));
    keys.push_back(key);
  }
  a.engine->hold = true;
  a.make()->start();
  // Shards are written in the order listed, so once the last is known the earlier ones must be as
  // well; the loop below checks each.
  ASSERT_TRUE(testing::spinUntil([&] { return sync::db::knowsShard(*a.db, keys.back()); }));
  a.index.drain();
  a.scanner->stop();
  a.engine->release();
  for (const auto& key : keys)
    EXPECT_TRUE(sync::db::knowsShard(*a.db, key)) << key;
  auto texts = a.texts();
  for (int seq = 1; seq <= 23; ++seq)
    EXPECT_EQ(texts["f" + std::to_string(seq)].first, "s" + std::to_string(seq)) << seq;
  EXPECT_EQ(texts.count("f0"), 0u);
}

// add() answers true when a write is due but keeps the shards; take() hands them over in order and
// starts afresh.
TEST(TakenShardsTest, AWriteIsDueAtTenShardsOrEightMebibytes) {
  TakenShards taken;
  EXPECT_TRUE(taken.empty());
  for (int n = 1; n < 10; ++n)
    EXPECT_FALSE(taken.add({"k" + std::to_string(n), {{"text", "f"}}})) << n;
  // The tenth shard has no entries and still brings the write due, because shards are counted and
  // not their texts.
  EXPECT_TRUE(taken.add({"k10", {}}));
  auto shards = taken.take();
  ASSERT_EQ(shards.size(), 10u);
  EXPECT_EQ(shards.front().key, "k1");
  EXPECT_EQ(shards.back().key, "k10");
  EXPECT_TRUE(taken.empty());
  // The bytes start again from nothing after a take.
  EXPECT_FALSE(taken.add({"big", {{std::string(size_t(4) << 20, 'a'), "f1"}}}));
  EXPECT_TRUE(taken.add({"bigger", {{std::string(size_t(4) << 20, 'b'), "f2"}}}));
  EXPECT_EQ(taken.take().size(), 2u);
  // After the second take a small shard is again far from either limit.
  EXPECT_FALSE(taken.add({"small", {{"x", "f3"}}}));
}

TEST_F(TextScannerTest, StoppingDuringARecognitionDropsItsText) {
  a.addPhotos({"p1"});
  a.engine->hold = true;
  // Shared with the callback by value, so the list lives as long as the callback does.
  auto seen = std::make_shared<std::vector<TextScanPhase>>();
  a.make();
  auto watching = a.scanner->watch([seen](const TextScanStatus& status) { seen->push_back(status.phase); });
  a.scanner->start();
  ASSERT_TRUE(testing::spinUntil([&] { return a.engine->inFlight == 1; }));
  a.scanner->stop();
  // Taken after stop(), so the comparison at the end shows that the released read reports no
  // status of its own.
  const size_t statuses = seen->size();
  a.engine->release();
  ASSERT_TRUE(testing::spinUntil([&] { return a.scanner.use_count() == 1; }));
  a.index.drain();
  EXPECT_TRUE(a.texts().empty());
  EXPECT_EQ(seen->size(), statuses);
}

// The end of the scan in the middle of a pass, with reads and the switch's write on the blocking pool, as
// when its provider goes: once the end answers, no coroutine of the scan is left waiting for an event loop
// that may never run again, and none holds the scanner (nor the index it holds).
TEST_F(TextScannerTest, ItsEndComesBackOnlyAfterThePassAndItsReadsCameBack) {
  a.addPhotos({"p1", "p2", "p3"});
  a.engine->hold = true;
  a.make()->start();
  // Three photos under a pace of four reach the scanner's limit of three, so the pass is caught
  // with every read open.
  ASSERT_TRUE(testing::spinUntil([&] { return a.engine->inFlight == 3; }));
  // Left without waiting, so the write of the switch is still on its way when the end begins.
  auto switching = a.scanner->setOn(true);
  // The recognitions answer while the end runs the event loop, as the host's do.
  QTimer::singleShot(0, [&] { a.engine->release(); });
  EXPECT_TRUE(a.scanner->end(10s));
  EXPECT_FALSE(a.scanner->running());
  EXPECT_TRUE(switching.isReady());
  // The test's own pointer is the last one, right when end() returns and with no further turn of
  // the event loop.
  EXPECT_EQ(a.scanner.use_count(), 1);
  a.index.drain();
  EXPECT_TRUE(a.texts().empty());
}

TEST_F(TextScannerTest, SwitchedOffTheScanFinishesItsReadsAndWaits) {
  a.addPhotos({"p1", "p2", "p3", "p4", "p5"});
  // With one worker exactly one read is open when the switch goes off, so one stored text is
  // expected afterwards.
  a.pace.workers = 1;
  a.engine->hold = true;
  a.make()->start();
  ASSERT_TRUE(testing::spinUntil([&] { return a.engine->inFlight == 1; }));
  testing::await(a.scanner->setOn(false));
  a.engine->release();
  ASSERT_TRUE(a.reaches(TextScanPhase::off));
  // The open read is kept here, unlike after stop(), which drops it.
  EXPECT_EQ(a.texts().size(), 1u);
  EXPECT_EQ(sync::db::getKv(*a.db, kTextScanOffKey), "1");
  // Without this the remaining four reads would stop at their gates and the scanner would not get
  // to idle.
  a.engine->hold = false;
  testing::await(a.scanner->setOn(true));
  ASSERT_TRUE(a.reaches(TextScanPhase::idle));
  EXPECT_EQ(a.texts().size(), 5u);
}

TEST_F(TextScannerTest, PausesAndFailuresShowTheirReason) {
  {
    a.addPhotos({"p1"});
    a.waitReason = "Waiting for the charger";
    a.make()->start();
    ASSERT_TRUE(a.reaches(TextScanPhase::paused));
    EXPECT_EQ(a.scanner->status().message, "Waiting for the charger");
    a.waitReason.reset();
    // Set as the first reason goes away, so the scanner moves from one pause to the next without
    // reading in between.
    a.faceBusy = true;
    a.timers.advance(60s);
    ASSERT_TRUE(
        testing::spinUntil([&] { return a.scanner->status().message == "Waiting for the face scan"; }));
    // While uploads drain the pace is light and the face scan does not hold the text scan back.
    a.pace.deferHousekeeping = true;
    a.timers.advance(30s);
    ASSERT_TRUE(a.reaches(TextScanPhase::idle));
    // The fixture's device lives until the test ends, so it is stopped by hand before the other
    // devices use the same bucket.
    a.scanner->stop();
  }
  {
    Device d{bucket, "devE", keys};
    d.addPhotos({"p1"});
    d.engine->missing = true;
    d.make()->start();
    ASSERT_TRUE(d.reaches(TextScanPhase::failed));
    EXPECT_EQ(d.scanner->status().message, "Reading text is not in this build. A full rebuild adds it.");
  }
  {
    auto down = std::make_shared<UnreachableStore>(*bucket);
    Device d{down, "devF", keys};
    // No photos are added: the listing of the bucket fails by itself and is enough to pause the
    // scan.
    d.make()->start();
    ASSERT_TRUE(d.reaches(TextScanPhase::paused));
    EXPECT_EQ(d.scanner->status().message, "The bucket cannot be reached");
    d.scanner->stop();
  }
  {
    Device d{bucket, "devG", keys};
    // With its database closed the loop ends without a call to stop(), seen by the scanner's count
    // falling to 1, and it leaves the phase at starting instead of reporting a failure.
    d.db->close();
    d.make()->start();
    ASSERT_TRUE(testing::spinUntil([&] { return d.scanner.use_count() == 1; }));
    EXPECT_EQ(d.scanner->status().phase, TextScanPhase::starting);
  }
}

TEST_F(TextScannerTest, ThreeShardsLeftBehindOnAStoreWithoutConditionalWritesAreNotOverwritten) {
  // This store cannot refuse a put on a key that exists, so a number used twice would silently
  // replace the older shard. The scanner has to find the free number itself.
  auto plain = std::make_shared<storage::MemoryObjectStore>(
      storage::MemoryObjectStore::Options{.supportsConditionalWrites = false});
  Device d{plain, "devA", keys};
  // The new index knows of no number used so far, as after a reinstall under the same device id.
  for (int seq = 1; seq <= 3; ++seq)
    plain->put(ScanShardKeys{kTextShardPrefix, "devA"}.keyOf(seq), Bytes{1});
  d.addPhotos({"p1"});
  d.make()->start();
  ASSERT_TRUE(d.reaches(TextScanPhase::idle));
  // Numbers are padded to twelve digits, so the order of the listing is the order of the numbers
  // and the last key is the newest.
  EXPECT_EQ(d.shardKeys().back(), "ml/ocr/1/shards/devA/000000000004");
  EXPECT_EQ(plain->get(ScanShardKeys{kTextShardPrefix, "devA"}.keyOf(1)), Bytes{1});
  d.scanner->stop();
}

TEST(TextScanTwoDevices, WhatOneReadsTheOtherTakesInOverTheStrictS3StandIn) {
  crypto::LibraryKeys keys{"lib", crypto::GuardedKey::random(), crypto::GuardedKey::random(), Bytes(32, 1),
                           crypto::GuardedKey::random()};
  testing::S3StandIn server;
  // Each device opens a client of its own, so the server is all they share.
  auto open = [&] {
    const auto& o = server.options();
    return std::make_shared<storage::S3ObjectStore>(storage::S3Config(*storage::parseUrl(server.endpoint()),
                                                                      o.region, o.bucket, o.accessKey,
                                                                      o.secretKey, std::nullopt, true, true));
  };
  Device a{open(), "devA", keys};
  Device b{open(), "devB", keys};
  a.addPhotos({"p1", "p2", "p3"});
  // b gets no thumbnails, so the texts it ends up with can come only from the shard a has written.
  b.addPhotos({"p1", "p2", "p3"}, false);
  a.engine->texts = {{"p2", ""}};
  a.make()->start();
  ASSERT_TRUE(a.reaches(TextScanPhase::idle));
  // Pinned before b starts; otherwise a would be an unknown writer and its shard would be left
  // waiting.
  b.trust->pins["devA"] = a.signer->publicKey();
  b.make()->start();
  ASSERT_TRUE(b.reaches(TextScanPhase::idle));
  EXPECT_TRUE(b.engine->asked.empty());
  EXPECT_EQ(readTextScanCounts(*b.db), readTextScanCounts(*a.db));
  // All three are read and two have text, as the empty p2 travels in the shard and counts as read
  // on b too.
  EXPECT_EQ(readTextScanCounts(*b.db), (TextScanCounts{3, 3, 2}));
  a.scanner->stop();
  b.scanner->stop();
}

}  // namespace ombrel::search::text_scanner_test
