#include "core/home_marker/home_marker.h"

#include <gtest/gtest.h>

#include "core/home_store/home_store.h"
#include "core_crypto/src/library_setup.h"
#include "core_storage/src/common/store_errors.h"
#include "core_storage/src/memory/memory_object_store.h"
#include "testing/src/fake_kdf_runner.h"

namespace ombrel {
namespace {

crypto::NewLibrary newLibrary() {
  return crypto::LibrarySetup(std::make_shared<::ombrel::testing::FastKdfRunner>())
      .create("correct horse battery");
}

storage::StoreRecord davRecord() {
  return storage::StoreRecord(
      "store-2", "webdav", "Dav", "library",
      Json{{"baseUrl", "https://dav.example.com/l/"}, {"user", "u"}, {"password", "p"}}, 5);
}

TEST(HomeMarker, SealsRoundTripsAndIsOpaqueToOtherLibraries) {
  auto library = newLibrary();
  auto other = newLibrary();
  crypto::SodiumSyncCrypto mine(library.keys);
  crypto::SodiumSyncCrypto theirs(other.keys);
  HomeMarker marker{"lib-1", 2, davRecord(), 1700};
  Bytes sealed = writeHomeMarker(mine, marker);
  auto opened = openHomeMarker(mine, sealed);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->toString(), "HomeMarker(lib-1, gen 2, points away)");
  EXPECT_EQ(opened->target->id(), "store-2");
  EXPECT_EQ(opened->movedMs, 1700);
  EXPECT_FALSE(openHomeMarker(theirs, sealed));  // another library's keys: none, not a failure
  EXPECT_FALSE(openHomeMarker(mine, Bytes{1, 2, 3}));

  storage::MemoryObjectStore store;
  EXPECT_FALSE(readHomeMarker(store, mine).exists);
  store.put(kHomeMarkerKey, Bytes(40, 9));
  auto garbage = readHomeMarker(store, mine);
  EXPECT_TRUE(garbage.exists);
  EXPECT_FALSE(garbage.marker);
  store.put(kHomeMarkerKey, sealed);
  auto copy = readHomeMarker(store, mine);
  EXPECT_TRUE(copy.marker && copy.etag);
}

TEST(HomeMarker, ParsesStrictlyWhereItMatters) {
  for (const char* bad : {R"({"homeId":"","gen":1})", R"({"homeId":"a","gen":"1"})", R"({"gen":1})"}) {
    try {
      HomeMarker::fromJson(Json::parse(bad));
      FAIL() << bad;
    } catch (const storage::FormatError& error) {
      EXPECT_STREQ(error.what(), "home marker");
    }
  }
  auto plain = HomeMarker::fromJson(Json::parse(R"({"v":1,"homeId":"a","gen":0,"target":5,"movedMs":"x"})"));
  EXPECT_FALSE(plain.target);
  EXPECT_FALSE(plain.movedMs);
  EXPECT_EQ(plain.toString(), "HomeMarker(a, gen 0)");
  EXPECT_EQ(compactJson(HomeMarker{"a", 1, std::nullopt, std::nullopt}.toJson()),
            R"({"v":1,"homeId":"a","gen":1})");
}

TEST(HomeMarker, OnlyUsableTargetsAreFollowed) {
  EXPECT_TRUE(isUsableStoreRecord(davRecord()));
  EXPECT_FALSE(isUsableStoreRecord(storage::StoreRecord("s", "ftp", "n", "library", Json::object(), 0)));
  EXPECT_FALSE(
      isUsableStoreRecord(storage::StoreRecord("s", "webdav", "n", "cache", davRecord().config(), 0)));
  EXPECT_FALSE(isUsableStoreRecord(storage::StoreRecord("s", "s3", "n", "photos", Json{{"endpoint", 1}}, 0)));
  EXPECT_FALSE(isUsableStoreRecord(storage::StoreRecord("s", "webdav", "n", "library", davRecord().config(),
                                                        0, false, Json::object(), 2)));
}

}  // namespace
}  // namespace ombrel
