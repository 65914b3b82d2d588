// Store records on real encrypted indexes: sealed into the library settings through the op writer, read
// back by every device of the library after a sync round, and never written to a store.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core_base/src/base64.h"
#include "core_crypto/src/library_keys.h"
#include "core_storage/src/memory/memory_object_store.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/op_writer.h"
#include "core_sync/src/replicator/replicator.h"
#include "core_sync/src/sync_engine/sync_engine.h"
#include "core_sync/tests/engine_test_support.h"
#include "core_sync/tests/query_fixtures.h"
#include "features/stores/records/store_records.h"

namespace ombrel::stores {
namespace {

using storage::StoreRecord;
using storage::StoreRole;

// Only the bucket varies between two of these configs, so records built from them compare equal as
// JSON whenever their other fields agree.
Json s3Config(const std::string& bucket) {
  return {{"endpoint", "https://s3.example.com"},
          {"region", "eu-1"},
          {"bucket", bucket},
          {"accessKey", "AK"},
          {"secretKey", "SK"}};
}

// The id also goes into the name, so records for two ids differ in more than one field. Kind, role
// and config are all ones that isUsableRecord accepts.
StoreRecord s3Record(const std::string& id, const std::string& bucket = "photos") {
  return StoreRecord(id, "s3", "Bucket " + id, "library", s3Config(bucket), 100);
}

// What the devices of a test have in common. Each Device keeps references and pointers into it, so
// it has to be declared before them and outlive them.
struct SyncedLibrary {
  crypto::LibraryKeys keys{"lib", crypto::GuardedKey::random(), crypto::GuardedKey::random(), Bytes(32, 1),
                           crypto::GuardedKey::random()};
  storage::MemoryObjectStore home;
  sync::fakes::MemorySecrets secrets;
  // The clocks and the engines read this field by reference at each call, so a change here moves
  // the time of every device at once. Until a test changes it, time stands still.
  int64_t now = 1'800'000'000'000;
};

// One device of the library with the engine the app builds and the records over its index.
struct Device {
  // Members are built in the order they are declared below, not in the order written here. The
  // engine comes after the crypto, replicator, clock and signing whose addresses partsFor hands
  // over. The records get a shared pointer with an empty deleter, because the index owns the
  // database and would otherwise see it freed twice.
  Device(SyncedLibrary& library, std::string deviceId)
      : id(std::move(deviceId)),
        crypto(std::make_shared<sync::SodiumSyncCrypto>(library.keys)),
        replicator(*index, *crypto),
        clock(id, [&library] { return library.now; }),
        writer(std::make_shared<sync::OpWriter>(*index, replicator, clock, id)),
        signing(id, library.secrets, true),
        engine(partsFor(library)),
        records(std::shared_ptr<sync::db::LibraryDb>(index.db.get(), [](sync::db::LibraryDb*) {}), crypto,
                [w = writer] { return w; }) {}

  // Runs inside the constructor, before the records exist, so it may use only members declared
  // above the engine. The parts point at this device's own members, so a Device has to stay where
  // it was built.
  sync::SyncEngineParts partsFor(SyncedLibrary& library) {
    sync::SyncEngineParts parts;
    parts.db = &*index;
    parts.store = &library.home;
    parts.crypto = crypto.get();
    parts.deviceId = id;
    parts.libraryId = "lib";
    parts.clock = &clock;
    parts.replicator = &replicator;
    parts.signing = &signing;
    parts.nowMs = [&library] { return library.now; };
    parts.steps = sync::SyncEngine::wiredSteps();
    return parts;
  }
  // Pulls before it pushes. A failed ASSERT leaves only this helper: the push is skipped, but the
  // calling test goes on.
  void round() {
    ASSERT_TRUE(engine.pull().ok());
    ASSERT_TRUE(engine.push().ok());
  }
  // Writes the row straight into the table, past the op writer, so a test can plant values that
  // save would not produce.
  void putSetting(const std::string& key, const std::string& value) {
    index.exec("INSERT OR REPLACE INTO library_settings (key, value, hlc) VALUES (?, ?, 'h')",
               {sync::db::DbValue(key), sync::db::DbValue(value)});
  }

  // The constructor's parameter of the same kind has been moved into this by the time the clock,
  // writer and signing need it, so they take the member.
  std::string id;
  sync::db::fixtures::TestIndex index;
  std::shared_ptr<sync::SodiumSyncCrypto> crypto;
  sync::IndexReplicator replicator;
  sync::HlcClock clock;
  std::shared_ptr<sync::OpWriter> writer;
  sync::SodiumSyncSigning signing;
  sync::SyncEngine engine;
  AppStoreRecords records;
};

TEST(StoreRecords, ASavedRecordReachesTheOtherDeviceThroughTheLogAndNoStoreObjectIsWritten) {
  SyncedLibrary library;
  Device a(library, "devA");
  Device b(library, "devB");
  auto record = s3Record("st_1");
  a.records.save(record);

  // The saving device reads its own record at once, with no sync round in between. The ASSERT
  // comes first because the next line dereferences the optional.
  ASSERT_TRUE(a.records.byId("st_1"));
  EXPECT_EQ(a.records.byId("st_1")->toJson(), record.toJson());
  // The order matters: the op has to be pushed by the first device before the second one pulls.
  a.round();
  b.round();
  EXPECT_TRUE(library.home.list("library_settings/").objects.empty());
  EXPECT_FALSE(library.home.list("ops/").objects.empty());
  auto all = b.records.all();
  // Stops the test before all[0] is indexed in an empty list.
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].id, "st_1");
  ASSERT_TRUE(all[0].record);
  EXPECT_EQ(all[0].record->toJson(), record.toJson());
  EXPECT_TRUE(isUsableRecord(*all[0].record));
}

