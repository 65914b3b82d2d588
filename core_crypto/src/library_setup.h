#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core_base/src/bytes.h"
#include "core_base/src/clock.h"
#include "core_crypto/src/guarded_key.h"
#include "core_crypto/src/kdf_params.h"
#include "core_crypto/src/kdf_runner.h"
#include "core_crypto/src/key_bundle.h"
#include "core_crypto/src/library_keys.h"

namespace ombrel::crypto {

// A new library: its bundle (generation 1), its unlocked keys (the caller owns them) and its 24-word
// recovery phrase, which is wiped from memory with this record.
struct NewLibrary {
  KeyBundleV1 bundle;
  LibraryKeys keys;
  std::string recoveryPhrase;

  NewLibrary(KeyBundleV1 bundle, LibraryKeys keys, std::string recoveryPhrase);
  NewLibrary(NewLibrary&&) noexcept = default;
  NewLibrary& operator=(NewLibrary&&) noexcept = default;
  ~NewLibrary();
};

// A library's random keys before the passphrase wraps them: everything of a new library that does not wait
// for the slow derivation, so that what depends only on them can be made meanwhile.
struct UnwrappedLibrary {
  LibraryKeys keys;
  GuardedKey recoveryKey;
};

// The parameter sets new passphrase wraps use.
struct KdfSets {
  KdfParams primary = primaryKdfParams();
  KdfParams lowMemory = lowMemoryKdfParams();
};

// Creates a library's keys, unlocks them again and rewraps them. Blocking: the passphrase derivations run
// on a worker thread the caller waits for.
class LibrarySetup {
 public:
  // The real Argon2id derivation, the standard parameter sets and the system clock.
  LibrarySetup();
  LibrarySetup(std::shared_ptr<const KdfRunner> kdf, KdfSets sets = {}, const Clock* clock = nullptr);

  NewLibrary create(std::string_view passphrase) const;
  UnwrappedLibrary newKeys() const;
  NewLibrary create(std::string_view passphrase, UnwrappedLibrary library) const;
  LibraryKeys unlockWithPassphrase(const KeyBundleV1& bundle, std::string_view passphrase) const;
  LibraryKeys unlockWithRecoveryPhrase(const KeyBundleV1& bundle, std::string_view phrase) const;
  // On success the master key moves into the result; on failure it is left with the caller untouched.
  LibraryKeys keysFromMaster(const KeyBundleV1& bundle, GuardedKey&& masterKey) const;
  GuardedKey recoveryKeyFromPhrase(std::string_view phrase) const;
  bool recoveryWrapsMatch(const KeyBundleV1& bundle, const LibraryKeys& keys) const;
  std::string recoveryPhraseOf(const KeyBundleV1& bundle, const LibraryKeys& keys) const;
  // `generationFloor`: the generation of the bundle the caller already holds.
  KeyBundleV1 changePassphrase(const KeyBundleV1& bundle, const LibraryKeys& keys,
                               std::string_view newPassphrase, int64_t generationFloor) const;
  GuardedKey deriveKek(std::string_view passphrase, ByteView salt, const KdfParams& params) const;

  GuardedKey opLogKey(const GuardedKey& masterKey) const;
  // The SQLCipher key of the local index as plain bytes; the caller wipes them once the index is keyed.
  Bytes databaseKey(const GuardedKey& masterKey) const;

  const KdfSets& kdfSets() const { return sets_; }

 private:
  struct DerivedKek {
    GuardedKey key;
    KdfParams params;
  };
  struct PassphraseWraps {
    KdfParams kdf;
    Bytes kdfSalt;
    Wrapped masterKeyByKek;
    std::optional<KdfParams> kdfLow;
    std::optional<Bytes> kdfSaltLow;
    std::optional<Wrapped> masterKeyByKekLow;
    KeyBundleV1 applyTo(const KeyBundleV1& bundle, int64_t generationFloor) const;
  };

  PassphraseWraps wrapForPassphrase(const GuardedKey& masterKey, std::string_view passphrase) const;
  DerivedKek deriveDefaultKek(std::string_view passphrase, ByteView salt) const;

  std::shared_ptr<const KdfRunner> kdf_;
  KdfSets sets_;
  const Clock* clock_;
};

// A lower-case UUID version 4 text.
std::string newLibraryId();
Bytes newKdfSalt();
// The BIP39 phrase of a 32-byte recovery key.
std::string secureKeyText(const GuardedKey& recoveryKey);

}  // namespace ombrel::crypto
