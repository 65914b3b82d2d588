#include <gtest/gtest.h>
#include <sodium.h>

#include <condition_variable>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>

#include "core/async/orderly_end.h"
#include "core/home_marker/home_marker.h"
#include "core/providers/core_providers.h"
#include "core/session/library_wiring.h"
#include "core/session/tests/session_fixture.h"
#include "core/settings/app_settings.h"
#include "core/tests/keyring_bus.h"
#include "core_base/src/base64.h"
#include "core_crypto/src/crypto_failure.h"
#include "core_crypto/src/library_setup.h"
#include "core_storage/src/common/url.h"
#include "core_storage/src/s3/s3_config.h"
#include "core_storage/src/webdav/webdav_config.h"
#include "core_sync/src/oplog/sodium_sync_crypto.h"
#include "core_sync/src/replicator.h"
#include "testing/src/fake_kdf_runner.h"
#include "testing/src/fake_ui_timers.h"
#include "testing/src/forwarding_store.h"
#include "testing/src/s3_stand_in.h"
#include "testing/src/spin_until.h"
#include "testing/src/webdav_servers.h"

namespace ombrel {
namespace {

using namespace ::ombrel::testing;
using Kind = SessionStateKind;

std::shared_ptr<storage::ObjectStore> storeOf(const HomeStore& home) {
  return openStore(home.kind(), home.config());
}

std::optional<Bytes> bucketBundle(const HomeStore& home) {
  auto store = storeOf(home);
  try {
    Bytes bytes = store->get(crypto::kKeyBundleObjectKey);
    closeOpenedStore(store);
    return bytes;
  } catch (const storage::ObjectNotFound&) {
    closeOpenedStore(store);
    return std::nullopt;
  }
}

int wordsIn(const std::string& text) {
  std::istringstream in(text);
  std::string word;
  int count = 0;
  while (in >> word)
    ++count;
  return count;
}

std::string kvValue(Device& device, const std::string& key) {
  auto db = device.container().read(databaseProvider);
  return db->call([&](sync::db::DbContext& context) {
    auto rows = context.select("SELECT value FROM kv WHERE key = ?", {sync::db::DbValue(key)});
    return rows.empty() ? std::string() : std::get<std::string>(rows.front().at(0));
  });
}

Locked lockedState(Device& device) {
  return std::get<Locked>(device.state());
}
Unlocked unlockedState(Device& device) {
  return std::get<Unlocked>(device.state());
}

void touch(const std::filesystem::path& file) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << "x";
}

// The bundle copy in the support folder with hashes of its bytes, and the index (present: 0). The index's
// bytes and journal files change as its last connection closes, after a restart.
std::map<std::string, size_t> libraryFilesIn(const std::filesystem::path& support) {
  std::map<std::string, size_t> files;
  if (std::filesystem::exists(support / "ombrel.enc.sqlite")) files["ombrel.enc.sqlite"] = 0;
  for (const char* name : {"keys_bundle.v1", "keys_bundle.v1.etag"}) {
    std::ifstream in(support / name, std::ios::binary);
    if (in) files[name] = std::hash<std::string>()(std::string(std::istreambuf_iterator<char>(in), {}));
  }
  return files;
}

// Every file under the folder with a hash of its bytes.
std::map<std::string, size_t> filesIn(const std::filesystem::path& folder) {
  std::map<std::string, size_t> files;
  for (auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    files[std::filesystem::relative(entry.path(), folder).string()] =
        std::hash<std::string>()(std::string(std::istreambuf_iterator<char>(in), {}));
  }
  return files;
}

HomeStore standInHome(S3StandIn& server) {
  const auto& o = server.options();
  return HomeStore::fromS3Config(
      storage::S3Config(*storage::parseUrl(server.endpoint()), o.region, o.bucket, o.accessKey, o.secretKey));
}

// ---- Start-up, create, lock, unlock, sign-out.

TEST(Session, WithoutAHomeAsksForSetup) {
  Device device;
  EXPECT_EQ(kindOf(device.start()), Kind::NeedsSetup);
}

TEST(Session, CreatesLocksUnlocksAndSignsOut) {
  Device device;
  auto home = memoryHome();
  device.start();
  std::string phrase = await(device.session().create(home, kPassphrase));
  EXPECT_EQ(wordsIn(phrase), 24);
  auto unlocked = unlockedState(device);
  EXPECT_EQ(unlocked.bucketStatus, BucketBundleStatus::matches);
  EXPECT_EQ(device.masterKeyEntries().size(), 1u);
  EXPECT_EQ(device.localCopy(), bucketBundle(home));
  EXPECT_EQ(kvValue(device, "libraryId"), unlocked.bundle->libraryId());
  EXPECT_EQ(kvValue(device, "deviceId"), await(device.container().future(deviceIdProvider)));
  // The index and its journal files are this user's alone.
  for (const char* file : {"ombrel.enc.sqlite", "ombrel.enc.sqlite-wal", "ombrel.enc.sqlite-shm"}) {
    auto path = device.support() / file;
    if (!std::filesystem::exists(path)) continue;
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
        << file;
  }
  EXPECT_TRUE(std::filesystem::exists(device.support() / "ombrel.enc.sqlite"));

  device.restart();
  EXPECT_EQ(kindOf(device.start()), Kind::Unlocked);  // the stored key opens it

  await(device.session().lock(false));
  EXPECT_EQ(device.kind(), Kind::Locked);
  EXPECT_TRUE(device.masterKeyEntries().empty());
  EXPECT_FALSE(device.container().read(indexBindingProvider));
  device.restart();
  EXPECT_FALSE(std::get<Locked>(device.start()).appLocked);

  // A wrong passphrase changes nothing.
  auto before = device.localCopy();
  EXPECT_TRUE(failsWith<crypto::WrongPassphrase>(device.session().unlock(std::nullopt, "not it")));
  EXPECT_EQ(device.kind(), Kind::Locked);
  EXPECT_EQ(device.localCopy(), before);
  EXPECT_TRUE(device.masterKeyEntries().empty());

  await(device.session().unlock("  " + phrase + "\n", std::nullopt));
  EXPECT_EQ(device.kind(), Kind::Unlocked);
  EXPECT_EQ(device.masterKeyEntries().size(), 1u);

  // Sign-out forgets every library this device held, and its files.
  device.keychain().write("ombrel.masterKey.an-older-library", "AAAA");
  for (auto path : {device.support() / "drop_inbox" / "a", device.support() / "bundles" / "old.v1",
                    device.support() / "mirrors" / "m", device.support() / "upload_tmp" / "f1.bin",
                    device.cache() / "thumbs" / "t"})
    touch(path);
  std::string formerId = await(device.container().future(deviceIdProvider));
  await(device.session().signOut());
  EXPECT_EQ(device.kind(), Kind::NeedsSetup);
  EXPECT_TRUE(device.masterKeyEntries().empty());
  EXPECT_FALSE(device.keychain().read("ombrel.home"));
  // The device starts afresh: a new id, without a restart.
  EXPECT_NE(await(device.container().future(deviceIdProvider)), formerId);
  std::vector<std::string> left;
  for (auto& entry : std::filesystem::recursive_directory_iterator(device.support()))
    left.push_back(entry.path());
  for (auto& entry : std::filesystem::recursive_directory_iterator(device.cache()))
    left.push_back(entry.path());
  EXPECT_TRUE(left.empty()) << left.front();
  EXPECT_TRUE(bucketBundle(home));  // the library itself stays
  device.restart();
  EXPECT_EQ(kindOf(device.start()), Kind::NeedsSetup);
}

TEST(Session, StoredKeysThatDoNotFitAskForThePassphrase) {
  Device device;
  auto home = memoryHome();
  device.start();
  await(device.session().create(home, kPassphrase));
  std::string id = unlockedState(device).bundle->libraryId();
  Bytes wrongKey(32, 7);
  for (const std::string& stored :
       {std::string("AAAA"), std::string("not base64 !"), base64Encode(Bytes(31, 1))}) {
    device.keychain().write(masterKeyName(id), stored);
    device.restart();
    EXPECT_EQ(kindOf(device.start()), Kind::Locked) << stored;
  }
  device.keychain().write(masterKeyName(id), base64Encode(wrongKey));
  device.restart();
  EXPECT_EQ(kindOf(device.start()), Kind::Locked);
  await(device.session().unlock(std::nullopt, kPassphrase));
  EXPECT_EQ(device.kind(), Kind::Unlocked);
}

TEST(Session, BehindTheAppLockTheKeyStaysButTheSessionStartsLocked) {
  Device device;
  device.start();
  await(device.session().create(memoryHome(), kPassphrase));
  AppSettings settings;
  settings.appLockEnabled = true;
  await(device.container().read(appSettingsStoreProvider)->save(settings));
  device.restart();
  auto started = device.start();
  ASSERT_EQ(kindOf(started), Kind::Locked);
  EXPECT_TRUE(std::get<Locked>(started).appLocked);
  EXPECT_EQ(device.masterKeyEntries().size(), 1u);
  await(device.session().unlockWithDevice());
  EXPECT_EQ(device.kind(), Kind::Unlocked);
  // A lock that removed the key is not the app lock's.
  await(device.session().lock(false));
  EXPECT_TRUE(failsWith<SessionException>(device.session().unlockWithDevice()));
  EXPECT_EQ(device.kind(), Kind::Locked);

  // A key the keychain will not delete still locks, and says so.
  await(device.session().unlock(std::nullopt, kPassphrase));
  auto& memory = static_cast<MemoryKeychain&>(device.keychain());
  memory.setUnavailable(true);
  EXPECT_TRUE(failsWith<KeychainUnavailable>(device.session().lock(false)));
  memory.setUnavailable(false);
  EXPECT_EQ(device.kind(), Kind::Locked);
  EXPECT_FALSE(device.container().read(indexBindingProvider));
}

TEST(Session, AnUnlockOvertakenByALockOpensNothing) {
  Device device;
  auto gate = std::make_shared<HeldKdfRunner>();
  device.kdf = gate;
  device.restart();
  auto home = memoryHome();
  device.start();
  await(device.session().create(home, kPassphrase));
  await(device.session().lock(false));
  gate->hold();
  auto unlocking = device.session().unlock(std::nullopt, kPassphrase);
  // Signing out while the derivation runs makes a new token.
  ASSERT_TRUE(spinUntil([&] { return gate->waiting(); }));
  await(device.session().signOut(true));
  gate->release();
  EXPECT_TRUE(failsWith<SessionChanged>(std::move(unlocking)));
  EXPECT_EQ(device.kind(), Kind::NeedsSetup);
  EXPECT_FALSE(device.container().read(indexBindingProvider));
  EXPECT_TRUE(device.masterKeyEntries().empty());
}

TEST(Session, ANewLibrarysIndexIsMadeWhileItsPassphraseIsDerived) {
  Device device;
  auto gate = std::make_shared<HeldKdfRunner>();
  device.kdf = gate;
  device.restart();
  auto home = memoryHome();
  device.start();
  gate->hold();
  auto creating = device.session().create(home, kPassphrase);
  ASSERT_TRUE(spinUntil(
      [&] { return gate->waiting() && std::filesystem::exists(device.support() / "ombrel.enc.sqlite"); }));
  // Only the file: nothing is in the store, the keychain or the session's state yet.
  EXPECT_FALSE(bucketBundle(home));
  EXPECT_FALSE(device.keychain().read(keychain_keys::deviceId));
  EXPECT_FALSE(device.container().read(indexBindingProvider));
  EXPECT_EQ(device.kind(), Kind::NeedsSetup);
  gate->release();
  await(std::move(creating));
  EXPECT_EQ(device.kind(), Kind::Unlocked);
  EXPECT_EQ(kvValue(device, "libraryId"), unlockedState(device).bundle->libraryId());
  EXPECT_EQ(kvValue(device, "deviceId"), await(device.container().future(deviceIdProvider)));
}

TEST(Session, CreateRefusesAPlaceThatHoldsALibrary) {
  Device first;
  auto home = memoryHome();
  first.start();
  await(first.session().create(home, kPassphrase));
  auto bundle = bucketBundle(home);
  // The refused create leaves this device's files as they were: no index of its own (made while the
  // passphrase was derived) and an index that was there before untouched.
  for (bool indexBefore : {false, true}) {
    SCOPED_TRACE(indexBefore);
    Device second;
    if (indexBefore) touch(second.support() / "ombrel.enc.sqlite");
    auto before = filesIn(second.support());
    second.start();
    EXPECT_TRUE(failsWith<LibraryAlreadyExists>(second.session().create(home, "another")));
    EXPECT_EQ(bucketBundle(home), bundle);
    EXPECT_EQ(second.kind(), Kind::NeedsSetup);
    EXPECT_TRUE(second.masterKeyEntries().empty());
    EXPECT_FALSE(second.keychain().read(keychain_keys::deviceId));
    EXPECT_FALSE(second.container().read(indexBindingProvider));
    EXPECT_EQ(filesIn(second.support()), before);
  }
}

TEST(Session, AnIndexOfAnotherDeviceIsWipedWhenItIsBound) {
  Device device;
  auto home = memoryHome();
  device.start();
  await(device.session().create(home, kPassphrase));
  std::string formerId = kvValue(device, "deviceId");
  device.container().read(databaseProvider)->call([](sync::db::DbContext& context) {
    context.execute("INSERT INTO kv (key, value) VALUES ('stores.movesPaused', '1')");
  });
  touch(device.cache() / "thumbs" / "t");
  // The same library's key opens the index, but the device has a new id now.
  device.keychain().remove(keychain_keys::deviceId);
  device.keychain().remove("ombrel.home");
  device.restart();
  ASSERT_EQ(kindOf(device.start()), Kind::NeedsSetup);
  SessionLog log;
  await(device.session().join(home, std::nullopt, kPassphrase));
  EXPECT_TRUE(log.has("local index is bound to another library or device, wiping it"));
  std::string newId = await(device.container().future(deviceIdProvider));
  EXPECT_NE(newId, formerId);
  EXPECT_EQ(kvValue(device, "deviceId"), newId);
  EXPECT_EQ(kvValue(device, "libraryId"), unlockedState(device).bundle->libraryId());
  EXPECT_EQ(kvValue(device, "stores.movesPaused"), "");
  EXPECT_TRUE(std::filesystem::is_empty(device.cache()));
}

TEST(Session, JoinNeedsALibraryAndTheRightPassphrase) {
  Device device;
  auto home = memoryHome();
  device.start();
  EXPECT_TRUE(failsWith<NoLibraryFound>(device.session().join(home, std::nullopt, kPassphrase)));
  Device creator;
  creator.start();
  await(creator.session().create(home, kPassphrase));
  EXPECT_TRUE(failsWith<crypto::WrongPassphrase>(device.session().join(home, std::nullopt, "nope")));
  EXPECT_EQ(device.kind(), Kind::NeedsSetup);
  EXPECT_FALSE(device.keychain().read("ombrel.home"));
}

// ---- Sign-out and work that never reached the store.

TEST(Session, SignOutKeepsUnsentWorkUnlessTheCallerDiscardsIt) {
  Device device;
  int pushes = 0;
  device.extraOverrides.push_back(sessionWorkProvider.overrideWith([&pushes](Ref&) {
    return SessionWork{[]() -> QCoro::Task<> { co_return; }, []() -> QCoro::Task<bool> { co_return false; },
                       [&pushes]() -> QCoro::Task<> {
                         ++pushes;
                         co_return;
                       }};
  }));
  device.restart();
  auto home = memoryHome();
  device.start();
  await(device.session().create(home, kPassphrase));
  auto db = device.container().read(databaseProvider);
  db->call([](sync::db::DbContext& context) {
    context.execute("INSERT INTO outbox (op_json, hlc, created_ms) VALUES ('{}', 'h', 1)");
    context.execute(
        "INSERT INTO upload_queue (source_kind, source_id, collection_id, created_ms, updated_ms) "
        "VALUES ('files', 'a', 'c', 1, 1), ('files', 'b', 'c', 1, 1)");
  });
  auto error = failureOf(device.session().signOut());
  ASSERT_TRUE(error);
  try {
    std::rethrow_exception(error);
  } catch (const UnsentWork& unsent) {
    EXPECT_EQ(unsent.operations(), 1);
    EXPECT_EQ(unsent.uploads(), 2);
  }
  EXPECT_EQ(pushes, 1);
  EXPECT_EQ(device.kind(), Kind::Unlocked);
  EXPECT_EQ(device.masterKeyEntries().size(), 1u);

  // Locked, the index cannot be read: forgetting the device then needs the explicit choice too.
  await(device.session().lock(true));
  EXPECT_TRUE(failsWith<UnsentWork>(device.session().signOut()));
  await(device.session().signOut(true));
  EXPECT_EQ(device.kind(), Kind::NeedsSetup);
  EXPECT_TRUE(device.masterKeyEntries().empty());
}

// A keyring that will not delete: the session is signed out all the same, and the failure names what stayed.
TEST(Session, SignOutSaysWhatItCouldNotRemove) {
  auto keychain = std::make_shared<MemoryKeychain>();
  Device device(keychain);
  device.start();
  await(device.session().create(memoryHome(), kPassphrase));
  keychain->setLocked(true);
  auto error = failureOf(device.session().signOut(true));
  keychain->setLocked(false);
  ASSERT_TRUE(error);
  try {
    std::rethrow_exception(error);
  } catch (const SignOutIncomplete& incomplete) {
    EXPECT_EQ(incomplete.left(), std::vector<std::string>{"the keys and credentials in the keyring"});
    EXPECT_EQ(storage::errorMessage(incomplete),
              "This device is signed out, but the keys and credentials in the keyring could not be removed "
              "from it.");
  } catch (...) {
    ADD_FAILURE() << "not SignOutIncomplete";
  }
  EXPECT_EQ(device.kind(), Kind::NeedsSetup);
  EXPECT_EQ(device.masterKeyEntries().size(), 1u);  // what the failure said
  EXPECT_FALSE(std::filesystem::exists(device.support() / "ombrel.enc.sqlite"));
  await(device.session().signOut(true));
  EXPECT_TRUE(device.masterKeyEntries().empty());
  EXPECT_TRUE(keychain->entries().empty());
}

// ---- A keyring that cannot keep the keys of a new library.

// Before the store holds the new bundle, nothing is lost: the creation stops before writing anything.
TEST(Session, CreateWithoutAKeyringWritesNothingToTheStore) {
  if (std::getenv("OMBREL_PRIVATE_KEYRING")) GTEST_SKIP() << "runs without a Secret Service";
  std::string bus = std::getenv("DBUS_SESSION_BUS_ADDRESS") ? std::getenv("DBUS_SESSION_BUS_ADDRESS") : "";
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/ombrel-test-bus", 1);
  {
    Device device(std::make_shared<SecretServiceKeychain>());
    auto home = memoryHome();
    EXPECT_TRUE(failsWith<KeychainUnavailable>(device.session().create(home, kPassphrase)));
    EXPECT_FALSE(bucketBundle(home));
    EXPECT_FALSE(device.localCopy());
  }
  if (bus.empty()) {
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
  } else {
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
  }
  // A keyring that takes entries but gives back something else is no better.
  class Forgetful : public Keychain {
   public:
    std::optional<std::string> read(const std::string&) override { return std::nullopt; }
    void write(const std::string&, const std::string&) override {}
    void remove(const std::string&) override {}
  };
  Device device(std::make_shared<Forgetful>());
  auto home = memoryHome();
  EXPECT_TRUE(failsWith<KeychainUnavailable>(device.session().create(home, kPassphrase)));
  EXPECT_FALSE(bucketBundle(home));
}

// Once the bundle is in the store the library exists, and its recovery phrase is the way in: a failure after
// that hands the phrase over with the error instead of wiping it.
TEST(Session, CreateFailingAfterTheBundleLandedKeepsTheRecoveryPhrase) {
  Device device;
  auto home = memoryHome();
  device.start();
  device.session().setWriteProbe([](std::string_view at) {
    if (at == "home record") throw std::runtime_error("injected");
  });
  auto error = failureOf(device.session().create(home, kPassphrase));
  ASSERT_TRUE(error);
  std::string phrase;
  try {
    std::rethrow_exception(error);
  } catch (const LibraryCreatedUnopened& unopened) {
    phrase = unopened.recoveryPhrase();
    EXPECT_EQ(std::string(unopened.what()).find(phrase), std::string::npos);
    EXPECT_EQ(storage::errorMessage(unopened, "create the library"), "Could not create the library.");
  } catch (...) {
    ADD_FAILURE() << "the phrase was lost";
  }
  error = nullptr;
  EXPECT_EQ(wordsIn(phrase), 24);
  EXPECT_TRUE(bucketBundle(home));
  EXPECT_NE(device.kind(), Kind::Unlocked);
  device.restart();
  EXPECT_EQ(kindOf(device.start()), Kind::NeedsSetup);
  await(device.session().join(home, phrase, std::nullopt));
  EXPECT_EQ(device.kind(), Kind::Unlocked);
}

// ---- A keyring that answers "no entry" while this device holds a library.

// Gives back nothing, as a locked keyring without its entries, a missing collection or a forgetful one do;
// its writes go through, are refused as on a locked keyring, or are not kept.
class EmptyAnsweringKeychain final : public Keychain {
 public:
  enum class Writes { kept, refusedLocked, lost };
  explicit EmptyAnsweringKeychain(std::shared_ptr<MemoryKeychain> inner) : inner_(std::move(inner)) {}
  std::optional<std::string> read(const std::string& key) override {
    if (answersEmpty) return std::nullopt;
    return inner_->read(key);
  }
  void write(const std::string& key, const std::string& value) override {
    if (answersEmpty && writes == Writes::refusedLocked)
      throw KeychainUnavailable("The desktop keyring is locked (test)", true);
    if (answersEmpty && writes == Writes::lost) return;
    inner_->write(key, value);
  }
  void remove(const std::string& key) override { inner_->remove(key); }
  std::vector<std::string> keysWithPrefix(const std::string& prefix) override {
    return inner_->keysWithPrefix(prefix);
  }
  bool answersEmpty = false;
  Writes writes = Writes::kept;

