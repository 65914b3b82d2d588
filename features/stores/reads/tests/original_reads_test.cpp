// Original reads routed over two real S3 stand-ins and an in-memory home: the stores that hold a file
// answer first in list order, a failing primary rests for a minute, and a check reads only from holders.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core_storage/src/common/url.h"
#include "core_storage/src/memory/memory_object_store.h"
#include "core_storage/src/s3/s3_object_store.h"
#include "core_sync/src/db/db_errors.h"
#include "core_sync/tests/query_fixtures.h"
#include "features/stores/reads/original_reads.h"
#include "testing/src/fake_clock.h"
#include "testing/src/s3_stand_in.h"

namespace ombrel::stores {
namespace {

using sync::db::DbValue;

// A store of the library on its own stand-in, read through a real S3 client.
struct StandInStore {
  // Declared before the client: the constructor body reads the server's endpoint and options, and
  // members are destroyed in reverse order, so the client goes before the server it talks to.
  ombrel::testing::S3StandIn server;
  std::shared_ptr<storage::S3ObjectStore> client;
  StandInStore() {
    const auto& o = server.options();
    storage::S3Config config(*storage::parseUrl(server.endpoint()), o.region, o.bucket, o.accessKey,
                             o.secretKey, std::nullopt, true, true);
    storage::S3ObjectStore::Options options;
    // One attempt per read: a single scripted 503 must reach the routing store as a failure. With
    // a retry the client would hide it, and the request counts below would no longer match the
    // reads.
    options.maxAttempts = 1;
    client = std::make_shared<storage::S3ObjectStore>(config, options);
  }
  // Puts the bytes straight into the server's store, past the client, so that requestCount()
  // counts only what the reads under test send.
  void holds(const std::string& key, Bytes bytes) { server.store().put(key, bytes); }
};

// The id doubles as the name, and no record is set: these entries are put together by hand, not by
// buildLibraryStores.
StoreEntry entryOf(const std::string& id, std::shared_ptr<storage::ObjectStore> store, bool home = false) {
  StoreEntry entry;
  entry.id = id;
  entry.name = id;
  entry.home = home;
  entry.role = storage::StoreRole::library;
  entry.store = std::move(store);
  return entry;
}

struct Library {
  sync::db::fixtures::TestIndex index;
  std::shared_ptr<storage::MemoryObjectStore> home = std::make_shared<storage::MemoryObjectStore>();
  StandInStore a, b;
  ombrel::testing::FakeClock clock{1'800'000'000'000};

