#pragma once

// This device's signing key (Ed25519, seed in the keychain, made on first use) and the device-owner
// authentication that guards protected actions.

#include <qcoro/qcorotask.h>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/container/provider_container.h"
#include "core/secrets/secrets_store.h"
#include "core_base/src/bytes.h"
#include "core_crypto/src/device_signing_key.h"

namespace ombrel {

// A headless engine found no stored key and may not make one: the application will.
class SigningUnavailable : public std::runtime_error {
 public:
  SigningUnavailable() : std::runtime_error("signing unavailable") {}
};

// Signs with one device key: detached Ed25519 signatures.
class DeviceKeySigner {
 public:
  explicit DeviceKeySigner(std::shared_ptr<const crypto::DeviceSigningKey> key) : key_(std::move(key)) {}
  Bytes sign(ByteView message) const { return key_->sign(message); }
  const Bytes& publicKey() const { return key_->publicKey(); }

 private:
  std::shared_ptr<const crypto::DeviceSigningKey> key_;
};

// The sync layer's signing over libsodium: loads (or, when allowed, makes) this device's key once and
// shares that one load between concurrent callers.
class SodiumSyncSigning {
 public:
  SodiumSyncSigning(std::shared_ptr<SecretsStore> secrets, std::string deviceId, bool mayCreate)
      : secrets_(std::move(secrets)), deviceId_(std::move(deviceId)), mayCreate_(mayCreate) {}

  // The first call starts the load; a failed load is forgotten so the next call tries again.
  SharedFuture<std::shared_ptr<const crypto::DeviceSigningKey>> keyPair();
  QCoro::Task<DeviceKeySigner> signer();
  // False unless the key is 32 bytes and the signature 64, and the signature checks out.
  static bool verify(ByteView message, ByteView signature, ByteView publicKey);
  void dispose();

 private:
  QCoro::Task<std::shared_ptr<const crypto::DeviceSigningKey>> load();

  std::shared_ptr<SecretsStore> secrets_;
  std::string deviceId_;
  bool mayCreate_;
  using PendingKey = std::optional<SharedFuture<std::shared_ptr<const crypto::DeviceSigningKey>>>;
  std::shared_ptr<PendingKey> pending_ = std::make_shared<PendingKey>();
};

// Asks the device's owner to authenticate before protected actions.
class BiometricAuthenticator {
 public:
  virtual ~BiometricAuthenticator() = default;
  // True when the owner authenticated; the expected failures (cancel, no support) give false.
  virtual QCoro::Task<bool> authenticate(std::string reason) = 0;
  virtual QCoro::Task<bool> isSupported() = 0;
};

// The Linux desktop offers no device-owner check that an app can ask for, so it is reported as not
// supported and nothing is ever answered as authenticated: the flows fall back to the passphrase.
class LocalAuthBiometrics final : public BiometricAuthenticator {
 public:
  QCoro::Task<bool> authenticate(std::string reason) override;
  QCoro::Task<bool> isSupported() override;
};

extern const Provider<std::shared_ptr<SodiumSyncSigning>> syncSigningProvider;
extern const Provider<std::shared_ptr<BiometricAuthenticator>> biometricAuthenticatorProvider;

}  // namespace ombrel