TEST(StoreRecords, ValuesThatDoNotOpenOrNameAnotherStoreReadAsNoRecord) {
  SyncedLibrary library;
  Device a(library, "devA");
  // Seals any text with the library's own crypto and the right context for the id. Such a value
  // opens, so a refusal has to come from what is inside it.
  auto sealedFor = [&](const std::string& id, const std::string& json) {
    Bytes plain(json.begin(), json.end());
    return base64Encode(a.crypto->sealMessage(plain, storeRecordContext(id)));
  };
  struct Case {
    const char* name;
    std::string value;
  };
  // The first value is a good one for "other", read here under "st". The second is sealed for
  // "st", but its JSON names "other". The rest fail at base64, at opening, at parsing, at the type
  // and at the missing id.
  const std::vector<Case> cases = {
      {"sealed for another store", a.records.sealedValueOf(s3Record("other"))},
      {"another id inside", sealedFor("st", s3Record("other").toJson().dump())},
      {"not base64", "%%%"},
      {"not sealed", base64Encode(Bytes{1, 2, 3})},
      {"not json", sealedFor("st", "{oops")},
      {"not an object", sealedFor("st", "[1]")},
      {"no id", sealedFor("st", R"({"kind":"s3"})")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(a.records.recordFrom("st", c.value), std::nullopt);
  }
  // A row whose value is empty is a removed store; rows of other settings are not records.
  a.putSetting("store/gone", "");
  // Shares its first letters with a record key but has a dot where the prefix "store/" has its
  // slash.
  a.putSetting("store.price/st", "x");
  a.putSetting("store/st", a.records.sealedValueOf(s3Record("st")));
  a.putSetting("store/bad", "%%%");
  auto all = a.records.all();
  // Four rows went in and two come out. The unreadable one stays listed with its id and no record,
  // and "bad" comes before "st" although it was written later.
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].id, "bad");
  EXPECT_FALSE(all[0].record);
  EXPECT_EQ(all[1].id, "st");
  EXPECT_TRUE(all[1].record);
  EXPECT_EQ(a.records.byId("gone"), std::nullopt);
  EXPECT_EQ(a.records.byId("missing"), std::nullopt);
}

TEST(StoreRecords, OnlyRecordsOfThisVersionWithAReadableConfigAreUsable) {
  struct Case {
    const char* name;
    StoreRecord record;
    bool usable;
  };
  // Each refused record differs from a usable one in a single thing, so a failure points at the
  // check that let it through.
  const std::vector<Case> cases = {
      {"s3", s3Record("a"), true},
      {"version 2", StoreRecord("a", "s3", "n", "library", s3Config("b"), 1, false, Json::object(), 2),
       false},
      {"unknown kind", StoreRecord("a", "ftp", "n", "library", s3Config("b"), 1), false},
      {"unknown role", StoreRecord("a", "s3", "n", "archive", s3Config("b"), 1), false},
      {"bad config", StoreRecord("a", "s3", "n", "library", Json{{"bucket", 3}}, 1), false},
      {"webdav",
       StoreRecord("a", "webdav", "n", "photos",
                   Json{{"baseUrl", "https://dav.example.com/lib/"}, {"user", "u"}, {"password", "p"}}, 1),
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isUsableRecord(c.record), c.usable);
  }
}

TEST(StoreRecords, ThePlaceSaysWhereTheStoreIs) {
  // The scheme is dropped in both labels. S3 gives bucket and host, WebDAV gives host and path.
  EXPECT_EQ(placeLabel(s3Record("a", "pics")), "pics on s3.example.com");
  EXPECT_EQ(placeLabel(StoreRecord(
                "a", "webdav", "n", "photos",
                Json{{"baseUrl", "https://dav.example.com/lib/"}, {"user", "u"}, {"password", "p"}}, 1)),
            "dav.example.com/lib/");
  // An unknown kind or a config that cannot be read falls back to the bare kind instead of
  // failing.
  EXPECT_EQ(placeLabel(StoreRecord("a", "ftp", "n", "photos", Json::object(), 1)), "ftp");
  EXPECT_EQ(placeLabel(StoreRecord("a", "s3", "n", "photos", Json{{"bucket", 3}}, 1)), "s3");
}

}  // namespace
}  // namespace ombrel::stores