  // The home "now" (moved from the library's first store "lib", which is a) and the stores a and b.
  LibraryStores moved() {
    // The home id "now" differs from the library id "lib", so homeIsOrigin() is false. The entries
    // stand in list order now, lib, b, and that order decides which of several holders is asked
    // first.
    return {"lib", "now", 1, {entryOf("now", home, true), entryOf("lib", a.client), entryOf("b", b.client)}};
  }
  std::unique_ptr<OriginalReadStore> reads(LibraryStores stores, bool holdersOnly = false) {
    OriginalReadStore::Options options;
    options.holdersOnly = holdersOnly;
    options.clock = &clock;
    options.onFallback = [this] { ++fallbacks; };
    // The deleter does nothing because index owns the database. A store made here, whose callback
    // also points at this Library, must therefore be gone before the Library is; the tests declare
    // the Library first for that.
    return std::make_unique<OriginalReadStore>(
        std::shared_ptr<sync::db::LibraryDb>(index.db.get(), [](sync::db::LibraryDb*) {}), std::move(stores),
        home, options);
  }
  // With present false a row is still written. A file with such a row is known to the index but
  // not held there, which is a different case from a file without rows.
  void stored(const std::string& fileId, const std::string& storeId, bool present) {
    index.exec("INSERT INTO file_stores (file_id, store_id, present) VALUES (?, ?, ?)",
               {DbValue(fileId), DbValue(storeId), DbValue(int64_t{present})});
  }
  int fallbacks = 0;
};

TEST(OriginalReads, OnlyOriginalsAreRoutedAndAFileNeverMovedStaysWithItsFirstHome) {
  Library lib;
  LibraryStores origin{
      "lib", "lib", std::nullopt, {entryOf("lib", lib.home, true), entryOf("b", lib.b.client)}};
  // Home id and library id are equal here, so the origin store and the home are the same client,
  // and a file without rows has nowhere else to go first.
  auto reads = lib.reads(origin);
  for (const char* key : {"files/x/thumb_s", "files/x/meta", "ops/dev/1", "files/x/original/extra"})
    EXPECT_EQ(&reads->storeFor(key), lib.home.get()) << key;
  EXPECT_EQ(&reads->storeFor("files/x/original"), lib.home.get());
  LibraryStores single{"lib", "lib", std::nullopt, {entryOf("lib", lib.home, true)}};
  // The row names b as the holder, but the list below contains only the home. A row whose store is
  // not in the list cannot route a read, so the inner store answers.
  lib.stored("y", "b", true);
  EXPECT_EQ(&lib.reads(single)->storeFor("files/y/original"), lib.home.get());
  // Writes and listings stay on the inner store.
  reads->put("files/y/original", Bytes{1});
  // The row for y still says that b holds it. That steers reads only: the write lands in the home
  // and b gets nothing.
  EXPECT_TRUE(lib.home->head("files/y/original"));
  EXPECT_FALSE(lib.b.server.store().head("files/y/original"));
  EXPECT_EQ(reads->list("files/").objects.size(), 1u);
}

TEST(OriginalReads, OnlyTheKeyOfAnOriginalNamesAFile) {
  EXPECT_EQ(originalFileId("files/abc/original"), std::optional<std::string>("abc"));
  // In turn: an empty id, an id with a slash, a longer last part, a longer first part, a trailing
  // slash, no id part, and another letter case.
  for (const char* key : {"files//original", "files/a/b/original", "files/a/originals", "xfiles/a/original",
                          "files/a/original/", "files/original", "Files/a/original"})
    EXPECT_EQ(originalFileId(key), std::nullopt) << key;
}

TEST(OriginalReads, AfterTheHomeMovedAFileWithoutRowsIsReadFromTheOriginStoreFirst) {
  Library lib;
  // The two stores hold different bytes under one key, so the result itself shows which store
  // answered.
  lib.a.holds("files/x/original", Bytes{1, 2, 3});
  lib.b.holds("files/x/original", Bytes{9});
  auto reads = lib.reads(lib.moved());
  EXPECT_EQ(reads->get("files/x/original"), (Bytes{1, 2, 3}));
  EXPECT_EQ(lib.a.server.requestCount(), 1);
  // No request to b and no fallback counted: the origin store was the first choice, not one
  // reached after a miss.
  EXPECT_EQ(lib.b.server.requestCount(), 0);
  EXPECT_EQ(lib.fallbacks, 0);
}

TEST(OriginalReads, AFailingHolderRestsAMinuteWhileTheNextHolderAnswers) {
  Library lib;
  lib.stored("x", "lib", true);
  lib.stored("x", "b", true);
  lib.a.holds("files/x/original", Bytes{1});
  lib.b.holds("files/x/original", Bytes{2});
  auto reads = lib.reads(lib.moved());
  // The home holds nothing; both holders come before it.
  lib.a.server.failNext(1, 503);
  // The 503 from lib, first among the holders, sends this read on to b, which counts as one
  // fallback.
  EXPECT_EQ(reads->get("files/x/original"), (Bytes{2}));
  EXPECT_EQ(lib.fallbacks, 1);
  int aBefore = lib.a.server.requestCount();
  EXPECT_EQ(reads->get("files/x/original"), (Bytes{2}));
  // An unchanged count means that lib was not even asked: it is resting, and the read went
  // directly to b.
  EXPECT_EQ(lib.a.server.requestCount(), aBefore);
  // 61 seconds is just past the default restMs of 60,000, so lib is first again and gets exactly
  // one new request.
  lib.clock.advance(std::chrono::seconds(61));
  EXPECT_EQ(reads->get("files/x/original"), (Bytes{1}));
  EXPECT_EQ(lib.a.server.requestCount(), aBefore + 1);
  // A ranged read goes the same way.
  EXPECT_EQ(reads->get("files/x/original", 0, 0), (Bytes{1}));
}

TEST(OriginalReads, TheCheckStoreReadsOnlyFromHoldersAndFromTheInnerStoreWhenNoneHoldsIt) {
  Library lib;
  lib.stored("x", "lib", false);
  lib.stored("x", "b", true);
  lib.stored("gone", "lib", false);
  lib.a.holds("files/x/original", Bytes{1});
  lib.home->put("files/x/original", Bytes{3});
  auto check = lib.reads(lib.moved(), true);
  // With a single holder, storeFor gives that store's own client, so the pointers can be compared.
  EXPECT_EQ(&check->storeFor("files/x/original"), lib.b.client.get());
  // The row says b holds the file but b has no bytes. The lib store and the home do have some, and
  // neither may answer, or a check would miss the lost copy.
  EXPECT_THROW(check->get("files/x/original"), storage::ObjectNotFound);
  EXPECT_EQ(lib.a.server.requestCount(), 0);
  // The file has a row, but none with present set, so no holder is left to ask and the inner store
  // is used.
  EXPECT_EQ(&check->storeFor("files/gone/original"), lib.home.get());
  // The read store goes on to the stores that should not have it.
  auto reads = lib.reads(lib.moved());
  // The holder b misses, then the others follow in list order: the home with {3} comes before lib
  // with {1}.
  EXPECT_EQ(reads->get("files/x/original"), (Bytes{3}));
}

TEST(OriginalReads, AKeptLookupFollowsEveryChangeOfTheFilesRowsAndAClosedIndexAnswersNone) {
  Library lib;
  lib.stored("x", "lib", false);
  lib.stored("x", "b", true);
  auto check = lib.reads(lib.moved(), true);
  struct Step {
    const char* change;  // SQL run between two lookups; none repeats the lookup
    storage::ObjectStore* expected;
  };
  // One reader goes through all steps, so each answer may come from kept rows. The change for file
  // y must leave the answer for x alone. After the DELETE, x has only rows with present 0 left, so
  // the home is expected again, this time as the inner store and not as a holder.
  const std::vector<Step> steps{
      {nullptr, lib.b.client.get()},
      {nullptr, lib.b.client.get()},
      {"UPDATE file_stores SET present = 0 WHERE file_id = 'x' AND store_id = 'b'; "
       "UPDATE file_stores SET present = 1 WHERE file_id = 'x' AND store_id = 'lib'",
       lib.a.client.get()},
      {"INSERT INTO file_stores (file_id, store_id, present) VALUES ('y', 'b', 1)", lib.a.client.get()},
      {"BEGIN; UPDATE file_stores SET present = 0 WHERE file_id = 'x'; "
       "INSERT INTO file_stores (file_id, store_id, present) VALUES ('x', 'now', 1); COMMIT",
       lib.home.get()},
      {"DELETE FROM file_stores WHERE store_id = 'now'", lib.home.get()},
      {"UPDATE file_stores SET present = 1 WHERE file_id = 'x' AND store_id = 'b'", lib.b.client.get()},
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    if (steps[i].change) {
      lib.index.db->call([&](sync::db::DbContext& context) { context.execScript(steps[i].change); });
      // The change's count runs on the database thread after its commit: the next call comes after it.
      lib.index.db->call([](sync::db::DbContext&) {});
    }
    EXPECT_EQ(&check->storeFor("files/x/original"), steps[i].expected) << i;
  }
  // A rolled-back change changes nothing.
  lib.index.db->call([](sync::db::DbContext& context) {
    context.execScript("BEGIN; UPDATE file_stores SET present = 0 WHERE file_id = 'x'; ROLLBACK");
  });
  // An empty call as in the loop: anything the database thread queued for the script above has run
  // before the lookup.
  lib.index.db->call([](sync::db::DbContext&) {});
  EXPECT_EQ(&check->storeFor("files/x/original"), lib.b.client.get());
  lib.index.db->close();
  // This reader has looked x up before, yet it must throw like the new one below: kept rows do not
  // answer for a closed index.
  EXPECT_THROW(check->storeFor("files/x/original"), sync::db::LocalIndexClosed);
  EXPECT_THROW(lib.reads(lib.moved(), true)->storeFor("files/x/original"), sync::db::LocalIndexClosed);
}

}  // namespace
}  // namespace ombrel::stores
