/*
 * Exercises SecretsStore and SecretServiceKeychain against a real keyring that is open, locked,
 * restarted or unreachable. The tests that need the private keyring skip themselves unless
 * OMBREL_PRIVATE_KEYRING is set, while CallsFailClearly skips itself when it is. Entries in the
 * private keyring outlive a single test, and the checks for an empty `ombrel.` prefix hold only if
 * the tests before them have cleaned up.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/secrets/keychain.h"
#include "core/secrets/secrets_store.h"
#include "core/tests/core_test_support.h"
#include "core/tests/keyring_bus.h"

namespace ombrel {
namespace {

using testing::await;

// Runs only on the private bus that with_keyring.sh sets up (its own CTest entry).
TEST(SecretServiceKeychain, RoundTripsEveryEntryKind) {
  if (!std::getenv("OMBREL_PRIVATE_KEYRING")) GTEST_SKIP() << "needs the private keyring of with_keyring.sh";
  SecretsStore store(std::make_shared<SecretServiceKeychain>());

  Json s3 = {{"endpoint", "https://s3.example.com"},
             {"region", "r"},
             {"bucket", "b"},
             {"accessKey", "AK"},
             {"secretKey", "SK"}};
  HomeStore origin = HomeStore::fromS3Config(storage::S3Config::fromJson(s3));
  await(store.saveHome(origin));
  EXPECT_EQ(await(store.readHome()), origin);
  HomeStore moved(StoreKind::webdav, Json{{"baseUrl", "https://dav.example.com/x/"}}, "Dav", "store-1", 2,
                  99);
  await(store.saveHome(moved));
  EXPECT_EQ(await(store.readHome()), moved);
  // The home that was replaced was an S3 one, so its keys must not stay behind once a WebDAV home
  // is saved.
  EXPECT_FALSE(await(store.readText(keychain_keys::s3)));

  Bytes key(32, 0x5a);
  await(store.saveMasterKey("lib-1", key));
  EXPECT_EQ(await(store.masterKey("lib-1")), key);

  Bytes seed(32, 0x11);
  await(store.setSigningSeed("device-1", seed));
  EXPECT_EQ(await(store.signingSeed("device-1")), seed);
  // A seed belongs to one device id. Asking for another must give nothing, not the seed at hand.
  EXPECT_FALSE(await(store.signingSeed("device-2")));

  await(store.writeText(keychain_keys::deviceId, "device-1"));
  await(store.writeText(keychain_keys::deviceName, "Studio"));
  EXPECT_EQ(await(store.readText(keychain_keys::deviceName)), "Studio");
  await(store.writeText(keychain_keys::deviceName, "Kitchen"));  // replaces, never duplicates
  EXPECT_EQ(await(store.readText(keychain_keys::deviceName)), "Kitchen");

  await(store.setAppLockFlag(true));
  EXPECT_TRUE(await(store.appLockFlag()));

  // The lists hold ids as JSON arrays, and an id's own entry has the id in its name, as `m1` has
  // `ombrel.mirror.m1`. The cameras `c1` and `c2` get no entries here, so the wipe below must also
  // cope with a listed id that has none.
  await(store.writeText(keychain_keys::mirrors, R"(["m1"])"));
  await(store.writeText("ombrel.mirror.m1", "{}"));
  await(store.writeText(keychain_keys::cameras, R"(["c1","c2"])"));
  EXPECT_EQ(await(store.readStoredCameras()), (std::vector<std::string>{"c1", "c2"}));

  // Passing the library id makes the wipe include that library's master key.
  await(store.clearAll("lib-1"));
  EXPECT_FALSE(await(store.readHome()));
  EXPECT_FALSE(await(store.masterKey("lib-1")));
  EXPECT_FALSE(await(store.appLockFlag()));
  EXPECT_FALSE(await(store.readText("ombrel.mirror.m1")));
  EXPECT_FALSE(await(store.readText(keychain_keys::deviceId)));
}

// Records the keyring deletions in order and passes every call to the real keyring.
class RecordingKeychain final : public Keychain {
 public:
  std::optional<std::string> read(const std::string& key) override { return inner_.read(key); }
  void write(const std::string& key, const std::string& value) override { inner_.write(key, value); }
  void remove(const std::string& key) override {
    // Recorded before the real deletion, so a key is listed even if it was never stored or its
    // removal throws.
    removed.push_back(key);
    inner_.remove(key);
  }
  std::vector<std::string> removed;

 private:
  SecretServiceKeychain inner_;
};

// Follows the mirror list through reading, single removals and a full wipe. Of the four listed ids
// only `m1` gives a target: `missing` has no entry, `broken` is not JSON and `newer` carries
// version 2.
TEST(SecretServiceKeychain, MirrorTargetsAreReadSkippingBadOnesRemovedOneByOneAndWipedFirst) {
  if (!std::getenv("OMBREL_PRIVATE_KEYRING")) GTEST_SKIP() << "needs the private keyring of with_keyring.sh";
  auto keychain = std::make_shared<RecordingKeychain>();
  SecretsStore store(keychain);
  Json s3 = {{"endpoint", "https://s3.example.com"},
             {"region", "r"},
             {"bucket", "b"},
             {"accessKey", "AK"},
             {"secretKey", "SK"}};
  Json target = {{"v", 1}, {"id", "m1"}, {"libraryId", "lib-1"}, {"s3", s3}, {"createdMs", 12.9}};
  Json newer = target;
  newer["v"] = 2;
  await(store.writeText(keychain_keys::mirrors, R"(["m1","missing","broken","newer"])"));
  await(store.writeText("ombrel.mirror.m1", target.dump()));
  await(store.writeText("ombrel.mirror.broken", "{not json"));
  await(store.writeText("ombrel.mirror.newer", newer.dump()));
  auto targets = await(store.mirrorTargets());
  ASSERT_EQ(targets.size(), 1u);
  EXPECT_EQ(targets[0].id(), "m1");
  EXPECT_EQ(targets[0].libraryId(), "lib-1");
  // The fraction is cut off, not rounded: 12.9 is read as 12.
  EXPECT_EQ(targets[0].createdMs(), 12);
  // `SK` is the secretKey from the configuration above and must not show up in the printable form.
  EXPECT_EQ(targets[0].toString().find("SK"), std::string::npos);

  await(store.removeMirrorTarget("m1"));
  // Only `m1` leaves the list. Ids whose entries could not be read stay, in their order, so
  // reading never costs a target written in a newer format.
  EXPECT_EQ(await(store.readText(keychain_keys::mirrors)), R"(["missing","broken","newer"])");
  EXPECT_FALSE(await(store.readText("ombrel.mirror.m1")));
  // Ids without a readable entry can be removed too. This leaves `newer` as the one mirror that
  // the exact deletion list below expects.
  for (const char* id : {"missing", "broken"})
    await(store.removeMirrorTarget(id));
  await(store.writeText(keychain_keys::cameras, R"(["c1"])"));
  await(store.saveMasterKey("lib-1", Bytes(32, 1)));

  // Forgets the single removals above, so that the comparison sees just what the wipe deletes.
  keychain->removed.clear();
  await(store.clearAll(std::nullopt));
  // Entries found through a list go before the list itself; the other way round, a wipe that
  // stopped halfway would leave entries that no list names. `ombrel.camera.c1` appears though it
  // was never written, because the list named it.
  EXPECT_EQ(keychain->removed,
            (std::vector<std::string>{"ombrel.mirror.newer", "ombrel.camera.c1", "ombrel.s3", "ombrel.home",
                                      "ombrel.deviceId", "ombrel.deviceName", "ombrel.deviceSigningKey",
                                      "ombrel.mirrors", "ombrel.cameras", "ombrel.appLock",
                                      "ombrel.keyringCheck"}));
  // Without a library id every stored master key stays.
  EXPECT_TRUE(await(store.masterKey("lib-1")));
  // The wipe has deleted the list, yet this removal succeeds: the absent list counts as empty and
  // is written back as `[]`.
  await(store.removeMirrorTarget("newer"));
  EXPECT_EQ(await(store.readText(keychain_keys::mirrors)), "[]");
  await(store.clearAll("lib-1"));
  EXPECT_FALSE(await(store.masterKey("lib-1")));
}

// A locked keyring (the prompt cannot open here) is never taken for an empty one: reads, deletes, writes
// and listings all fail as locked, and the entries are all still there once it is unlocked.
TEST(SecretServiceKeychain, ALockedKeyringFailsInsteadOfLookingEmpty) {
  if (!std::getenv("OMBREL_PRIVATE_KEYRING")) GTEST_SKIP() << "needs the private keyring of with_keyring.sh";
  SecretServiceKeychain keychain;
  // Written while the keyring is still open, so that the locked calls have something to miss: the
  // first entry for read and remove, the second for the listing.
  keychain.write("ombrel.deviceName", "Studio");
  keychain.write("ombrel.masterKey.lib-1", "a2V5");
  testing::lockLoginKeyring();
  // True only when the call throws KeychainUnavailable with locked() set. A normal return gives
  // false, and an exception of another type leaves the lambda and fails the test.
  auto failsLocked = [](auto&& call) {
    try {
      call();
    } catch (const KeychainUnavailable& error) {
      return error.locked();
    }
    return false;
  };
  EXPECT_TRUE(failsLocked([&] { keychain.read("ombrel.deviceName"); }));
  EXPECT_TRUE(failsLocked([&] { keychain.remove("ombrel.deviceName"); }));
  EXPECT_TRUE(failsLocked([&] { keychain.write("ombrel.deviceId", "d"); }));
  EXPECT_TRUE(failsLocked([&] { keychain.keysWithPrefix("ombrel.masterKey."); }));
  SecretsStore store(std::make_shared<SecretServiceKeychain>());
  // The store has to pass the failure on, since a wipe that swallowed it would look complete with
  // the entries still in place.
  EXPECT_THROW(await(store.clearAll("lib-1")), KeychainUnavailable);
  EXPECT_THROW(await(store.checkUsable()), KeychainUnavailable);
  // Known to be missing: the keyring holds no such item at all.
  EXPECT_FALSE(keychain.read("ombrel.neverWritten"));

  testing::unlockLoginKeyring();
  // The remove that failed while locked must not have taken effect, neither then nor on unlocking.
  EXPECT_EQ(keychain.read("ombrel.deviceName"), "Studio");
  EXPECT_EQ(keychain.keysWithPrefix("ombrel.masterKey."), std::vector<std::string>{"ombrel.masterKey.lib-1"});
  // Likewise the failed write must not have been kept back and carried out later.
  EXPECT_FALSE(keychain.read("ombrel.deviceId"));
  await(store.checkUsable());
  // The check must leave no entry of its own behind.
  EXPECT_FALSE(keychain.read(keychain_keys::check));
  await(store.clearAll("lib-1"));
  EXPECT_FALSE(keychain.read("ombrel.deviceName"));
  EXPECT_TRUE(keychain.keysWithPrefix("ombrel.").empty());
}

// "Unlock" asks the keyring for its prompt; one that could not open (as here) leaves it locked, and says so.
TEST(SecretServiceKeychain, UnlockFailsWhileTheKeyringStaysLocked) {
  if (!std::getenv("OMBREL_PRIVATE_KEYRING")) GTEST_SKIP() << "needs the private keyring of with_keyring.sh";
  SecretsStore store(std::make_shared<SecretServiceKeychain>());
  testing::lockLoginKeyring();
  try {
    await(store.unlockKeyring());
    // Reached only if unlockKeyring returned as though it had worked.
    ADD_FAILURE() << "unlocked without a prompt";
  } catch (const KeychainUnavailable& error) {
    EXPECT_TRUE(error.locked());
  }
  // Opened from outside with the password, as no prompt can do it here. It also leaves the keyring
  // open for tests that come after.
  testing::unlockLoginKeyring();
  await(store.unlockKeyring());  // open already: nothing to ask
  await(store.checkUsable());
}

// A keyring daemon that restarts under a running program knows none of the old daemon's sessions: every
// kind of call still works afterwards, and what was stored before is still there.
TEST(SecretServiceKeychain, ARestartedKeyringKeepsAnswering) {
  if (!std::getenv("OMBREL_PRIVATE_KEYRING")) GTEST_SKIP() << "needs the private keyring of with_keyring.sh";
  SecretServiceKeychain keychain;
  keychain.write("ombrel.deviceName", "Studio");
  EXPECT_EQ(keychain.read("ombrel.deviceName"), "Studio");
  // One keychain object lives through two restarts, so recovering a single time is not enough. A
  // new object per round would carry nothing over from the old daemon and prove nothing.
  for (int restart = 0; restart < 2; ++restart) {
    SCOPED_TRACE(restart);
    testing::restartKeyring();
    EXPECT_EQ(keychain.read("ombrel.deviceName"), "Studio");
    keychain.write("ombrel.deviceId", "device-" + std::to_string(restart));
    EXPECT_EQ(keychain.read("ombrel.deviceId"), "device-" + std::to_string(restart));
    // The two are `ombrel.deviceName` and `ombrel.deviceId`. The second round overwrites
    // `device-0` with `device-1`, so the count stays at 2.
    EXPECT_EQ(keychain.keysWithPrefix("ombrel.device").size(), 2u);
  }
  // Another restart makes remove the first call to meet a new daemon, as read was in the loop.
  testing::restartKeyring();
  keychain.remove("ombrel.deviceId");
  EXPECT_FALSE(keychain.read("ombrel.deviceId"));
  keychain.unlock();
  keychain.remove("ombrel.deviceName");
  EXPECT_TRUE(keychain.keysWithPrefix("ombrel.").empty());
}

// Without a reachable keyring every call says so; nothing is kept anywhere else.
TEST(KeyringUnavailable, CallsFailClearly) {
  if (std::getenv("OMBREL_PRIVATE_KEYRING")) GTEST_SKIP();
  // Set before the keychain makes its first call, because the address is looked up when
  // connecting. It applies to the whole process from here on.
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/ombrel-test-bus", 1);
  SecretServiceKeychain keychain;
  try {
    keychain.write("ombrel.deviceName", "x");
    FAIL();
  } catch (const KeychainUnavailable& error) {
    EXPECT_TRUE(error.message().starts_with("The desktop keyring is not reachable"));
    // Unreachable must stay distinct from locked, since each gets its own advice in the test
    // below.
    EXPECT_FALSE(error.locked());
  }
  EXPECT_THROW(keychain.read("ombrel.deviceName"), KeychainUnavailable);
  EXPECT_THROW(keychain.remove("ombrel.deviceName"), KeychainUnavailable);
}

// The keyring's failures have sentences of their own wherever errors are shown.
TEST(KeyringUnavailable, SaysWhatToDo) {
  // The second argument marks the failure as locked and is false when left out. The message `x`
  // does not appear in either sentence.
  EXPECT_EQ(storage::errorMessage(KeychainUnavailable("x", true)),
            "The keyring that keeps this device's keys is locked. Unlock it, then try again.");
  EXPECT_EQ(storage::errorMessage(KeychainUnavailable("x")),
            "The keyring that keeps this device's keys did not answer. Check that a keyring service such as "
            "GNOME Keyring or KWallet is running, then try again.");
}

}  // namespace
}  // namespace ombrel
