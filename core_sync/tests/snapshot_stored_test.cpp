// Snapshots already in stores outlive the code that wrote them: one stored by an earlier build loads into
// the same index, and a load whose process is killed resumes where it was cut.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core_base/src/base64.h"
#include "core_sync/tests/index_fixtures.h"
#include "core_sync/tests/replicator_fixtures.h"
#include "core_sync/tests/snapshot_fixtures.h"

namespace ombrel::sync {
namespace {

using db::DbValue;
using db::fixtures::TestIndex;
using fakes::kStartMs;
using fakes::stampAt;

const char* kFixture = OMBREL_SOURCE_DIR "/core_sync/tests/fixtures/stored_snapshot.json";

// The keys the stored snapshot was sealed and signed with.
crypto::LibraryKeys fixedKeys() {
  return crypto::LibraryKeys{"lib", crypto::GuardedKey::fromBytes(Bytes(32, 0x21)),
                             crypto::GuardedKey::fromBytes(Bytes(32, 0x22)), Bytes(32, 1),
                             crypto::GuardedKey::fromBytes(Bytes(32, 0x23))};
}

struct FixedSigner : DeviceSigner {
  crypto::DeviceSigningKey key = crypto::DeviceSigningKey::fromSeed(Bytes(32, 0x24));
  Bytes sign(ByteView message) const override { return key.sign(message); }
  const Bytes& publicKey() const override { return key.publicKey(); }
};

// The stored library: every family a snapshot carries, and enough files and memberships for more than one
// page of each.
void seedStoredLibrary(TestIndex& index, const std::string& newest) {
  fakes::seedLibrary(index, 520, newest);
  index.exec(
      "INSERT OR IGNORE INTO file_collections (file_id, collection_id, file_key_wrapped_json, hlc, removed) "
      "SELECT id, 'col2', '{\"k\":' || rowid || '}', 'm' || rowid, 0 FROM files");
}

// The counts the source's triggers kept, less the copy row no snapshot carries (its stamp does not parse).
std::string countsAsCarried(TestIndex& source) {
  source.exec("DELETE FROM file_stores WHERE hlc = 'not a stamp'");
  return fixtures::keptPlacementCounts(*source);
}

struct StoredSnapshotTest : ::testing::Test {
  testing::FakeClock clock{kStartMs + 1'000'000};
  storage::MemoryObjectStore store{storage::MemoryObjectStore::Options{.clock = &clock}};
  crypto::LibraryKeys keys = fixedKeys();
  crypto::SodiumSyncCrypto crypto{keys};
  std::shared_ptr<FixedSigner> signer = std::make_shared<FixedSigner>();
  fakes::TestApplier applier;
  HlcClock hlc{"dst", [this] { return clock.nowMs(); }};
  std::string newest = stampAt(kStartMs + 500);

