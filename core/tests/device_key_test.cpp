/*
 * Checks how SodiumSyncSigning loads, makes and shares the device's signing key, which is kept in
 * one keychain entry together with the id of its device. The last constructor argument decides
 * whether a missing key may be made, and the tests pass false to prove that a key was read and not
 * created. The provider tests add the rule that signing counts as locked until a device id is
 * known.
 */
#include "core/device_key/device_key.h"

#include <gtest/gtest.h>

#include "core/log/log.h"
#include "core/tests/core_test_support.h"
#include "core_base/src/base64.h"
#include "core_crypto/src/crypto_failure.h"

namespace ombrel {
namespace {

using testing::await;

TEST(DeviceKey, MakesOneKeyAndReplacesAForeignDevicesEntry) {
  Log::setConsole(false);
  testing::MemorySecrets secrets;
  Bytes foreignSeed(32, 3);
  await(secrets.store->setSigningSeed("other-device", foreignSeed));
  SodiumSyncSigning signing(secrets.store, "this-device", true);
  auto first = signing.keyPair();
  // Asked for before the first load is awaited, so both callers must end with the same key object,
  // not just equal bytes.
  auto second = signing.keyPair();  // shares the pending load
  auto key = await(first);
  EXPECT_EQ(await(second), key);
  auto stored = Json::parse(*secrets.keychain->read("ombrel.deviceSigningKey"));
  // There is one entry name for whichever device wrote it, so the new key takes the place of the
  // foreign seed.
  EXPECT_EQ(stored["d"], "this-device");
  Bytes message = {1, 2, 3};
  auto signer = await(signing.signer());
  auto signature = signer.sign(message);
  EXPECT_TRUE(SodiumSyncSigning::verify(message, signature, signer.publicKey()));
  EXPECT_FALSE(SodiumSyncSigning::verify(Bytes{1, 2, 4}, signature, signer.publicKey()));
  // An Ed25519 signature has 64 bytes; one of 63 is answered with false, not with an exception.
  EXPECT_FALSE(SodiumSyncSigning::verify(message, Bytes(63, 0), signer.publicKey()));
  // A second signing object over the same entry finds the same key.
  SodiumSyncSigning again(secrets.store, "this-device", false);
  EXPECT_EQ(await(again.keyPair())->publicKey(), key->publicKey());
  Log::setConsole(true);
}

TEST(DeviceKey, HeadlessEnginesNeverMakeAKeyAndFailedLoadsAreRetried) {
  testing::MemorySecrets secrets;
  SodiumSyncSigning headless(secrets.store, "d", false);
  EXPECT_THROW(await(headless.keyPair()), SigningUnavailable);
  // The refusal must also leave the keychain untouched, with no half-made entry.
  EXPECT_FALSE(secrets.keychain->read("ombrel.deviceSigningKey"));

  secrets.keychain->setUnavailable(true);
  SodiumSyncSigning app(secrets.store, "d", true);
  // An unreachable keychain is not the same as a missing key: the error passes through and no key
  // is made in its place.
  EXPECT_THROW(await(app.keyPair()), KeychainUnavailable);
  secrets.keychain->setUnavailable(false);
  Log::setConsole(false);
  // The same object is asked again: a failed load is not remembered, so this call starts a new one
  // and makes the key.
  EXPECT_NO_THROW(await(app.keyPair()));
  Log::setConsole(true);

  // The entry names this device and holds a seed, but of 16 bytes instead of 32. It is reported as
  // damaged and not replaced, even though this object may make keys.
  secrets.keychain->write("ombrel.deviceSigningKey",
                          R"({"d":"short","s":")" + base64Encode(Bytes(16, 1)) + R"("})");
  SodiumSyncSigning damaged(secrets.store, "short", true);
  EXPECT_THROW(await(damaged.keyPair()), crypto::CryptoFailure);
}

// Entries that hold no seed of this device count as absent: a new key replaces them.
TEST(DeviceKey, AnEntryWithoutASeedOfThisDeviceGetsANewKey) {
  Log::setConsole(false);
  // In turn: text that is not JSON, JSON that is not an object, an entry with no seed, and a seed
  // that is a number.
  for (const char* garbage : {"not json", "[1]", R"({"d":"this-device"})", R"({"d":"this-device","s":5})"}) {
    SCOPED_TRACE(garbage);
    testing::MemorySecrets secrets;
    secrets.keychain->write("ombrel.deviceSigningKey", garbage);
    SodiumSyncSigning signing(secrets.store, "this-device", true);
    auto key = await(signing.keyPair());
    auto stored = await(secrets.store->signingSeed("this-device"));
    ASSERT_TRUE(stored);
    // This object may not make a key, so an equal public key proves that the replacement was
    // stored.
    EXPECT_EQ(await(SodiumSyncSigning(secrets.store, "this-device", false).keyPair())->publicKey(),
              key->publicKey());
  }
  Log::setConsole(true);
}

TEST(DeviceAuth, TheDesktopOffersNoOwnerCheck) {
  LocalAuthBiometrics auth;
  EXPECT_FALSE(await(auth.isSupported()));
  EXPECT_FALSE(await(auth.authenticate("Unlock the library")));
}

// The future is a parameter, so the coroutine's frame holds it: a lambda's captures go with the lambda,
// which the container drops while the build still waits.
QCoro::Task<std::string> waitFor(SharedFuture<std::string> future) {
  co_return co_await future;
}

TEST(DeviceKey, TheProviderNeedsADeviceId) {
  testing::MemorySecrets secrets;
  // Stays incomplete during the checks, which keeps the device id in its loading state.
  SharedFuture<std::string> never;
  auto locked = [&](ProviderOverride deviceId) {
    ProviderContainer container(
        {secrets.override(), sodiumProvider.overrideWithValue(SodiumLibrary::load()), deviceId});
    try {
      container.read(syncSigningProvider);
    } catch (...) {
      return isLockedError(std::current_exception());
    }
    return false;
  };
  // An id that is still loading and an empty id both read as locked, so callers can treat them
  // like a library that is not open yet.
  EXPECT_TRUE(locked(deviceIdProvider.overrideWith([never](Ref&) { return waitFor(never); })));
  EXPECT_TRUE(locked(deviceIdProvider.overrideWithValue("")));
  EXPECT_FALSE(locked(deviceIdProvider.overrideWithValue("device-1")));
  // The container inside the helper is already gone here, so the build resumes with nobody reading
  // its result.
  never.complete("");  // lets the waiting build finish
}

}  // namespace
}  // namespace ombrel
