/*
 * Covers the record that describes a configured store and the pieces that work from it. Records
 * are built directly, from typed configurations or from JSON, then compared by serialised text,
 * fingerprint and place. Plans turn a set of stores into the targets of a write, and the last two
 * tests check how a reader marks errors of its source and how retention settings print.
 */
#include "core_storage/src/common/store_record.h"

#include <gtest/gtest.h>

#include "core_storage/src/common/move_source_reader.h"
#include "core_storage/src/common/store_plan.h"
#include "core_storage/src/memory/memory_object_store.h"
#include "core_storage/src/s3/bucket_retention.h"

namespace ombrel::storage {
namespace {

StoreRecord webDav(const std::string& url, const std::string& user, const std::string& password = "p") {
  return StoreRecord::forWebDav(WebDavConfig(url, user, password), 5, "w", "Nas", StoreRole::photos);
}

TEST(StoreRecord, JsonFormKeepsExtraFirstAndLeavingOnlyWhenSet) {
  // The colour belongs to the extra fields, which are written ahead of the fixed ones, so it comes
  // before "v" in the expected text although it was set last.
  auto record = StoreRecord("s1", "webdav", "Nas", "library", Json{{"a", 1}}, 99).withColor(5);
  EXPECT_EQ(compactJson(record.toJson()),
            R"({"color":5,"v":1,"id":"s1","kind":"webdav","name":"Nas","role":"library","config":{"a":1},)"
            R"("createdMs":99})");
  EXPECT_EQ(
      compactJson(record.copyWith(std::nullopt, std::nullopt, true).toJson()).find("\"leaving\":true") !=
          std::string::npos,
      true);
  // Unknown and badly typed input is treated differently: "future" is kept and written back, while
  // "leaving" with a text value reads as false and vanishes from the output. Absent fields fall
  // back to empty text, zero or an empty config.
  auto read = StoreRecord::fromJson(Json::parse(R"({"id":"a","future":1,"v":2,"leaving":"yes"})"));
  EXPECT_EQ(read.v(), 2);
  EXPECT_EQ(read.kind(), "");
  EXPECT_EQ(read.name(), "");
  EXPECT_EQ(read.roleName(), "");
  EXPECT_EQ(read.createdMs(), 0);
  EXPECT_FALSE(read.leaving());
  EXPECT_EQ(compactJson(read.toJson()),
            R"({"future":1,"v":2,"id":"a","kind":"","name":"","role":"","config":{},"createdMs":0})");
  // The id is the one field without a fallback. A number, an empty string, no id and a document
  // that is not an object all end in the same error.
  for (auto bad : {R"({"id":7})", R"({"id":""})", R"({"kind":"s3"})", "[]"}) {
    try {
      StoreRecord::fromJson(Json::parse(bad));
      FAIL() << bad;
    } catch (const FormatError& e) {
      EXPECT_STREQ(e.what(), "store record without an id");
    }
  }
  auto photos = record.copyWith(std::nullopt, std::nullopt, std::nullopt, std::nullopt, "photos");
  EXPECT_EQ(photos.roleName(), "photos");
  EXPECT_EQ(photos.id(), "s1");
  EXPECT_EQ(photos.createdMs(), 99);
  EXPECT_EQ(photos.v(), 1);
  EXPECT_EQ(photos.toString(), "StoreRecord(s1, webdav, photos)");
  EXPECT_EQ(storeKindByName("onedrive"), StoreKind::onedrive);
  EXPECT_EQ(storeKindByName("S3"), std::nullopt);
  EXPECT_EQ(toString(StoreRole::photos), "StoreRole.photos");
}

TEST(StoreRecord, FingerprintAndSamePlace) {
  auto base =
      StoreRecord("d", "dropbox", "Box", "library", Json{{"clientId", "c"}, {"refreshToken", "r1"}}, 1);
  // A renewed refresh token leaves the fingerprint alone, whereas a sign-in mark in the extra
  // fields or another WebDAV password changes it.
  auto renewed = base.copyWith(Json{{"clientId", "c"}, {"refreshToken", "r2"}});
  EXPECT_EQ(base.fingerprint(), renewed.fingerprint());
  Json signedIn = Json::object();
  signedIn["signedInMs"] = 5;
  EXPECT_NE(base.fingerprint(), base.copyWith(std::nullopt, signedIn).fingerprint());
  EXPECT_NE(webDav("https://h/x", "u", "a").fingerprint(), webDav("https://h/x", "u", "b").fingerprint());

  // Host case, the default https port and a trailing slash do not make another place, but another
  // user at the same address does.
  EXPECT_TRUE(
      webDav("https://Dav.Example/lib", "u").samePlaceAs(webDav("https://dav.example:443/lib/", "u")));
  EXPECT_FALSE(webDav("https://dav.example/lib", "u").samePlaceAs(webDav("https://dav.example/lib", "v")));
  auto drive = StoreRecord("o", "onedrive", "Drive", "library", Json::object(), 1);
  // Without an account id nothing proves where the records point, so even a record compared with
  // itself is not the same place. With one, the account id alone decides and the other config
  // fields may differ.
  EXPECT_FALSE(drive.samePlaceAs(drive));
  auto account = base.copyWith(Json{{"clientId", "c"}, {"refreshToken", "r"}, {"accountId", "dbid:1"}});
  EXPECT_TRUE(account.samePlaceAs(account.copyWith(Json{{"accountId", "dbid:1"}})));
  EXPECT_FALSE(base.samePlaceAs(base));
}

TEST(StoreRecord, DropboxRecords) {
  DropboxConfig config("app", "secret-refresh", "dbid:1");
  auto record = StoreRecord::forDropbox(config, 7, "d1", "Box", StoreRole::photos);
  EXPECT_EQ(
      compactJson(record.toJson()),
      R"({"v":1,"id":"d1","kind":"dropbox","name":"Box","role":"photos",)"
      R"("config":{"clientId":"app","refreshToken":"secret-refresh","accountId":"dbid:1"},"createdMs":7})");
  EXPECT_EQ(record.dropboxConfig(), config);
  EXPECT_EQ(record.toString(), "StoreRecord(d1, dropbox, photos)");
  // Client and token differ here, yet "dbid:1" matches. The next check keeps client and token but
  // drops the account id, and the answer turns to false.
  EXPECT_TRUE(record.samePlaceAs(
      StoreRecord::forDropbox(DropboxConfig("b", "x", "dbid:1"), 8, "d2", "B", StoreRole::library)));
  EXPECT_FALSE(record.samePlaceAs(
      StoreRecord::forDropbox(DropboxConfig("app", "secret-refresh"), 8, "d2", "B", StoreRole::library)));
  EXPECT_THROW(StoreRecord("w", "webdav", "W", "library", Json{{"clientId", 1}}, 1).dropboxConfig(),
               FormatError);
}

TEST(StorePlan, RulesThatNameOnlyUnusableStoresAreSkipped) {
  // A is the one store with its last flag set, and the one absent from usable(). H and L carry the
  // library role and make up everything(); C has no role but can still be named as a target.
  auto plan = StorePlan::fromStores("H", "H",
                                    {{"H", StoreRole::library, false, false},
                                     {"L", StoreRole::library, true, false},
                                     {"A", StoreRole::photos, true, true},
                                     {"B", StoreRole::photos, true, false},
                                     {"C", std::nullopt, true, false},
                                     {"D", StoreRole::photos, true, false}});
  EXPECT_EQ(plan.everything(), (StoreIds{"H", "L"}));
  EXPECT_EQ(plan.usable(), (StoreIds{"B", "C", "D", "H", "L"}));
  EXPECT_EQ(plan.targetsFor(std::nullopt), (StoreIds{"H", "L"}));
  // A drops out as unusable, which leaves B from the second rule. In the next line X is unknown to
  // the plan and drops out the same way.
  EXPECT_EQ(plan.targetsFor(StoreIds{"A"}, {{"B"}}), (StoreIds{"B"}));
  EXPECT_EQ(plan.targetsFor(StoreIds{"B", "X"}), (StoreIds{"B"}));
  // Two separate rules add up to B and C, while the rule naming A and D comes down to D because A
  // is unusable. With the first flag set, the result is empty even though B could be used.
  EXPECT_EQ((Placement{false, std::nullopt, {{{"B"}}, {{"C"}}}}.targetsIn(plan)), (StoreIds{"B", "C"}));
  EXPECT_EQ((Placement{false, std::nullopt, {{{"A"}, {"D"}}}}.targetsIn(plan)), (StoreIds{"D"}));
  EXPECT_EQ((Placement{true, StoreIds{"B"}, {}}.targetsIn(plan)), StoreIds{});
  // Adding a store that is already usable gives an equal plan. A new one becomes usable without
  // joining everything(), so default targets stay as they were.
  EXPECT_EQ(plan.withStore("B"), plan);
  auto wider = plan.withStore("Z");
  EXPECT_EQ(wider.everything(), plan.everything());
  EXPECT_TRUE(wider.usable().count("Z"));
}

TEST(MoveSourceReader, StoreErrorsOfTheSourceAreMarked) {
  MemoryObjectStore store;
  store.put("k", toBytes("abc"));
  MoveSourceReader reader(store);
  // The second argument is a start offset: from 1, "abc" gives "bc".
  EXPECT_EQ(reader.get("k", 1), toBytes("bc"));
  try {
    reader.get("missing");
    FAIL();
  } catch (const SourceStoreFailure& e) {
    EXPECT_EQ(e.storeError().message(), "object not found");
    // The wrapper carries the original exception as well as the store error, so a caller can
    // rethrow it and still catch the concrete type.
    EXPECT_THROW(std::rethrow_exception(e.cause()), ObjectNotFound);
  }
}

TEST(BucketRetention, TextFormNamesEachStateAndWritesNullForWhatIsMissing) {
  EXPECT_EQ(
      (BucketRetention{BucketVersioning::enabled, BucketLock::on, BucketLockMode::compliance, 30}).toString(),
      "BucketRetention(enabled, on, compliance, 30)");
  EXPECT_EQ(
      (BucketRetention{BucketVersioning::never, BucketLock::off, std::nullopt, std::nullopt}).toString(),
      "BucketRetention(never, off, null, null)");
  EXPECT_EQ((BucketRetention{BucketVersioning::suspended, BucketLock::unknown, BucketLockMode::governance,
                             std::nullopt})
                .toString(),
            "BucketRetention(suspended, unknown, governance, null)");
}

}  // namespace
}  // namespace ombrel::storage
