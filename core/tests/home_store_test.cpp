/*
 * Covers the home store record, its two keychain forms and the opening of stores from it. A
 * HomeStore is converted to and from JSON, store records and S3 settings, and SecretsStore saves
 * it either as a bare S3 entry or as a full home entry, depending on what would be lost in the
 * bare form. The keychain tests check the raw entries beside the values read back, because both
 * forms can describe the same home. Clearing and master keys share the same keychain and are
 * tested here as well.
 */
#include "core/home_store/home_store.h"

#include <gtest/gtest.h>

#include "core/providers/core_providers.h"
#include "core/tests/core_test_support.h"
#include "core_storage/src/common/store_errors.h"

namespace ombrel {
namespace {

using testing::await;

Json s3Json(const std::string& bucket = "photos") {
  return {{"endpoint", "https://s3.example.com"},
          {"region", "eu-1"},
          {"bucket", bucket},
          {"accessKey", "AKIDEXAMPLE"},
          {"secretKey", "secret"}};
}

TEST(HomeStore, ReadsLenientlyAndWritesItsFormat) {
  // Kind and config are enough for a home: an empty id becomes none, a numeric name becomes empty,
  // a generation given as text becomes 0, and the unknown key is ignored.
  auto home = HomeStore::fromJson(Json::parse(
      R"({"kind":"webdav","config":{"baseUrl":"https://dav.example.com/"},"id":"","name":5,"gen":"3","extra":1})"));
  EXPECT_EQ(home.kind(), StoreKind::webdav);
  EXPECT_FALSE(home.id());
  EXPECT_EQ(home.name(), "");
  EXPECT_EQ(home.gen(), 0);
  // With no name the label comes from the kind.
  EXPECT_EQ(home.label(), "WebDAV");
  EXPECT_EQ(home.toString(), "HomeStore(webdav, origin, gen 0)");

  HomeStore moved(StoreKind::s3, s3Json(), "  Photos  ", "store-2", 2, 1700);
  // The name is written with its spaces, though label() trims them for display. The comparison is
  // on text, so the order of the fields matters too.
  EXPECT_EQ(compactJson(moved.toJson()),
            R"({"v":1,"kind":"s3","config":)" + compactJson(s3Json()) +
                R"(,"id":"store-2","name":"  Photos  ","gen":2,"movedMs":1700})");
  EXPECT_EQ(HomeStore::fromJson(moved.toJson()), moved);
  EXPECT_EQ(moved.label(), "Photos");

  // In turn: an unknown kind, a config that is not an object, and a missing kind. These cannot be
  // read leniently, since no store could be opened from them.
  for (const char* bad :
       {R"({"kind":"ftp","config":{}})", R"({"kind":"s3","config":[]})", R"({"config":{}})"}) {
    try {
      HomeStore::fromJson(Json::parse(bad));
      FAIL() << bad;
    } catch (const storage::FormatError& error) {
      EXPECT_STREQ(error.what(), "home store");
    }
  }
}

TEST(HomeStore, ConfigOrderDoesNotMatterForEquality) {
  Json a = {{"x", 1}, {"y", "z"}};
  Json b = {{"y", "z"}, {"x", 1}};
  EXPECT_EQ(HomeStore(StoreKind::webdav, a, "n"), HomeStore(StoreKind::webdav, b, "n"));
  // The generation takes part in equality, so a moved home never equals its unmoved form.
  EXPECT_NE(HomeStore(StoreKind::webdav, a, "n"), HomeStore(StoreKind::webdav, a, "n", std::nullopt, 1));
}

TEST(HomeStore, RecordsRoundTripWithTheLibraryIdForTheOrigin) {
  // Has neither id nor name, but a record needs both: the library id fills the first and the label
  // "S3 bucket" the second.
  HomeStore origin(StoreKind::s3, s3Json(), "");
  auto record = origin.toRecord("lib-1");
  EXPECT_EQ(record.id(), "lib-1");
  EXPECT_EQ(record.name(), "S3 bucket");
  EXPECT_EQ(record.roleName(), "library");
  auto back = HomeStore::fromRecord(record, 0, "lib-1", std::nullopt);
  // An id equal to the library's own is turned back into none, so the origin survives the round
  // trip. Read for the library "other", the same id "lib-1" is an ordinary store id and stays.
  EXPECT_FALSE(back.id());
  EXPECT_EQ(HomeStore::fromRecord(record, 3, "other", 5).id(), "lib-1");
  EXPECT_THROW(
      HomeStore::fromRecord(storage::StoreRecord("r", "ftp", "n", "library", Json::object(), 0), 0, "l", {}),
      storage::FormatError);
  EXPECT_EQ(origin.s3Config()->bucket(), "photos");
  // An unreadable configuration gives no S3 settings instead of an exception.
  EXPECT_FALSE(HomeStore(StoreKind::s3, Json{{"endpoint", 5}}, "").s3Config());
}

// New keys go into the running home: an S3 home keeps its name and generation, anything else becomes
// the S3 home of the configuration.
TEST(HomeStore, ReplacingTheS3ConfigurationKeepsTheHomesRecord) {
  ProviderContainer container;
  const storage::S3Config next(*storage::parseUrl("https://s3.example.test"), "eu-1", "photos", "NEWKEY",
                               "new");
  container.notifier(homeStoreProvider)
      .set(HomeStore(
          StoreKind::s3,
          storage::S3Config(*storage::parseUrl("https://s3.example.test"), "eu-1", "photos", "OLD", "old")
              .toJson(),
          "Family bucket", std::string("h1"), 2));
  // The replacement is seen through homeStoreProvider, and s3ConfigProvider then reads it back
  // from there, so the two cannot disagree.
  container.notifier(s3ConfigProvider).replace(next);
  const auto& home = container.read(homeStoreProvider);
  ASSERT_TRUE(home);
  EXPECT_EQ(home->name(), "Family bucket");
  EXPECT_EQ(home->gen(), 2);
  EXPECT_EQ(home->id(), std::optional<std::string>("h1"));
  EXPECT_EQ(container.read(s3ConfigProvider), next);

  // A WebDAV home has no S3 settings to exchange, so replacing turns it into an S3 home built from
  // the new ones.
  container.notifier(homeStoreProvider).set(HomeStore(StoreKind::webdav, Json::object(), "Dav"));
  container.notifier(s3ConfigProvider).replace(next);
  ASSERT_TRUE(container.read(homeStoreProvider));
  EXPECT_EQ(container.read(homeStoreProvider)->kind(), StoreKind::s3);
  EXPECT_EQ(container.read(s3ConfigProvider), next);
}

TEST(SecretsStore, KeepsAnUnmovedOriginS3HomeInTheOlderEntry) {
  testing::MemorySecrets secrets;
  auto& store = *secrets.store;
  HomeStore origin = HomeStore::fromS3Config(storage::S3Config::fromJson(s3Json()));
  await(store.saveHome(origin));
  // An S3 home with no id, generation 0 and its bucket as name holds nothing beyond its settings,
  // so the older entry alone can rebuild it.
  EXPECT_FALSE(secrets.keychain->read(keychain_keys::home));
  EXPECT_TRUE(secrets.keychain->read(keychain_keys::s3));
  EXPECT_EQ(await(store.readHome()), origin);

  // Generation 1 is the one thing the older entry could not hold, which forces the full form; the
  // older entry is removed so that one home remains on record.
  HomeStore moved(StoreKind::s3, s3Json(), "photos", std::nullopt, 1);
  await(store.saveHome(moved));
  EXPECT_FALSE(secrets.keychain->read(keychain_keys::s3));
  EXPECT_EQ(await(store.readHome()), moved);

  // New S3 settings keep a moved home's record form.
  await(store.replaceS3Config(storage::S3Config::fromJson(s3Json("renamed"))));
  auto now = await(store.readHome());
  EXPECT_EQ(now->gen(), 1);
  EXPECT_EQ(now->s3Config()->bucket(), "renamed");
}

TEST(SecretsStore, ReplacedS3SettingsKeepTheFormTheKeychainHeld) {
  // One starting state of the keychain and the form expected after the S3 keys change; exactly one
  // of the two entries may exist afterwards.
  struct Case {
    const char* name;
    std::optional<HomeStore> before;
    bool homeEntry;  // ombrel.home after the change, else ombrel.s3 alone
  } cases[] = {
      {"older entry only", HomeStore::fromS3Config(storage::S3Config::fromJson(s3Json())), false},
      {"named home", HomeStore(StoreKind::s3, s3Json(), "photos", "store-2", 0), true},
      {"moved home", HomeStore(StoreKind::s3, s3Json(), "photos", std::nullopt, 3, 1700), true},
      {"no home", std::nullopt, false},
  };
  for (const auto& c : cases) {
    testing::MemorySecrets secrets;
    // With no home before, nothing is saved first and the new settings go into the older entry.
    if (c.before) await(secrets.store->saveHome(*c.before));
    Json next = s3Json();
    next["accessKey"] = "AKIDNEW";
    next["secretKey"] = "new-secret";
    await(secrets.store->replaceS3Config(storage::S3Config::fromJson(next)));
    EXPECT_EQ(secrets.keychain->read(keychain_keys::home).has_value(), c.homeEntry) << c.name;
    EXPECT_EQ(secrets.keychain->read(keychain_keys::s3).has_value(), !c.homeEntry) << c.name;
    auto now = await(secrets.store->readHome());
    ASSERT_TRUE(now) << c.name;
    EXPECT_EQ(now->s3Config()->accessKey(), "AKIDNEW") << c.name;
    EXPECT_EQ(now->s3Config()->secretKey(), "new-secret") << c.name;
    // This also keeps the "no home" case, whose before is empty, from being dereferenced.
    if (c.homeEntry) {
      // The record around the keys stays as it was.
      EXPECT_EQ(now->id(), c.before->id()) << c.name;
      EXPECT_EQ(now->gen(), c.before->gen()) << c.name;
      EXPECT_EQ(now->movedMs(), c.before->movedMs()) << c.name;
    }
  }
}

TEST(SecretsStore, AnEmptyHomeEntryCountsAsAbsent) {
  testing::MemorySecrets secrets;
  secrets.keychain->write(keychain_keys::home, "");
  EXPECT_FALSE(await(secrets.store->readHome()));
  // With the empty home entry still in place, reading falls through to the older entry, and the
  // bucket supplies the name.
  secrets.keychain->write(keychain_keys::s3, compactJson(s3Json("legacy")));
  auto home = await(secrets.store->readHome());
  ASSERT_TRUE(home);
  EXPECT_EQ(home->name(), "legacy");
  // A home entry that has content but is malformed is an error. It must not fall back to the valid
  // older entry, which could name a former home.
  secrets.keychain->write(keychain_keys::home, "[1]");
  EXPECT_THROW(await(secrets.store->readHome()), storage::FormatError);
}

TEST(SecretsStore, MasterKeysFlagsAndClearing) {
  testing::MemorySecrets secrets;
  auto& store = *secrets.store;
  Bytes key(32, 7);
  await(store.saveMasterKey("lib", key));
  // Base64 writes each 3 bytes, or part of them, as 4 characters: 32 bytes need 11 groups, so 44
  // characters.
  EXPECT_EQ(secrets.keychain->read("ombrel.masterKey.lib")->size(), 44u);
  EXPECT_EQ(await(store.masterKey("lib")), key);
  secrets.keychain->write("ombrel.masterKey.bad", "not base64!");
  EXPECT_THROW(await(store.masterKey("bad")), storage::FormatError);

  secrets.keychain->write(keychain_keys::appLock, "");
  EXPECT_TRUE(await(store.appLockFlag()));  // any value means on
  await(store.setAppLockFlag(false));
  EXPECT_FALSE(await(store.appLockFlag()));

  // Each list names the entries that belong to it, here "m1" for ombrel.mirror.m1, so clearing has
  // to read a list before it deletes it.
  secrets.keychain->write(keychain_keys::mirrors, R"(["m1"])");
  secrets.keychain->write("ombrel.mirror.m1", "{}");
  secrets.keychain->write(keychain_keys::cameras, R"(["c1"])");
  secrets.keychain->write("ombrel.camera.c1", "{}");
  secrets.keychain->write(keychain_keys::deviceId, "d");
  await(store.clearAll(std::nullopt));
  auto left = secrets.keychain->entries();
  EXPECT_EQ(left.size(), 2u);  // the two master keys: no library id was given
  await(store.clearAll("lib"));
  // The key stored under "bad" remains, since clearing removes the master key of the given library
  // and no other.
  EXPECT_EQ(secrets.keychain->entries().size(), 1u);
}

TEST(SecretsStore, KeychainFailuresReachTheCaller) {
  testing::MemorySecrets secrets;
  secrets.keychain->setUnavailable(true);
  EXPECT_THROW(await(secrets.store->saveMasterKey("lib", Bytes(32, 1))), KeychainUnavailable);
}

// A keyring that stays locked is asked once while clearing, not once per entry: on the desktop each ask is
// an unlock prompt. A malformed list still leaves the other entries deleted.
TEST(SecretsStore, ClearingStopsAtALockedKeyringButNotAtABadList) {
  // Counts reads and removals before passing them on, so a call that throws is counted too. Writes
  // are left out, which keeps the setup below from changing the number.
  class Counting : public Keychain {
   public:
    std::optional<std::string> read(const std::string& key) override {
      ++calls;
      return memory.read(key);
    }
    void write(const std::string& key, const std::string& value) override { memory.write(key, value); }
    void remove(const std::string& key) override {
      ++calls;
      memory.remove(key);
    }
    MemoryKeychain memory;
    int calls = 0;
  };
  auto keychain = std::make_shared<Counting>();
  SecretsStore store(keychain);
  keychain->write(keychain_keys::deviceId, "d");
  keychain->memory.setLocked(true);
  EXPECT_THROW(await(store.clearAll("lib")), KeychainUnavailable);
  // The first refusal ends the clearing, whichever entry it was for.
  EXPECT_EQ(keychain->calls, 1);

  keychain->memory.setLocked(false);
  keychain->write(keychain_keys::mirrors, "not a list");
  // The bad list is reported after the deletions are done: the error reaches the caller, yet the
  // keychain is empty, the list itself included.
  EXPECT_THROW(await(store.clearAll("lib")), storage::FormatError);
  EXPECT_TRUE(keychain->memory.entries().empty());
}

TEST(OpenStore, MemoryAddressesShareStoresByHostAndAreRefusedOutsideTests) {
  // Addresses a and b share a host and differ in path, while c has another host.
  Json a = {{"baseUrl", "memory://host-a/one"}, {"user", ""}, {"password", ""}};
  Json b = {{"baseUrl", "memory://host-a/two"}, {"user", ""}, {"password", ""}};
  Json c = {{"baseUrl", "memory://host-c/one"}, {"user", ""}, {"password", ""}};
  Json bucket = s3Json();
  bucket["endpoint"] = "memory://bucket";
  // Checked while the switch is off, for both kinds; a test that leaves it on would break these
  // two lines.
  EXPECT_THROW(openStore(StoreKind::webdav, a), storage::FormatError);
  EXPECT_THROW(openStore(StoreKind::s3, bucket), storage::FormatError);
  allowMemoryStores(true);
  // The host alone picks the store, so a different path still gives the same object.
  EXPECT_EQ(openStore(StoreKind::webdav, a), openStore(StoreKind::webdav, b));
  EXPECT_NE(openStore(StoreKind::webdav, a), openStore(StoreKind::webdav, c));
  EXPECT_EQ(openStore(StoreKind::s3, bucket), openStore(StoreKind::s3, bucket));
  allowMemoryStores(false);
  // With no kind known the general word "bucket" is used.
  EXPECT_EQ(storeWordOf(std::nullopt), "bucket");
  EXPECT_EQ(storeWordOf(StoreKind::dropbox), "Dropbox folder");
}

}  // namespace
}  // namespace ombrel
