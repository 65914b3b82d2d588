/*
 * Loads or makes the device's Ed25519 signing key and hands it out through one shared load. A
 * request for a signer awaits a shared future, which the first request fills from the secrets
 * store. That future sits in a slot that a failed load or a dispose empties, so the next request
 * loads again. The signing provider needs a device id before it can build any of this, and the
 * biometric half answers no to both of its questions.
 */
#include "core/device_key/device_key.h"

#include <sodium.h>

#include "core/log/log.h"
#include "core/providers/core_providers.h"
#include "core_crypto/src/crypto_failure.h"
#include "core_crypto/src/sodium.h"

namespace ombrel {
namespace {

const ScopedLog& keyLog() {
  static const ScopedLog value("device.key");
  return value;
}

void wipeBytes(Bytes& bytes) {
  if (!bytes.empty()) sodium_memzero(bytes.data(), bytes.size());
}

}  // namespace

QCoro::Task<std::shared_ptr<const crypto::DeviceSigningKey>> SodiumSyncSigning::load() {
  auto seed = co_await secrets_->signingSeed(deviceId_);
  if (!seed) {
    if (!mayCreate_) throw SigningUnavailable();
    auto key = std::make_shared<const crypto::DeviceSigningKey>(crypto::DeviceSigningKey::generate());
    Bytes copy = key->seedBytes();
    try {
      // The key is handed out only after its seed is stored. If storing fails, the key is dropped
      // with the exception, so nothing gets signed with a key that a restart would lose.
      co_await secrets_->setSigningSeed(deviceId_, copy);
    } catch (...) {
      wipeBytes(copy);
      throw;
    }
    wipeBytes(copy);
    keyLog().i("made this device's signing key");
    co_return key;
  }
  if (seed->size() != 32) {
    wipeBytes(*seed);
    throw crypto::CryptoFailure("signing seed has the wrong length");
  }
  auto key = std::make_shared<const crypto::DeviceSigningKey>(crypto::DeviceSigningKey::fromSeed(*seed));
  wipeBytes(*seed);
  co_return key;
}

SharedFuture<std::shared_ptr<const crypto::DeviceSigningKey>> SodiumSyncSigning::keyPair() {
  if (*pending_) return **pending_;
  SharedFuture<std::shared_ptr<const crypto::DeviceSigningKey>> future;
  *pending_ = future;
  // The lambda object dies at the end of this statement while its coroutine may still be
  // suspended, so the inputs come as parameters, which live in the coroutine frame; captures would
  // dangle.
  [](std::shared_ptr<PendingKey> pending,
     SharedFuture<std::shared_ptr<const crypto::DeviceSigningKey>> result,
     QCoro::Task<std::shared_ptr<const crypto::DeviceSigningKey>> task) -> QCoro::Task<> {
    try {
      result.complete(co_await std::move(task));
    } catch (...) {
      // Empty the slot before failing the future: fail runs the waiters at once, and one that
      // retries must start a new load, not get this failed one. The sameAs test spares a newer
      // load begun after a dispose.
      if (*pending && (*pending)->sameAs(result)) pending->reset();
      result.fail(std::current_exception());
    }
  }(pending_, future, load());
  return future;
}

QCoro::Task<DeviceKeySigner> SodiumSyncSigning::signer() {
  auto key = co_await keyPair();
  co_return DeviceKeySigner(key);
}

bool SodiumSyncSigning::verify(ByteView message, ByteView signature, ByteView publicKey) {
  // libsodium takes no lengths for the key and signature, so shorter input would be read past its
  // end.
  if (publicKey.size() != crypto_sign_PUBLICKEYBYTES || signature.size() != crypto_sign_BYTES) return false;
  crypto::ensureSodium();
  return crypto_sign_verify_detached(signature.data(), message.data(), message.size(), publicKey.data()) == 0;
}

void SodiumSyncSigning::dispose() {
  // The key itself wipes its secret when the last holder lets it go.
  pending_->reset();
}

QCoro::Task<bool> LocalAuthBiometrics::authenticate(std::string) {
  co_return false;
}

QCoro::Task<bool> LocalAuthBiometrics::isSupported() {
  co_return false;
}

const Provider<std::shared_ptr<SodiumSyncSigning>> syncSigningProvider("syncSigningProvider", [](Ref& ref) {
  const auto& deviceId = ref.watch(deviceIdProvider);
  ref.watch(sodiumProvider);
  auto secrets = ref.watch(secretsProvider);
  bool headless = ref.watch(headlessSessionProvider);
  if (!deviceId.hasData() || deviceId.value()->empty()) throw LibraryLocked();
  auto signing = std::make_shared<SodiumSyncSigning>(secrets, *deviceId.value(), !headless);
  ref.onDispose([signing] { signing->dispose(); });
  return signing;
});

const Provider<std::shared_ptr<BiometricAuthenticator>> biometricAuthenticatorProvider(
    "biometricAuthenticatorProvider",
    [](Ref&) -> std::shared_ptr<BiometricAuthenticator> { return std::make_shared<LocalAuthBiometrics>(); });

}  // namespace ombrel
