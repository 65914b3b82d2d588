/*
 * Creates a library's keys, wraps them into a bundle and recovers them from it. A random master
 * key is wrapped under a key derived from the passphrase and under a random recovery key; the
 * op-log and database keys are derived from it. Creation runs newKeys, then wrapForPassphrase,
 * then fills the bundle. Both ways of unlocking recover the master key from one of its wraps and
 * finish in keysFromMaster, which tests it against the bundle's identity pair. A passphrase change
 * replaces only the passphrase wraps, so the master key and the recovery phrase stay the same.
 */
#include "core_crypto/src/library_setup.h"

#include <sodium.h>

#include <algorithm>

#include "core_crypto/src/bip39.h"
#include "core_crypto/src/crypto_failure.h"
#include "core_crypto/src/field_readers.h"
#include "core_crypto/src/sodium.h"
#include "core_crypto/src/subkeys.h"
#include "core_crypto/src/wrapped.h"

namespace ombrel::crypto {

namespace {

constexpr size_t kKeyLength = 32;
constexpr size_t kRecoveryWords = 24;

// One UTF-8 sequence at `text[i]` that counts as white space in a phrase: ASCII spaces and the Unicode
// space separators; 0 when the character is something else.
size_t whiteSpaceLength(std::string_view text, size_t i) {
  // A read past the end gives 0 and does not touch memory outside the phrase.
  auto byte = [&](size_t k) { return i + k < text.size() ? static_cast<uint8_t>(text[i + k]) : 0; };
  uint8_t b0 = byte(0);
  if (b0 == ' ' || (b0 >= 0x09 && b0 <= 0x0d)) return 1;
  uint8_t b1 = byte(1);
  uint8_t b2 = byte(2);
  if (b0 == 0xc2 && (b1 == 0x85 || b1 == 0xa0)) return 2;  // NEL, no-break space
  if (b0 == 0xe1 && b1 == 0x9a && b2 == 0x80) return 3;    // ogham space mark
  if (b0 == 0xe2 && b1 == 0x80 && (b2 <= 0x8a || b2 == 0xa8 || b2 == 0xa9 || b2 == 0xaf)) return 3;
  if (b0 == 0xe2 && b1 == 0x81 && b2 == 0x9f) return 3;  // medium mathematical space
  if (b0 == 0xe3 && b1 == 0x80 && b2 == 0x80) return 3;  // ideographic space
  if (b0 == 0xef && b1 == 0xbb && b2 == 0xbf) return 3;  // byte order mark
  return 0;
}

// The phrase trimmed, in lower case, its words joined by single spaces; `words` counts them.
std::string normalisePhrase(std::string_view phrase, size_t* words) {
  std::string out;
  // The result is never longer than the input, so this one reservation is enough and growing the
  // string leaves no partial copies of the phrase in freed memory.
  out.reserve(phrase.size());
  *words = 0;
  bool inWord = false;
  for (size_t i = 0; i < phrase.size();) {
    size_t space = whiteSpaceLength(phrase, i);
    if (space > 0) {
      inWord = false;
      i += space;
      continue;
    }
    if (!inWord) {
      // The space is written when a later word starts, not when a word ends, so blanks at either
      // end vanish: "  Ab  cD " becomes "ab cd" with a count of 2.
      if (*words > 0) out.push_back(' ');
      ++*words;
      inWord = true;
    }
    char c = phrase[i++];
    // Only ASCII letters change case; the bytes of other characters pass through as they are.
    out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return out;
}

}  // namespace

NewLibrary::NewLibrary(KeyBundleV1 bundle, LibraryKeys keys, std::string recoveryPhrase)
    : bundle(std::move(bundle)), keys(std::move(keys)), recoveryPhrase(std::move(recoveryPhrase)) {}

NewLibrary::~NewLibrary() {
  wipe(recoveryPhrase.data(), recoveryPhrase.size());
}

LibrarySetup::LibrarySetup() : LibrarySetup(std::make_shared<SodiumKdfRunner>()) {}

// A null `kdf` or `clock` selects the default. A given clock is kept as a plain pointer, so it
// must outlive this object.
LibrarySetup::LibrarySetup(std::shared_ptr<const KdfRunner> kdf, KdfSets sets, const Clock* clock)
    : kdf_(kdf ? std::move(kdf) : std::make_shared<SodiumKdfRunner>()),
      sets_(std::move(sets)),
      clock_(clock ? clock : &SystemClock::instance()) {
  ensureSodium();
}

NewLibrary LibrarySetup::create(std::string_view passphrase) const {
  return create(passphrase, newKeys());
}

UnwrappedLibrary LibrarySetup::newKeys() const {
  // Every key below is held by an owner that disposes it when this scope ends on failure.
  GuardedKey masterKey = GuardedKey::random(kKeyLength);
  GuardedKey recoveryKey = GuardedKey::random(kKeyLength);
  Bytes identityPublicKey(crypto_box_PUBLICKEYBYTES);
  // The key pair call writes the private half straight into the guarded memory, while the public
  // half goes to the ordinary buffer sized above.
  GuardedKey identityPrivateKey = GuardedKey::filledBy(crypto_box_SECRETKEYBYTES, [&](uint8_t* secret) {
    crypto_box_keypair(identityPublicKey.data(), secret);
  });
  // Derived before masterKey is moved into the result below.
  GuardedKey opLog = opLogKey(masterKey);
  return UnwrappedLibrary{LibraryKeys(newLibraryId(), std::move(masterKey), std::move(opLog),
                                      std::move(identityPublicKey), std::move(identityPrivateKey)),
                          std::move(recoveryKey)};
}

NewLibrary LibrarySetup::create(std::string_view passphrase, UnwrappedLibrary library) const {
  LibraryKeys& keys = library.keys;
  // A reference into `library`, valid for wrapping only until `keys` is moved into the result on
  // the last line.
  const GuardedKey& masterKey = keys.masterKey();
  PassphraseWraps wraps = wrapForPassphrase(masterKey, passphrase);

  KeyBundleV1::Fields f;
  f.libraryId = keys.libraryId();
  f.createdAtMs = clock_->nowMs();
  f.kdf = wraps.kdf;
  f.kdfSalt = wraps.kdfSalt;
  f.masterKeyByKek = wraps.masterKeyByKek;
  f.kdfLow = wraps.kdfLow;
  f.kdfSaltLow = wraps.kdfSaltLow;
  f.masterKeyByKekLow = wraps.masterKeyByKekLow;
  // The master key and the recovery key wrap each other. The first wrap lets the recovery phrase
  // unlock the library; the second lets recoveryPhraseOf show the phrase again once the library is
  // unlocked.
  f.masterKeyByRecoveryKey = wrapKey(masterKey, library.recoveryKey);
  f.recoveryKeyByMasterKey = wrapKey(library.recoveryKey, masterKey);
  f.identityPublicKey = keys.identityPublicKey();
  f.identityPrivateKeyByMasterKey = wrapKey(keys.identityPrivateKey(), masterKey);
  f.generation = 1;
  KeyBundleV1 bundle(std::move(f));

  // The phrase has to be made before the recovery key is disposed on the next line.
  std::string phrase = secureKeyText(library.recoveryKey);
  library.recoveryKey.dispose();
  return NewLibrary(std::move(bundle), std::move(keys), std::move(phrase));
}

LibraryKeys LibrarySetup::unlockWithPassphrase(const KeyBundleV1& bundle, std::string_view passphrase) const {
  GuardedKey kek;
  // Points at the wrap that belongs to the derivation in use. Salt, parameters and wrap form a
  // set, so the fallback below must switch all three together.
  const Wrapped* wrap = &bundle.masterKeyByKek();
  try {
    kek = deriveKek(passphrase, bundle.kdfSalt(), bundle.kdf());
  } catch (const KdfMemoryUnavailable&) {
    // Without a low-memory wrap there is nothing to fall back to, and the caller gets the memory
    // failure itself, not a wrong passphrase.
    if (!bundle.hasLowMemoryWrap()) throw;
    kek = deriveKek(passphrase, *bundle.kdfSaltLow(), *bundle.kdfLow());
    wrap = &*bundle.masterKeyByKekLow();
  }
  GuardedKey masterKey;
  try {
    masterKey = unwrapKey(*wrap, kek);
  } catch (const CryptoFailure&) {
    // A wrong passphrase gives a different key, which shows only as a failed unwrap. A damaged
    // wrap fails in the same way and gets the same answer.
    throw WrongPassphrase();
  }
  kek.dispose();
  return keysFromMaster(bundle, std::move(masterKey));
}

LibraryKeys LibrarySetup::unlockWithRecoveryPhrase(const KeyBundleV1& bundle, std::string_view phrase) const {
  GuardedKey recoveryKey = recoveryKeyFromPhrase(phrase);
  GuardedKey masterKey;
  try {
    masterKey = unwrapKey(bundle.masterKeyByRecoveryKey(), recoveryKey);
  } catch (const CryptoFailure&) {
    throw InvalidRecoveryKey("recovery key does not unlock the key bundle");
  }
  recoveryKey.dispose();
  return keysFromMaster(bundle, std::move(masterKey));
}

LibraryKeys LibrarySetup::keysFromMaster(const KeyBundleV1& bundle, GuardedKey&& masterKey) const {
  // Tested first, so a disposed or wrongly sized key is refused before it is used to unwrap
  // anything.
  if (masterKey.isDisposed() || masterKey.length() != kKeyLength)
    throw CryptoFailure("master key has the wrong length");
  GuardedKey identityPrivateKey;
  try {
    identityPrivateKey = unwrapKey(bundle.identityPrivateKeyByMasterKey(), masterKey);
  } catch (const CryptoFailure&) {
    throw CryptoFailure("master key does not match the key bundle");
  }
  Bytes publicKey(crypto_scalarmult_BYTES);
  // Stays -1 when the private key has the wrong length, so that case ends in the failure below
  // without the scalar being read.
  int rc = -1;
  if (identityPrivateKey.length() == crypto_scalarmult_SCALARBYTES) {
    rc = identityPrivateKey.withBytes(
        [&](ByteView secret) { return crypto_scalarmult_base(publicKey.data(), secret.data()); });
  }
  // The public key is computed again from the private one and must equal the stored key; this
  // catches a bundle whose two identity fields do not belong together.
  if (rc != 0 || !constantTimeEquals(publicKey, bundle.identityPublicKey()))
    throw CryptoFailure("identity key of the bundle is not a pair");
  // Everything up to here only reads masterKey. The move comes last, so a failed check leaves the
  // key with the caller.
  GuardedKey opLog = opLogKey(masterKey);
  return LibraryKeys(bundle.libraryId(), std::move(masterKey), std::move(opLog), bundle.identityPublicKey(),
                     std::move(identityPrivateKey));
}

GuardedKey LibrarySetup::recoveryKeyFromPhrase(std::string_view phrase) const {
  size_t words = 0;
  std::string normal = normalisePhrase(phrase, &words);
  // Set up before the first check, so the normalised phrase is wiped on each throw below as well
  // as on success.
  WipeOnExit wipeNormal(normal.data(), normal.size());
  // BIP39 also allows shorter phrases, such as 12 words, so the count is tested here before
  // decoding.
  if (words != kRecoveryWords) throw InvalidRecoveryKey("recovery key must have 24 words");
  Bip39Error error{};
  Bytes entropy = bip39MnemonicToEntropy(normal, &error);
  WipeOnExit wipeEntropy(entropy);
  // An empty result means decoding failed, and `error` then says why.
  if (entropy.empty()) {
    throw InvalidRecoveryKey(error == Bip39Error::unknownWord   ? "recovery key contains unknown words"
                             : error == Bip39Error::badChecksum ? "recovery key checksum does not match"
                                                                : "recovery key must have 24 words");
  }
  // 24 words carry 264 bits, 256 of entropy and 8 of checksum, which gives the 32 bytes expected
  // here.
  if (entropy.size() != kKeyLength) throw InvalidRecoveryKey("recovery key has the wrong length");
  return GuardedKey::fromBytes(entropy);
}

bool LibrarySetup::recoveryWrapsMatch(const KeyBundleV1& bundle, const LibraryKeys& keys) const {
  // Read outside the try block, so disposed keys throw to the caller and are not reported as a
  // mismatch.
  const GuardedKey& masterKey = keys.masterKey();
  GuardedKey recoveryKey;
  GuardedKey secondMaster;
  try {
    // Goes round the circle: the master key opens the recovery key, which must open the same
    // master key again. A wrap that fails to open counts as no match.
    recoveryKey = unwrapKey(bundle.recoveryKeyByMasterKey(), masterKey);
    secondMaster = unwrapKey(bundle.masterKeyByRecoveryKey(), recoveryKey);
  } catch (const CryptoFailure&) {
    return false;
  }
  return secondMaster.equals(masterKey);
}

std::string LibrarySetup::recoveryPhraseOf(const KeyBundleV1& bundle, const LibraryKeys& keys) const {
  GuardedKey recoveryKey = unwrapKey(bundle.recoveryKeyByMasterKey(), keys.masterKey());
  return secureKeyText(recoveryKey);
}

KeyBundleV1 LibrarySetup::changePassphrase(const KeyBundleV1& bundle, const LibraryKeys& keys,
                                           std::string_view newPassphrase, int64_t generationFloor) const {
  // Works on its own copy of the master key; `keys` is not used again after this line. The given
  // bundle stays unchanged and the new one is returned.
  GuardedKey copy = keys.masterKey().copy();
  PassphraseWraps wraps = wrapForPassphrase(copy, newPassphrase);
  return wraps.applyTo(bundle, generationFloor);
}

GuardedKey LibrarySetup::deriveKek(std::string_view passphrase, ByteView salt,
                                   const KdfParams& params) const {
  // The parameters may come from a stored bundle, so algorithm and limits are checked before the
  // runner spends memory and time on them.
  checkKdfAlgorithm(params);
  checkPwhashLimits(passphrase, salt, params);
  return kdf_->derive(passphrase, salt, params);
}

GuardedKey LibrarySetup::opLogKey(const GuardedKey& masterKey) const {
  // The bundle has no field for this key: newKeys and keysFromMaster both derive it from the
  // master key, so a changed id or context would give existing libraries a different key.
  return deriveSubkey(masterKey, opLogSubkeyId, kOpLogContext);
}

Bytes LibrarySetup::databaseKey(const GuardedKey& masterKey) const {
  GuardedKey key = deriveSubkey(masterKey, databaseSubkeyId, kDatabaseContext);
  return key.extractBytes();
}

LibrarySetup::PassphraseWraps LibrarySetup::wrapForPassphrase(const GuardedKey& masterKey,
                                                              std::string_view passphrase) const {
  Bytes salt = newKdfSalt();
  DerivedKek kek = deriveDefaultKek(passphrase, salt);
  PassphraseWraps wraps{kek.params, salt, wrapKey(masterKey, kek.key), {}, {}, {}};
  // Disposed before the second slow derivation, so the two passphrase keys are not held at once.
  kek.key.dispose();
  // False when deriveDefaultKek already fell back to the low-memory set: the main wrap then uses
  // that set and a second would add nothing. When the primary set needs more memory and worked, a
  // second wrap with its own salt lets a device with less memory unlock too.
  if (kek.params.memLimit > sets_.lowMemory.memLimit) {
    Bytes saltLow = newKdfSalt();
    GuardedKey kekLow = deriveKek(passphrase, saltLow, sets_.lowMemory);
    wraps.kdfLow = sets_.lowMemory;
    wraps.kdfSaltLow = saltLow;
    wraps.masterKeyByKekLow = wrapKey(masterKey, kekLow);
  }
  return wraps;
}

LibrarySetup::DerivedKek LibrarySetup::deriveDefaultKek(std::string_view passphrase, ByteView salt) const {
  try {
    // Returns the parameters with the key, because the bundle must record the set that was really
    // used.
    return DerivedKek{deriveKek(passphrase, salt, sets_.primary), sets_.primary};
  } catch (const KdfMemoryUnavailable&) {
    return DerivedKek{deriveKek(passphrase, salt, sets_.lowMemory), sets_.lowMemory};
  }
}

KeyBundleV1 LibrarySetup::PassphraseWraps::applyTo(const KeyBundleV1& bundle, int64_t generationFloor) const {
  // One above the higher of the two generations: with a floor of 5 and a bundle at 3, the new
  // bundle gets 6, so it is newer than both.
  return bundle.copyWith(std::max(generationFloor, bundle.generation()) + 1, kdf, kdfLow, kdfSalt, kdfSaltLow,
                         masterKeyByKek, masterKeyByKekLow);
}

std::string newLibraryId() {
  Bytes b = randomBytes(16);
  // Sets the version and variant bits of the UUID and leaves the rest random: 0xab in byte 6
  // becomes 0x4b, and 0xff in byte 8 becomes 0xbf.
  b[6] = static_cast<uint8_t>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<uint8_t>((b[8] & 0x3f) | 0x80);
  std::string hex = toHex(b);
  // Cuts the 32 hex digits into groups of 8, 4, 4, 4 and 12. With the hyphens this makes 36
  // characters, a form isLibraryId accepts.
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
         hex.substr(20, 12);
}

Bytes newKdfSalt() {
  return randomBytes(crypto_pwhash_SALTBYTES);
}

std::string secureKeyText(const GuardedKey& recoveryKey) {
  if (recoveryKey.length() != kKeyLength) throw InvalidRecoveryKey("recovery key has the wrong length");
  return recoveryKey.withBytes([](ByteView bytes) { return bip39EntropyToMnemonic(bytes); });
}

}  // namespace ombrel::crypto