 private:
  std::shared_ptr<MemoryKeychain> inner_;
};

// With the index and the bundle copy here, an empty answer is believed only from a keyring that keeps
// entries: otherwise the start fails with the keyring's failure and leaves every file as it was.
TEST(Session, AnEmptyAnswerOfAKeyringThatKeepsNothingIsNoNewDevice) {
  using Writes = EmptyAnsweringKeychain::Writes;
  struct Case {
    const char* name;
    Writes writes;
    std::optional<bool> locked;  // none: the start gives NeedsSetup
  };
  const Case cases[] = {
      {"locked", Writes::refusedLocked, true},
      {"keeps nothing", Writes::lost, false},
      {"keeps entries, but lost the storage record", Writes::kept, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto memory = std::make_shared<MemoryKeychain>();
    auto keychain = std::make_shared<EmptyAnsweringKeychain>(memory);
    Device device(keychain);
    device.start();
    auto home = memoryHome();
    await(device.session().create(home, kPassphrase));
    device.restart();
    auto before = libraryFilesIn(device.support());
    ASSERT_TRUE(before.count("ombrel.enc.sqlite"));
    ASSERT_TRUE(before.count("keys_bundle.v1"));
    if (c.writes == Writes::kept) {
      // A keyring that works, and lost only the storage record.
      memory->remove(keychain_keys::home);
      memory->remove(keychain_keys::s3);
    } else {
      keychain->answersEmpty = true;
      keychain->writes = c.writes;
    }
    SessionLog log;
    if (c.locked) {
      try {
        device.start();
        ADD_FAILURE() << "started";
      } catch (const KeychainUnavailable& error) {
        EXPECT_EQ(error.locked(), *c.locked);
      } catch (...) {
        ADD_FAILURE() << "another failure";
      }
      EXPECT_TRUE(log.has("this device holds a library, but the keyring does not keep entries"));
      EXPECT_EQ(libraryFilesIn(device.support()), before);
      // The keyring back as it was: the library opens as before.
      keychain->answersEmpty = false;
      device.restart();
      EXPECT_EQ(kindOf(device.start()), Kind::Unlocked);
    } else {
      EXPECT_EQ(kindOf(device.start()), Kind::NeedsSetup);
      EXPECT_TRUE(log.has("this device holds a library's files, but the keyring has no storage record"));
    }
    EXPECT_FALSE(memory->entries().count(keychain_keys::check));
  }
  // A device without a library's files asks for the set-up without writing to the keyring.
  auto memory = std::make_shared<MemoryKeychain>();
  auto keychain = std::make_shared<EmptyAnsweringKeychain>(memory);
  keychain->answersEmpty = true;
  keychain->writes = Writes::refusedLocked;
  Device fresh(keychain);
  EXPECT_EQ(kindOf(fresh.start()), Kind::NeedsSetup);
}

// ---- The bucket's bundle.

crypto::LibrarySetup fastSetup() {
  return crypto::LibrarySetup(std::make_shared<FastKdfRunner>(), sessionKdfSets());
}

TEST(Session, BucketBundlesThatCannotBeTrustedAreNeverAdopted) {
  struct Case {
    const char* name;
    std::function<std::optional<Bytes>(const crypto::KeyBundleV1& ours)> bucket;  // none: deleted
    BucketBundleStatus status;
    bool keepsBucketCopy;
    bool keepsOlderCopy;
  };
  std::vector<Case> cases = {
      {"not JSON", [](const crypto::KeyBundleV1&) { return toBytes("<html>hi</html>"); },
       BucketBundleStatus::differs, false, false},
      {"older generation",
       [](const crypto::KeyBundleV1& ours) {
         auto fields = ours.fields();
         fields.generation = 0;
         return crypto::KeyBundleV1(fields).toBytes();
       },
       BucketBundleStatus::differs, false, true},
      {"another library",
       [](const crypto::KeyBundleV1&) { return fastSetup().create("other").bundle.toBytes(); },
       BucketBundleStatus::differs, true, false},
      {"forged under our id",
       [](const crypto::KeyBundleV1& ours) {
         // Wraps the writer made with its own master key, our id and public key copied in.
         auto fields = fastSetup().create("attacker").bundle.fields();
         fields.libraryId = ours.libraryId();
         fields.identityPublicKey = ours.identityPublicKey();
         fields.generation = ours.generation() + 5;
         return crypto::KeyBundleV1(fields).toBytes();
       },
       BucketBundleStatus::differs, true, false},
      {"gone", [](const crypto::KeyBundleV1&) { return std::optional<Bytes>(); }, BucketBundleStatus::missing,
       false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Device device;
    auto home = memoryHome();
    device.start();
    await(device.session().create(home, kPassphrase));
    auto seen = unlockedState(device);
    auto local = device.localCopy();
    auto store = storeOf(home);
    if (auto bytes = c.bucket(*seen.bundle)) {
      store->put(crypto::kKeyBundleObjectKey, *bytes);
    } else {
      store->deleteObject(crypto::kKeyBundleObjectKey);
    }
    await(device.session().refreshBucketBundle());
    auto now = unlockedState(device);
    EXPECT_EQ(now.bucketStatus, c.status);
    EXPECT_EQ(now.bundle, seen.bundle);
    EXPECT_EQ(now.keys, seen.keys);
    EXPECT_EQ(device.localCopy(), local);
    EXPECT_EQ(device.session().bucketCopy().has_value(), c.keepsBucketCopy);
    EXPECT_EQ(device.session().olderBucketCopy().has_value(), c.keepsOlderCopy);

    // Locked, the phrase that opens the writer's bundle does not move the device onto it.
    await(device.session().lock(false));
    EXPECT_TRUE(failureOf(device.session().unlock(std::nullopt, "attacker")));
    EXPECT_EQ(device.kind(), Kind::Locked);
    EXPECT_EQ(device.localCopy(), local);
    await(device.session().unlock(std::nullopt, kPassphrase));
    EXPECT_EQ(unlockedState(device).bundle->libraryId(), seen.bundle->libraryId());
  }
}

TEST(Session, OlderBucketBundleIsRestoredOnlyOverThatVeryCopy) {
  Device device;
  auto home = memoryHome();
  device.start();
  await(device.session().create(home, kPassphrase));
  auto seen = unlockedState(device);
  auto fields = seen.bundle->fields();
  fields.generation = 0;
  auto store = storeOf(home);
  store->put(crypto::kKeyBundleObjectKey, crypto::KeyBundleV1(fields).toBytes());
  await(device.session().refreshBucketBundle());
  ASSERT_TRUE(device.session().olderBucketCopy());
  EXPECT_TRUE(await(device.session().restoreBucketBundle()));
  EXPECT_EQ(bucketBundle(home), device.localCopy());
  EXPECT_EQ(unlockedState(device).bucketStatus, BucketBundleStatus::matches);
}

// A local copy the stored key no longer opens, and a newer bundle in the bucket that it does open: the
// session starts locked, takes the bucket's bundle over and unlocks with it.
TEST(Session, ANewerBucketBundleThatTheStoredKeyOpensUnlocksALockedStart) {
  Device device;
  auto home = memoryHome();
  device.start();
  await(device.session().create(home, kPassphrase));
  await(device.session().changePassphrase(kPassphrase, kNewPassphrase));
  auto ours = unlockedState(device).bundle;
  auto fields = fastSetup().create("another key").bundle.fields();
  fields.libraryId = ours->libraryId();
  fields.identityPublicKey = ours->identityPublicKey();
  fields.generation = ours->generation() - 1;
  writeFileAtomically(bundleCopyPath(device.support()), crypto::KeyBundleV1(fields).toBytes());
  std::filesystem::remove(etagPath(bundleCopyPath(device.support())));

  device.restart();
  EXPECT_EQ(kindOf(device.start()), Kind::Locked);
  ASSERT_TRUE(spinUntil([&] { return device.kind() == Kind::Unlocked; }));
  EXPECT_EQ(unlockedState(device).bucketStatus, BucketBundleStatus::matches);
  EXPECT_EQ(unlockedState(device).bundle->generation(), ours->generation());
  EXPECT_EQ(device.localCopy(), bucketBundle(home));
  EXPECT_TRUE(device.container().read(indexBindingProvider));
}

// ---- A store that does not answer.

// Reads of the bundle block, while held, until released (the end of the test releases them).
class SilentStore : public ForwardingStore {
 public:
  SilentStore() : ForwardingStore(memory_) {}
  storage::ObjectData getObject(const std::string& key, std::optional<int64_t> start,
                                std::optional<int64_t> end) override {
    std::unique_lock lock(mutex_);
    woken_.wait(lock, [&] { return !holding_; });
    return ForwardingStore::getObject(key, start, end);
  }
  void hold(bool on) {
    std::lock_guard lock(mutex_);
    holding_ = on;
    woken_.notify_all();
  }

 private:
  storage::MemoryObjectStore memory_;
  std::mutex mutex_;
  std::condition_variable woken_;
  bool holding_ = false;
};

struct SilentHome {
  std::shared_ptr<SilentStore> store = std::make_shared<SilentStore>();
  FakeUiTimers timers;
  ~SilentHome() { store->hold(false); }
  void into(Device& device) {
    device.extraOverrides.push_back(
        objectStoreProvider.overrideWithValue(std::static_pointer_cast<storage::ObjectStore>(store)));
    device.extraOverrides.push_back(sessionTimersProvider.overrideWithValue(&timers));
    device.restart();
  }
  // Once the fetch waits for its limit: moves the clock to just before it (true while still waiting),
  // then past it.
  template <class Pending>
  void outwait(const Pending& pending) {
    ASSERT_TRUE(spinUntil([&] { return timers.pending() > 0; }));
    timers.advance(std::chrono::milliseconds(9'999));
    QCoreApplication::processEvents();
    EXPECT_TRUE(pending());
    timers.advance(std::chrono::milliseconds(1));
  }
};

TEST(Session, AStoreThatDoesNotAnswerIsGivenUpAfterTenSeconds) {
  {
    // Start-up without a local copy: the bundle is unavailable.
    SilentHome silent;
    Device device;
    silent.into(device);
    await(device.secrets()->saveHome(memoryHome()));
    silent.store->hold(true);
    SessionLog log;
    auto starting = device.container().future(sessionProvider);
    silent.outwait([&] { return !starting.isDone(); });
    ASSERT_TRUE(spinUntil([&] { return starting.isDone(); }));
    EXPECT_TRUE(failsWith<BundleUnavailable>(
        [](auto future) -> QCoro::Task<> { co_await future; }(std::move(starting))));
    EXPECT_TRUE(log.has("bundle fetch failed and no local copy exists"));
  }
  {
    // The comparison of an unlocked session: it ends, the state stays and no failure is reported.
    SilentHome silent;
    Device device;
    silent.into(device);
    auto home = memoryHome();
    device.start();
    await(device.session().create(home, kPassphrase));
    auto seen = unlockedState(device);
    silent.store->hold(true);
    SessionLog log;
    bool compared = false;
    auto comparing = [](SessionNotifier& session, bool& done) -> QCoro::Task<> {
      co_await session.refreshBucketBundle();
      done = true;
    }(device.session(), compared);
    silent.outwait([&] { return !compared; });
    ASSERT_TRUE(spinUntil([&] { return compared; }));
    await(std::move(comparing));
    EXPECT_EQ(unlockedState(device).bucketStatus, seen.bucketStatus);
    EXPECT_FALSE(log.has("bundle refresh failed"));
    EXPECT_FALSE(log.has("bucket holds no bundle"));
  }
}

// The start-up's check against the bucket is nobody's to wait for. When its store answers only after the
// check gave up and the app went, the program's end still brings its fetch back: left waiting for an
// answer that no loop delivers any more, the fetch would hold what it holds when the process exits.
TEST(Session, AFetchStillOutWhenTheAppGoesComesBackAtTheProgramsEnd) {
  SilentHome silent;
  auto device = std::make_unique<Device>();
  silent.into(*device);
  device->start();
  await(device->session().create(memoryHome(), kPassphrase));
  silent.store->hold(true);
  device->restart();
  EXPECT_EQ(kindOf(device->start()), Kind::Unlocked);
  RunningWork work = device->session().work();
  silent.outwait([&] { return work.running(); });
  QCoreApplication::processEvents();
  // The check gave up on the store, but its fetch still waits for the answer.
  EXPECT_TRUE(work.running());
  device.reset();
  silent.store->hold(false);
  EXPECT_TRUE(awaitEndingWork(std::chrono::seconds(10)));
  EXPECT_FALSE(work.running());
}

// ---- Two devices.

void joinAndRace(const HomeStore& home) {
  Device a, b;
  a.start();
  await(a.session().create(home, kPassphrase));
  b.start();
  await(b.session().join(home, std::nullopt, kPassphrase));
  EXPECT_EQ(unlockedState(b).bundle->libraryId(), unlockedState(a).bundle->libraryId());
  EXPECT_EQ(b.localCopy(), a.localCopy());
  EXPECT_NE(kvValue(a, "deviceId"), kvValue(b, "deviceId"));

  // Both change the passphrase at once: one wins, the other is told.
  auto first = a.session().changePassphrase(kPassphrase, kNewPassphrase);
  auto second = b.session().changePassphrase(kPassphrase, "a third passphrase");
  auto firstError = failureOf(std::move(first));
  auto secondError = failureOf(std::move(second));
  ASSERT_NE(!firstError, !secondError) << "exactly one change lands";
  Device& winner = firstError ? b : a;
  Device& loser = firstError ? a : b;
  std::string winning = firstError ? "a third passphrase" : kNewPassphrase;
  try {
    std::rethrow_exception(firstError ? firstError : secondError);
  } catch (const BundleConflict&) {
  } catch (const crypto::WrongPassphrase&) {
  }
  EXPECT_EQ(bucketBundle(home), winner.localCopy());

  // The other device's stored key opens the new bundle: it takes it over.
  await(loser.session().refreshBucketBundle());
  EXPECT_EQ(unlockedState(loser).bucketStatus, BucketBundleStatus::matches);
  EXPECT_EQ(loser.localCopy(), winner.localCopy());
  await(loser.session().lock(false));
  EXPECT_TRUE(failsWith<crypto::WrongPassphrase>(loser.session().unlock(std::nullopt, kPassphrase)));
  await(loser.session().unlock(std::nullopt, winning));
  EXPECT_EQ(loser.kind(), Kind::Unlocked);

  await(loser.session().signOut());
  EXPECT_TRUE(loser.masterKeyEntries().empty());
  EXPECT_FALSE(std::filesystem::exists(loser.support() / "ombrel.enc.sqlite"));
  EXPECT_EQ(winner.kind(), Kind::Unlocked);
}

// The recovery phrase shows again for the current passphrase only, and never while locked.
TEST(Session, RevealsTheRecoveryPhraseForTheCurrentPassphrase) {
  S3StandIn server;
  auto home = standInHome(server);
  Device device;
  device.start();
  const std::string phrase = await(device.session().create(home, kPassphrase));
  EXPECT_EQ(await(device.session().revealRecoveryPhrase(kPassphrase)), phrase);
  EXPECT_TRUE(failsWith<crypto::WrongPassphrase>(device.session().revealRecoveryPhrase("not it")));
  await(device.session().changePassphrase(kPassphrase, kNewPassphrase));
  EXPECT_TRUE(failsWith<crypto::WrongPassphrase>(device.session().revealRecoveryPhrase(kPassphrase)));
  EXPECT_EQ(await(device.session().revealRecoveryPhrase(kNewPassphrase)), phrase);
  // The session's own keys still work after a reveal.
  EXPECT_EQ(device.kind(), Kind::Unlocked);
  await(device.session().changePassphrase(kNewPassphrase, kPassphrase));
  await(device.session().lock(true));
  EXPECT_TRUE(failsWith<SessionException>(device.session().revealRecoveryPhrase(kPassphrase)));
}

// A device whose keychain entry went still takes over a passphrase changed elsewhere: its session holds
// the key.
TEST(Session, CheckingAgainWithoutAKeychainEntryAdoptsAChangeMadeElsewhere) {
  S3StandIn server;
  auto home = standInHome(server);
  Device a, b;
  a.start();
  await(a.session().create(home, kPassphrase));
  b.start();
  await(b.session().join(home, std::nullopt, kPassphrase));
  for (const std::string& entry : b.masterKeyEntries())
    b.keychain().remove(entry);
  ASSERT_TRUE(b.masterKeyEntries().empty());
  await(a.session().changePassphrase(kPassphrase, kNewPassphrase));

  await(b.session().refreshBucketBundle());
  EXPECT_EQ(unlockedState(b).bucketStatus, BucketBundleStatus::matches);
  EXPECT_EQ(b.localCopy(), bucketBundle(home));
  EXPECT_EQ(await(b.session().revealRecoveryPhrase(kNewPassphrase)),
            await(a.session().revealRecoveryPhrase(kNewPassphrase)));
}

TEST(Session, TwoDevicesOnMemoryStore) {
  joinAndRace(memoryHome());
}

TEST(Session, TwoDevicesOnTheStrictS3StandIn) {
  S3StandIn server;
  joinAndRace(standInHome(server));
}

TEST(Session, TwoDevicesOnApacheWebDav) {
  if (!ApacheWebDav::available()) GTEST_SKIP() << "Apache is not installed";
  ApacheWebDav apache;
  storage::WebDavConfig config(apache.rootUrl(), apache.user(), apache.password());
  joinAndRace(HomeStore(StoreKind::webdav, config.toJson(), "Apache"));
}

TEST(Session, S3WithoutConfirmedConditionsFallsBackToChecks) {
  S3StandIn::Options options;
  options.conditionalWrites = false;
  S3StandIn server(options);
  SessionLog log;
  Device device;
  device.start();
  auto home = standInHome(server);
  await(device.session().create(home, kPassphrase));
  EXPECT_TRUE(log.has("provider lacks a conditional write header, falling back to checks"));
  auto kept = await(device.secrets()->readHome());
  ASSERT_TRUE(kept && kept->s3Config());
  EXPECT_FALSE(kept->s3Config()->supportsConditionalWrites());
  EXPECT_EQ(device.localCopy(), bucketBundle(home));

  Device other;
  other.start();
  EXPECT_TRUE(failsWith<LibraryAlreadyExists>(other.session().create(home, "another")));
  await(other.session().join(home, std::nullopt, kPassphrase));
  EXPECT_EQ(other.kind(), Kind::Unlocked);
  await(device.session().changePassphrase(kPassphrase, kNewPassphrase));
  EXPECT_EQ(bucketBundle(home), device.localCopy());
}

TEST(Session, JoinFollowsAMovedHomeButNotBackToAnOlderOne) {
  S3StandIn first, second;
  auto origin = standInHome(first);
  auto moved = standInHome(second);
  Device creator;
  creator.start();
  await(creator.session().create(origin, kPassphrase));
  auto keys = creator.container().read(libraryKeysProvider);
  sync::SodiumSyncCrypto sealing(*keys);
  std::string id = keys->libraryId();
  first.store().put(kHomeMarkerKey,
                    writeHomeMarker(sealing, HomeMarker{"home-2", 2, moved.toRecord("home-2"), 1700}));
  second.store().put(kHomeMarkerKey, writeHomeMarker(sealing, HomeMarker{id, 1, origin.toRecord(id), 1800}));

  SessionLog log;
  Device joiner;
  joiner.start();
  await(joiner.session().join(origin, std::nullopt, kPassphrase));
  EXPECT_TRUE(log.has("this store says the home moved, following it"));
  auto kept = await(joiner.secrets()->readHome());
  ASSERT_TRUE(kept && kept->s3Config());
  EXPECT_TRUE(kept->s3Config()->sameBucket(*moved.s3Config()));
  EXPECT_EQ(kept->gen(), 2);
  EXPECT_EQ(kept->id(), std::optional<std::string>("home-2"));
  EXPECT_EQ(joiner.container().read(homeStoreProvider), kept);
  EXPECT_EQ(joiner.localCopy(), bucketBundle(origin));  // the bundle comes from the store entered
}

// ---- Failures at each write.

TEST(Session, CreateInterruptedAtAnyWriteLeavesALibraryThatOpens) {
  for (const char* step :
       {"bundle put", "bundle copy", "bundle etag", "index", "index identity", "home record", "master key"}) {
    SCOPED_TRACE(step);
    Device device;
    auto home = memoryHome();
    device.start();
    device.session().setWriteProbe([step](std::string_view at) {
      if (at == step) throw std::runtime_error("injected");
    });
    EXPECT_TRUE(failureOf(device.session().create(home, kPassphrase)));
    EXPECT_NE(device.kind(), Kind::Unlocked);
    device.restart();
    auto started = device.start();
    if (kindOf(started) == Kind::Locked) {
      await(device.session().unlock(std::nullopt, kPassphrase));
    } else if (bucketBundle(home)) {
      await(device.session().join(home, std::nullopt, kPassphrase));
    } else {
      await(device.session().create(home, kPassphrase));
    }
    EXPECT_EQ(device.kind(), Kind::Unlocked);
  }
}

TEST(Session, PassphraseChangeInterruptedAtAnyWriteOpensWithOldOrNew) {
  for (const char* step : {"bundle put", "bundle copy", "bundle etag"}) {
    SCOPED_TRACE(step);
    Device device;
    auto home = memoryHome();
    device.start();
    await(device.session().create(home, kPassphrase));
    device.session().setWriteProbe([step](std::string_view at) {
      if (at == step) throw std::runtime_error("injected");
    });
    EXPECT_TRUE(failureOf(device.session().changePassphrase(kPassphrase, kNewPassphrase)));
    device.restart();
    EXPECT_EQ(kindOf(device.start()), Kind::Unlocked);
    await(device.session().refreshBucketBundle());
    EXPECT_EQ(device.localCopy(), bucketBundle(home));
    await(device.session().lock(false));
    bool putFailed = std::string(step) == "bundle put";
    await(device.session().unlock(std::nullopt, putFailed ? kPassphrase : kNewPassphrase));
    EXPECT_EQ(device.kind(), Kind::Unlocked);
  }
}

// ---- The library wiring.

class CountingReplicator : public sync::Replicator {
 public:
  void applyOne(sync::db::DbContext&, const sync::OpPtr&) override { ++applied; }
  void applyAll(sync::db::DbContext&, const std::vector<sync::OpPtr>& ops) override { applied += ops.size(); }
  size_t applied = 0;
};

TEST(Session, WiringFollowsTheSession) {
  Device device;
  device.extraOverrides.push_back(replicatorFactoryProvider.overrideWithValue(
      [](std::shared_ptr<sync::db::LibraryDb>, std::shared_ptr<sync::SyncCrypto>) {
        return std::make_shared<CountingReplicator>();
      }));
  device.restart();
  device.start();
  EXPECT_FALSE(device.container().read(libraryKeysProvider));
  await(device.session().create(memoryHome(), kPassphrase));
  ASSERT_TRUE(device.container().read(libraryKeysProvider));
  auto crypto = device.container().read(syncCryptoProvider);
  EXPECT_EQ(crypto->openMessage(crypto->sealMessage(toBytes("hi"), "ctx"), "ctx"), toBytes("hi"));
  auto clock = device.container().read(hlcClockProvider);
  EXPECT_EQ(clock->node(), await(device.container().future(deviceIdProvider)));
  auto writer = await(device.container().future(opWriterProvider));
  EXPECT_EQ(writer->deviceId(), clock->node());

  await(device.session().lock(true));
  EXPECT_FALSE(device.container().read(libraryKeysProvider));
  try {
    device.container().read(cryptoBridgeProvider);
    ADD_FAILURE() << "crypto while locked";
  } catch (...) {
    EXPECT_TRUE(isLockedError(std::current_exception()));
  }
  EXPECT_THROW(requireLibraryId(device.container()), LibraryLocked);
}

TEST(Session, TheReplicatorIsTheIndexReplicatorOfTheUnlockedLibrary) {
  Device device;
  device.start();
  await(device.session().create(memoryHome(), kPassphrase));
  auto replicator = device.container().read(replicatorProvider);
  // The index replicator, which also applies pulled batches.
  EXPECT_TRUE(std::dynamic_pointer_cast<sync::BatchReplicator>(replicator));
}

// The engine as the app builds it pushes signed batches of the op writer's ops and runs full rounds; it is
// gone with the keys.
TEST(Session, TheSyncEngineRunsRoundsOfTheUnlockedLibrary) {
  Device device;
  device.start();
  auto home = memoryHome();
  await(device.session().create(home, kPassphrase));
  auto writer = await(device.container().future(opWriterProvider));
  auto engine = await(device.container().future(syncEngineProvider));
  EXPECT_EQ(engine->deviceId(), writer->deviceId());
  writer->addFile("f1", "", Json::object(), "", 10, 1, 1);
  sync::SyncReport pushed = engine->push();
  EXPECT_TRUE(pushed.ok()) << pushed.errors.front();
  EXPECT_EQ(pushed.pushed, 1);
  ASSERT_TRUE(engine->signer());
  sync::SyncReport pulled = engine->pull();
  EXPECT_TRUE(pulled.ok()) << pulled.errors.front();
  EXPECT_TRUE(engine->checkHistory().findings().empty());
  auto bulkPull = device.container().read(bulkPullProvider);
  EXPECT_FALSE(bulkPull->active());
  EXPECT_EQ(device.container().read(bulkPullProvider), bulkPull);

  await(device.session().lock(true));
  try {
    await(device.container().future(syncEngineProvider));
    ADD_FAILURE() << "an engine while locked";
  } catch (...) {
    EXPECT_TRUE(isLockedError(std::current_exception()));
  }
}

// ---- The desktop keyring on a private D-Bus session (run by with_keyring.sh).

TEST(SessionKeyring, CreateLockAndUnlockAtStartUp) {
  if (!std::getenv("OMBREL_PRIVATE_KEYRING")) GTEST_SKIP() << "needs the private keyring of with_keyring.sh";
  Device device(std::make_shared<SecretServiceKeychain>());
  device.start();
  auto home = memoryHome();
  await(device.session().create(home, kPassphrase));
  std::string id = unlockedState(device).bundle->libraryId();
  await(device.session().lock(true));
  EXPECT_TRUE(lockedState(device).appLocked);
  device.restart();
  auto started = device.start();
  ASSERT_EQ(kindOf(started), Kind::Unlocked);
  EXPECT_EQ(std::get<Unlocked>(started).bundle->libraryId(), id);
  EXPECT_EQ(device.masterKeyEntries(), std::vector<std::string>{masterKeyName(id)});
  await(device.session().signOut(true));
  EXPECT_TRUE(device.masterKeyEntries().empty());
  EXPECT_FALSE(device.keychain().read("ombrel.home"));
}

// A locked keyring at start-up is no new device: the start fails with a reason instead of offering the
// set-up for a library this device already holds.
TEST(SessionKeyring, ALockedKeyringAtStartUpIsNotANewDevice) {
  if (!std::getenv("OMBREL_PRIVATE_KEYRING")) GTEST_SKIP() << "needs the private keyring of with_keyring.sh";
  Device device(std::make_shared<SecretServiceKeychain>());
  device.start();
  await(device.session().create(memoryHome(), kPassphrase));
  device.restart();
  lockLoginKeyring();
  try {
    device.start();
    ADD_FAILURE() << "started";
  } catch (const KeychainUnavailable& error) {
    EXPECT_TRUE(error.locked());
    EXPECT_EQ(storage::errorMessage(error),
              "The keyring that keeps this device's keys is locked. Unlock it, then try again.");
  } catch (...) {
    ADD_FAILURE() << "another failure";
  }
  unlockLoginKeyring();
  device.restart();
  EXPECT_EQ(kindOf(device.start()), Kind::Unlocked);
  await(device.session().signOut(true));
}

// Removing the key and signing out never report success while the keyring kept the entries.
TEST(SessionKeyring, RemovalsFromALockedKeyringFailAndSayWhatStayed) {
  if (!std::getenv("OMBREL_PRIVATE_KEYRING")) GTEST_SKIP() << "needs the private keyring of with_keyring.sh";
  Device device(std::make_shared<SecretServiceKeychain>());
  device.start();
  await(device.session().create(memoryHome(), kPassphrase));
  lockLoginKeyring();
  EXPECT_TRUE(failsWith<KeychainUnavailable>(device.session().lock(false)));
  EXPECT_EQ(device.kind(), Kind::Locked);
  auto error = failureOf(device.session().signOut(true));
  EXPECT_EQ(device.kind(), Kind::NeedsSetup);
  try {
    if (error) std::rethrow_exception(error);
    ADD_FAILURE() << "signed out without a word";
  } catch (const SignOutIncomplete& incomplete) {
    EXPECT_EQ(incomplete.left(), std::vector<std::string>{"the keys and credentials in the keyring"});
  }
  unlockLoginKeyring();
  EXPECT_EQ(device.masterKeyEntries().size(), 1u);
  EXPECT_TRUE(device.keychain().read("ombrel.home"));
  await(device.session().signOut(true));
  EXPECT_TRUE(device.masterKeyEntries().empty());
  EXPECT_FALSE(device.keychain().read("ombrel.home"));
  EXPECT_TRUE(device.keychain().keysWithPrefix("ombrel.").empty());
}

// Create checks that the keyring keeps an entry before the store gets the bundle; a keyring that locks after
// the bundle landed leaves the recovery phrase in the caller's hands.
TEST(SessionKeyring, CreateNeedsAKeyringThatKeepsEntries) {
  if (!std::getenv("OMBREL_PRIVATE_KEYRING")) GTEST_SKIP() << "needs the private keyring of with_keyring.sh";
  Device device(std::make_shared<SecretServiceKeychain>());
  auto home = memoryHome();
  EXPECT_EQ(kindOf(device.start()), Kind::NeedsSetup);
  lockLoginKeyring();
  EXPECT_TRUE(failsWith<KeychainUnavailable>(device.session().create(home, kPassphrase)));
  EXPECT_FALSE(bucketBundle(home));
  unlockLoginKeyring();

  device.session().setWriteProbe([](std::string_view at) {
    if (at == "home record") lockLoginKeyring();
  });
  std::string phrase;
  try {
    await(device.session().create(home, kPassphrase));
    ADD_FAILURE() << "created on a locked keyring";
  } catch (const LibraryCreatedUnopened& unopened) {
    phrase = unopened.recoveryPhrase();
    EXPECT_EQ(storage::errorMessage(unopened),
              "The keyring that keeps this device's keys is locked. Unlock it, then try again.");
  }
  device.session().setWriteProbe(nullptr);
  unlockLoginKeyring();
  ASSERT_EQ(wordsIn(phrase), 24);
  EXPECT_TRUE(failsWith<LibraryAlreadyExists>(device.session().create(home, kPassphrase)));
  await(device.session().join(home, phrase, std::nullopt));
  EXPECT_EQ(device.kind(), Kind::Unlocked);
  await(device.session().signOut(true));
  EXPECT_TRUE(device.keychain().keysWithPrefix("ombrel.").empty());
}

// ---- Keyrings that lost the library's entries or never ran, each on a private bus of its own.

// The service runs, but its login collection and every entry in it are gone: it answers "no entry", and the
// device that holds the library's files is still no new device. The start fails and leaves them.
TEST(SessionKeyringGone, AKeyringWithoutItsLoginCollectionIsNotANewDevice) {
  if (!std::getenv("OMBREL_PRIVATE_KEYRING")) GTEST_SKIP() << "needs the private keyring of with_keyring.sh";
  Device device(std::make_shared<SecretServiceKeychain>());
  device.start();
  await(device.session().create(memoryHome(), kPassphrase));
  device.restart();
  auto before = libraryFilesIn(device.support());
  deleteLoginKeyring();
  ASSERT_FALSE(device.keychain().read("ombrel.home"));
  try {
    device.start();
    ADD_FAILURE() << "started as a new device";
  } catch (const KeychainUnavailable& error) {
    EXPECT_TRUE(storage::knownErrorMessage(error));
  } catch (...) {
    ADD_FAILURE() << "another failure";
  }
  EXPECT_EQ(libraryFilesIn(device.support()), before);
  // Nor does a new library go to a store from here: its keys would have nowhere to stay.
  Device other(std::make_shared<SecretServiceKeychain>());
  auto home = memoryHome();
  EXPECT_TRUE(failsWith<KeychainUnavailable>(other.session().create(home, kPassphrase)));
  EXPECT_FALSE(bucketBundle(home));
}

// The keychain of a device, changed between restarts.
class SwappedKeychain final : public Keychain {
 public:
  explicit SwappedKeychain(std::shared_ptr<Keychain> inner) : inner(std::move(inner)) {}
  std::optional<std::string> read(const std::string& key) override { return inner->read(key); }
  void write(const std::string& key, const std::string& value) override { inner->write(key, value); }
  void remove(const std::string& key) override { inner->remove(key); }
  std::vector<std::string> keysWithPrefix(const std::string& prefix) override {
    return inner->keysWithPrefix(prefix);
  }
  void unlock() override { inner->unlock(); }
  std::shared_ptr<Keychain> inner;
};

// A session bus where no Secret Service runs or can be started: the start fails with the keyring's
// sentence, and the library's files stay.
TEST(SessionNoKeyring, NoSecretServiceOnTheBusIsNotANewDevice) {
  if (!std::getenv("OMBREL_BARE_BUS")) GTEST_SKIP() << "needs the bare private bus of bare_session_bus.conf";
  auto keychain = std::make_shared<SwappedKeychain>(std::make_shared<MemoryKeychain>());
  Device device(keychain);
  device.start();
  await(device.session().create(memoryHome(), kPassphrase));
  device.restart();
  auto before = libraryFilesIn(device.support());
  keychain->inner = std::make_shared<SecretServiceKeychain>();
  try {
    device.start();
    ADD_FAILURE() << "started as a new device";
  } catch (const KeychainUnavailable& error) {
    EXPECT_FALSE(error.locked());
    EXPECT_EQ(
        storage::errorMessage(error),
        "The keyring that keeps this device's keys did not answer. Check that a keyring service such as "
        "GNOME Keyring or KWallet is running, then try again.");
  } catch (...) {
    ADD_FAILURE() << "another failure";
  }
  EXPECT_EQ(libraryFilesIn(device.support()), before);
  // Unlocking a keyring that is not there fails with the same reason.
  EXPECT_TRUE(failsWith<KeychainUnavailable>(device.secrets()->unlockKeyring()));
  // Nor does a new library go to a store from here.
  auto home = memoryHome();
  EXPECT_TRUE(failsWith<KeychainUnavailable>(device.session().create(home, kPassphrase)));
  EXPECT_FALSE(bucketBundle(home));
}

}  // namespace
}  // namespace ombrel