  SnapshotTrust trust() {
    SnapshotTrust trust;
    trust.pinOf = [key = signer->publicKey()](const std::string&) {
      return std::optional<SnapshotPin>(SnapshotPin{key, 1, std::nullopt});
    };
    return trust;
  }
  SnapshotReader readerOf(db::LibraryDb& db,
                          std::function<void(const SnapshotLoadProgress&)> onProgress = {}) {
    return readerOf(db, applier, std::move(onProgress));
  }
  SnapshotReader readerOf(db::LibraryDb& db, SnapshotApplier& into,
                          std::function<void(const SnapshotLoadProgress&)> onProgress = {}) {
    return SnapshotReader(SnapshotContext{db, store, crypto, "dst", [this] { return clock.nowMs(); }},
                          trust(), into, hlc, std::move(onProgress));
  }
  // A killed child's whole run: the load into the index at `path`, which ends the process unless a hook
  // kills it first.
  void loadInto(const std::string& path, SnapshotApplier& into,
                std::function<void(const SnapshotLoadProgress&)> onProgress = {}) {
    db::LibraryDb cut(path, db::indexOpenHook(db::fixtures::testKey()));
    readerOf(cut, into, std::move(onProgress)).bootstrapFromSnapshot();
    std::exit(0);
  }
  // Where a killed child loads. The child is this test binary run again up to the cut, not a fork of a
  // process whose index threads run: it is told the index to load into through the environment.
  static std::string cutIndexPath(TestIndex& target) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    if (!std::getenv("OMBREL_CUT_INDEX"))
      ::setenv("OMBREL_CUT_INDEX", (target.dir / "ombrel.enc.sqlite").c_str(), 1);
    return std::getenv("OMBREL_CUT_INDEX");
  }
  SnapshotWriteResult write(TestIndex& index) {
    SnapshotWriter::Hooks hooks;
    hooks.prepareSigner = [by = signer] { return std::shared_ptr<const DeviceSigner>(by); };
    SnapshotWriter writer(SnapshotContext{*index, store, crypto, "src", [this] { return clock.nowMs(); }},
                          hooks);
    SnapshotWriteOptions options;
    options.prune = false;
    return *writer.write(options);
  }
};

// OMBREL_WRITE_STORED_SNAPSHOT=1 writes the fixture again from this build instead of loading it.
TEST_F(StoredSnapshotTest, ASnapshotStoredByAnEarlierBuildLoadsIntoTheSameIndex) {
  TestIndex source;
  seedStoredLibrary(source, newest);
  if (std::getenv("OMBREL_WRITE_STORED_SNAPSHOT")) {
    write(source);
    Json objects = Json::object();
    for (const auto& object : store.list("snapshots/").objects)
      objects[object.key] = base64Encode(store.get(object.key));
    std::ofstream(kFixture) << Json::object({{"objects", objects}}).dump(1) << "\n";
    GTEST_SKIP() << "wrote " << kFixture;
  }
  std::ifstream file(kFixture);
  ASSERT_TRUE(file) << kFixture;
  std::stringstream text;
  text << file.rdbuf();
  auto fixture = parseJson(text.str());
  ASSERT_TRUE(fixture && fixture->contains("objects"));
  for (const auto& [key, sealed] : (*fixture)["objects"].items())
    store.put(key, *base64Decode(sealed.get<std::string>()));
  ASSERT_EQ(store.list("snapshots/").objects.size(), 2u);

  TestIndex target;
  readerOf(*target).bootstrapFromSnapshot();
  EXPECT_EQ(fakes::canonicalDump(target), fakes::canonicalDump(source));
  EXPECT_EQ(db::getKv(*target, "lastSnapshotKey"), "snapshots/" + newest + "~src/manifest");
  EXPECT_EQ(fixtures::keptPlacementCounts(*target), countsAsCarried(source));
}

// A three-chunk snapshot and the index a killed child loads it into, which this process then finishes.
struct KilledLoadTest : StoredSnapshotTest {
  TestIndex source;
  TestIndex target;
  std::string path;
  void SetUp() override {
    fakes::seedLibrary(source, 11000, newest);
    ASSERT_EQ(write(source).chunks, 3);
    path = cutIndexPath(target);
  }
  void TearDown() override { ::unsetenv("OMBREL_CUT_INDEX"); }
  void finishesAsTheSource() {
    readerOf(*target).bootstrapFromSnapshot();
    EXPECT_FALSE(readerOf(*target).snapshotLoadPending());
    EXPECT_EQ(fakes::canonicalDump(target), fakes::canonicalDump(source));
    EXPECT_EQ(fixtures::keptPlacementCounts(*target), countsAsCarried(source));
  }
};

// The load runs in a child process that is killed with SIGKILL once its first chunk is in; the index it
// leaves on disk finishes loading in this process. The snapshot's rows do not depend on the random parts
// of either process, so the child's copy of it and this one's hold the same chunks.
TEST_F(KilledLoadTest, ALoadKilledAfterAChunkResumesAtTheNextOne) {
  EXPECT_EXIT(loadInto(path, applier,
                       [](const SnapshotLoadProgress& progress) {
                         if (progress.snapshotPart == 1) std::raise(SIGKILL);
                       }),
              ::testing::KilledBySignal(SIGKILL), "");
  ::unsetenv("OMBREL_CUT_INDEX");
  EXPECT_EQ(db::getKv(*target, "snapshotLoadNext"), "1");
  EXPECT_TRUE(readerOf(*target).snapshotLoadPending());
  // The counts the killed load committed with its first chunk are those its rows sum to.
  EXPECT_NE(fixtures::keptPlacementCounts(*target), "");
  EXPECT_EQ(fixtures::placementCountsDifference(*target), "");

  finishesAsTheSource();
}

// The child is killed inside the transaction that writes the last chunk, as its first copy op goes in: the
// index keeps the chunks committed before, nothing of the cut one, and finishes the same.
TEST_F(KilledLoadTest, ALoadKilledInsideATransactionKeepsNothingOfIt) {
  struct KillingApplier : fakes::TestApplier {
    bool applyStoreOp(db::DbContext&, const OpPtr&) override {
      std::raise(SIGKILL);
      return false;
    }
  };
  KillingApplier killing;
  EXPECT_EXIT(loadInto(path, killing), ::testing::KilledBySignal(SIGKILL), "");
  ::unsetenv("OMBREL_CUT_INDEX");
  const auto next = db::getKv(*target, "snapshotLoadNext");
  EXPECT_EQ(next, "2");
  EXPECT_TRUE(readerOf(*target).snapshotLoadPending());
  int64_t copies = -1;
  target->call([&](db::DbContext& context) {
    copies = std::get<int64_t>(context.select("SELECT COUNT(*) FROM file_stores").front().at(0));
  });
  EXPECT_EQ(copies, 0);
  EXPECT_EQ(fixtures::placementCountsDifference(*target), "");

  finishesAsTheSource();
}

}  // namespace
}  // namespace ombrel::sync
