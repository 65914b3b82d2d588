/*
 * Runs LibrarySetup through the life of a library: creating it, unlocking it by passphrase,
 * recovery phrase or bare master key, changing the passphrase, and letting go of keys when
 * something fails. Most tests share a fixture whose clock stands still and whose derivation is
 * quick; its runner records the parameter sets asked of it and refuses those above a memory cap,
 * so the low-memory path is reached without real memory pressure. A typical test creates a
 * library, swaps parts of its bundle for parts of a second library, and checks which error comes
 * out. The closing tests use libsodium's real Argon2id instead.
 */
#include <gtest/gtest.h>
#include <sodium.h>

#include <fstream>
#include <sstream>

#include "core_crypto/src/bip39.h"
#include "core_crypto/src/library_setup.h"
#include "core_crypto/src/sodium.h"
#include "core_crypto/src/subkeys.h"
#include "core_crypto/tests/test_support.h"
#include "testing/src/fake_clock.h"
#include "testing/src/fake_kdf_runner.h"

namespace ombrel::crypto {
namespace {

using ombrel::testing::FakeClock;
using ombrel::testing::FastKdfRunner;
using ombrel::testing::MemoryCappedKdfRunner;

constexpr int64_t kPrimaryMem = 268435456;
// 64 MiB, the memory cost of the low-memory parameter set. A runner capped at exactly this value
// refuses the primary set but still derives this one; a cap of kLowMem - 1 refuses both, which is
// how the tests choose between fallback and outright failure.
constexpr int64_t kLowMem = 67108864;

// Stream extraction skips runs of whitespace, so doubled or trailing spaces produce no empty words
// and the size of the result is the true word count.
std::vector<std::string> wordsOf(const std::string& phrase) {
  std::istringstream in(phrase);
  std::vector<std::string> words;
  for (std::string w; in >> w;)
    words.push_back(w);
  return words;
}

// The separator goes in front of each word but the first: {"a", "b"} gives "a b", with nothing
// trailing. An empty list gives an empty string.
std::string joinWords(const std::vector<std::string>& words, const std::string& separator = " ") {
  std::string out;
  for (size_t i = 0; i < words.size(); ++i)
    out += (i ? separator : "") + words[i];
  return out;
}

// Lower-case 8-4-4-4-12 hex with version 4 and the RFC variant.
bool isUuidV4(const std::string& id) {
  // Must come first: the last check reads positions 14 and 19 without testing the length again.
  if (id.size() != 36) return false;
  for (size_t i = 0; i < id.size(); ++i) {
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    // Comparing the two booleans rejects both a missing dash at 8, 13, 18 or 23 and a dash in any
    // other place.
    if (dash != (id[i] == '-')) return false;
    if (!dash && !((id[i] >= '0' && id[i] <= '9') || (id[i] >= 'a' && id[i] <= 'f'))) return false;
  }
  // Position 14 opens the third group and holds the version digit. Position 19 opens the fourth;
  // the RFC variant fixes its top two bits to 10, which leaves 8, 9, a and b.
  return id[14] == '4' && std::string("89ab").find(id[19]) != std::string::npos;
}

class LibrarySetupTest : public ::testing::Test {
 protected:
  // Each call replaces runner_, so runner_->requests() afterwards shows only what the newest setup
  // asked for. An earlier setup goes on working with the runner it was given. The setup receives
  // the address of clock_, so it must not outlive the fixture.
  LibrarySetup setupWith(int64_t maxMem) {
    runner_ = std::make_shared<FastKdfRunner>(maxMem);
    return LibrarySetup(runner_, KdfSets{}, &clock_);
  }
  // A fixed instant in milliseconds, so that the creation time in a bundle can be compared
  // exactly.
  FakeClock clock_{1700000000123};
  std::shared_ptr<FastKdfRunner> runner_;
};

TEST_F(LibrarySetupTest, CreateGivesBundleKeysAndPhrase) {
  LibrarySetup setup = setupWith(INT64_MAX);
  NewLibrary lib = setup.create("correct horse");
  const KeyBundleV1& b = lib.bundle;
  EXPECT_EQ(b.generation(), 1);
  EXPECT_EQ(b.createdAtMs(), 1700000000123);
  EXPECT_TRUE(isUuidV4(b.libraryId())) << b.libraryId();
  EXPECT_TRUE(isLibraryId(b.libraryId()));
  EXPECT_EQ(b.kdf(), primaryKdfParams());
  // ASSERT, because the next lines dereference optionals that are set only when the bundle has a
  // low-memory wrap.
  ASSERT_TRUE(b.hasLowMemoryWrap());
  EXPECT_EQ(*b.kdfLow(), lowMemoryKdfParams());
  // Two wraps of the same master key, each with a salt of its own.
  EXPECT_NE(b.kdfSalt(), *b.kdfSaltLow());
  EXPECT_EQ(wordsOf(lib.recoveryPhrase).size(), 24u);
  EXPECT_EQ(lib.keys.libraryId(), b.libraryId());
  EXPECT_EQ(lib.keys.identityPublicKey(), b.identityPublicKey());
  EXPECT_TRUE(setup.recoveryWrapsMatch(b, lib.keys));
  EXPECT_EQ(setup.recoveryPhraseOf(b, lib.keys), lib.recoveryPhrase);
  // The op-log key is derived from the master key and not drawn at random, so deriving it again
  // must give the same bytes.
  EXPECT_TRUE(lib.keys.opLogKey().equals(setup.opLogKey(lib.keys.masterKey())));
  // The bundle survives its stored form.
  EXPECT_EQ(KeyBundleV1::parse(b.toBytes()), b);
  // Derivations ran one after another: primary, then the low-memory wrap.
  auto requests = runner_->requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0], primaryKdfParams());
  EXPECT_EQ(requests[1], lowMemoryKdfParams());
}

TEST_F(LibrarySetupTest, KeysMadeBeforeTheDerivationAreTheLibrarysKeys) {
  LibrarySetup setup = setupWith(INT64_MAX);
  // Creation can be split in two: newKeys() makes the id and the keys without any passphrase
  // derivation, and create() later wraps those same keys. A caller can therefore use the keys, for
  // example to open a database, before the slow step has run.
  UnwrappedLibrary unwrapped = setup.newKeys();
  EXPECT_TRUE(runner_->requests().empty());
  EXPECT_TRUE(isUuidV4(unwrapped.keys.libraryId()));
  // Everything to be compared later is taken now, since create() below consumes the unwrapped
  // keys. The master key needs an explicit copy().
  std::string id = unwrapped.keys.libraryId();
  Bytes publicKey = unwrapped.keys.identityPublicKey();
  GuardedKey master = unwrapped.keys.masterKey().copy();
  Bytes indexKey = setup.databaseKey(master);

  NewLibrary lib = setup.create("pw", std::move(unwrapped));
  EXPECT_EQ(lib.bundle.libraryId(), id);
  EXPECT_EQ(lib.bundle.identityPublicKey(), publicKey);
  EXPECT_TRUE(lib.keys.masterKey().equals(master));
  EXPECT_EQ(setup.databaseKey(lib.keys.masterKey()), indexKey);
  EXPECT_TRUE(setup.recoveryWrapsMatch(lib.bundle, lib.keys));
  // Equality of lib.keys alone would not show what went into the bundle. Opening both wraps does:
  // each must yield the master key that existed before the derivation.
  EXPECT_TRUE(setup.unlockWithPassphrase(lib.bundle, "pw").masterKey().equals(master));
  EXPECT_TRUE(setup.unlockWithRecoveryPhrase(lib.bundle, lib.recoveryPhrase).masterKey().equals(master));
}

TEST_F(LibrarySetupTest, UnlockWithPassphrase) {
  LibrarySetup setup = setupWith(INT64_MAX);
  NewLibrary lib = setup.create("pass phrase");
  LibraryKeys keys = setup.unlockWithPassphrase(lib.bundle, "pass phrase");
  EXPECT_TRUE(keys.masterKey().equals(lib.keys.masterKey()));
  EXPECT_TRUE(keys.opLogKey().equals(lib.keys.opLogKey()));
  EXPECT_TRUE(keys.identityPrivateKey().equals(lib.keys.identityPrivateKey()));
  EXPECT_EQ(keys.libraryId(), lib.bundle.libraryId());
  // The passphrase is used as given: no trimming or normalisation.
  EXPECT_FAILS_WITH(WrongPassphrase, setup.unlockWithPassphrase(lib.bundle, "pass phrase "),
                    "passphrase does not unlock the key bundle");
  EXPECT_FAILS_WITH(WrongPassphrase, setup.unlockWithPassphrase(lib.bundle, "wrong"),
                    "passphrase does not unlock the key bundle");
}

TEST_F(LibrarySetupTest, LowMemoryWrapOpensWhereThePrimaryDerivationFails) {
  NewLibrary lib = setupWith(INT64_MAX).create("pw");
  // This second setupWith() call also starts a fresh request list, so the creation above does not
  // count in the check below.
  LibrarySetup small = setupWith(kLowMem);
  LibraryKeys keys = small.unlockWithPassphrase(lib.bundle, "pw");
  EXPECT_TRUE(keys.masterKey().equals(lib.keys.masterKey()));
  auto requests = runner_->requests();
  // Two entries for one unlock: the primary set was asked for and refused, then the low-memory set
  // was derived. The refused request is recorded as well.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1], lowMemoryKdfParams());
  // A wrong passphrase on the fallback path is still reported as such, and not as the memory
  // failure that led there.
  EXPECT_FAILS_WITH(WrongPassphrase, small.unlockWithPassphrase(lib.bundle, "other"),
                    "passphrase does not unlock the key bundle");
  // With less memory than even the low-memory wrap needs, the memory failure passes on.
  EXPECT_FAILS_WITH(KdfMemoryUnavailable, setupWith(kLowMem - 1).unlockWithPassphrase(lib.bundle, "pw"),
                    "not enough memory for the passphrase key derivation");
}

TEST_F(LibrarySetupTest, CreatedWhereThePrimaryDerivationFails) {
  LibrarySetup small = setupWith(kLowMem);
  NewLibrary lib = small.create("pw");
  // The fallback set takes the primary slot of the bundle, so there is nothing left for a separate
  // low-memory wrap to add. Four passes over 64 MiB are spelled out here to pin the actual values.
  EXPECT_EQ(lib.bundle.kdf(), (KdfParams{"argon2id13", 4, kLowMem}));
  EXPECT_FALSE(lib.bundle.hasLowMemoryWrap());
  EXPECT_EQ(KeyBundleV1::parse(lib.bundle.toBytes()), lib.bundle);
  // Same salt for the fallback derivation.
  LibraryKeys keys = small.unlockWithPassphrase(lib.bundle, "pw");
  EXPECT_TRUE(keys.masterKey().equals(lib.keys.masterKey()));
  EXPECT_FAILS_WITH(KdfMemoryUnavailable, setupWith(kLowMem - 1).unlockWithPassphrase(lib.bundle, "pw"),
                    "not enough memory for the passphrase key derivation");
  // Creation falls back once. When the low-memory set is refused as well, no library is made and
  // the caller sees the memory failure.
  EXPECT_FAILS_WITH(KdfMemoryUnavailable, setupWith(kLowMem - 1).create("pw"),
                    "not enough memory for the passphrase key derivation");
}

TEST_F(LibrarySetupTest, DeriveKekChecks) {
  LibrarySetup setup = setupWith(INT64_MAX);
  Bytes salt = randomBytes(16);
  // The remaining parameters are acceptable, so only the algorithm name can cause the refusal.
  EXPECT_CRYPTO_FAILURE(setup.deriveKek("pw", salt, KdfParams{"argon2i13", 3, 8192}),
                        "unsupported key derivation algorithm");
  // crypto_pwhash takes a salt of exactly 16 bytes; 15 is the nearest wrong length.
  EXPECT_CRYPTO_FAILURE(setup.deriveKek("pw", Bytes(15), primaryKdfParams()),
                        "key derivation parameters out of range");
  // Zero passes, one below libsodium's minimum of 1. The case after it has a valid pass count but
  // 1024 bytes of memory, below the minimum of 8192.
  EXPECT_CRYPTO_FAILURE(setup.deriveKek("pw", salt, KdfParams{"argon2id13", 0, 8192}),
                        "key derivation parameters out of range");
  EXPECT_CRYPTO_FAILURE(setup.deriveKek("pw", salt, KdfParams{"argon2id13", 1, 1024}),
                        "key derivation parameters out of range");
  // The checks come before the runner is called, so none of the four refused sets reached it.
  EXPECT_TRUE(runner_->requests().empty());
  // A bundle naming another algorithm cannot be unlocked.
  NewLibrary lib = setup.create("pw");
  KdfParams other = lib.bundle.kdf();
  other.alg = "argon2i13";
  // copyWith() takes generation, primary and low-memory parameters, the two salts, then the two
  // wraps. Passing nullopt for the three low-memory parts leaves the altered primary set as the
  // only way in, so the unlock cannot succeed by another wrap.
  KeyBundleV1 changed = lib.bundle.copyWith(1, other, std::nullopt, lib.bundle.kdfSalt(), std::nullopt,
                                            lib.bundle.masterKeyByKek(), std::nullopt);
  EXPECT_CRYPTO_FAILURE(setup.unlockWithPassphrase(changed, "pw"), "unsupported key derivation algorithm");
}

TEST_F(LibrarySetupTest, RecoveryPhraseForms) {
  LibrarySetup setup = setupWith(INT64_MAX);
  NewLibrary lib = setup.create("pw");
  std::vector<std::string> words = wordsOf(lib.recoveryPhrase);
  std::string upper = lib.recoveryPhrase;
  for (char& c : upper)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Each form must reduce to the same 24 lower-case words: other case, surrounding space, repeated
  // separators, line breaks. The no-break space is two bytes in UTF-8, so splitting on ASCII
  // whitespace alone would leave the phrase as one long word.
  const std::string forms[] = {
      lib.recoveryPhrase,
      upper,
      "  \t" + lib.recoveryPhrase + " \n",
      joinWords(words, "   "),
      joinWords(words, "\n"),
      joinWords(words, " \r\n\t "),
      joinWords(words, "\xc2\xa0"),  // no-break space
  };
  for (const std::string& form : forms) {
    LibraryKeys keys = setup.unlockWithRecoveryPhrase(lib.bundle, form);
    EXPECT_TRUE(keys.masterKey().equals(lib.keys.masterKey())) << form;
  }
}

TEST_F(LibrarySetupTest, RecoveryPhraseFailures) {
  LibrarySetup setup = setupWith(INT64_MAX);
  NewLibrary lib = setup.create("pw");
  NewLibrary other = setup.create("pw");
  std::vector<std::string> words = wordsOf(lib.recoveryPhrase);

  std::vector<std::string> fewer(words.begin(), words.end() - 1);
  std::vector<std::string> more = words;
  // A listed word, so that the phrase of 25 is wrong by its count alone.
  more.push_back("abandon");
  std::vector<std::string> misspelt = words;
  misspelt[5] = "abandonx";
  // Swap in another listed word until the checksum no longer matches.
  std::vector<std::string> badChecksum = words;
  Bip39Error ignored{};
  // The last of 24 words carries 3 bits of entropy and the 8 checksum bits. With the other 23
  // words fixed, 8 of the 2048 listed words therefore pass, one for each value of the 3 bits, and
  // the loop stops at the ninth candidate at the latest. An empty result means the phrase was
  // refused.
  for (std::string_view candidate : bip39Words()) {
    badChecksum[23] = std::string(candidate);
    Bytes entropy = bip39MnemonicToEntropy(joinWords(badChecksum), &ignored);
    if (entropy.empty()) break;
  }
  struct Case {
    std::string phrase;
    const char* message;
  };
  // The cases go from form to content: word count, membership of the list, checksum. The last
  // phrase is well formed in all three ways but belongs to another library, so it gets as far as
  // the wrapped master key and fails there.
  const Case cases[] = {
      {"", "recovery key must have 24 words"},
      {joinWords(fewer), "recovery key must have 24 words"},
      {joinWords(more), "recovery key must have 24 words"},
      {joinWords(misspelt), "recovery key contains unknown words"},
      {joinWords(badChecksum), "recovery key checksum does not match"},
      {other.recoveryPhrase, "recovery key does not unlock the key bundle"},
  };
  for (const Case& c : cases) {
    EXPECT_FAILS_WITH(InvalidRecoveryKey, setup.unlockWithRecoveryPhrase(lib.bundle, c.phrase), c.message);
  }
  // The word checks need no bundle, so a phrase can be judged before one is at hand.
  EXPECT_FAILS_WITH(InvalidRecoveryKey, setup.recoveryKeyFromPhrase(joinWords(misspelt)),
                    "recovery key contains unknown words");
  // 24 words encode 256 bits of entropy, which are the 32 bytes of the recovery key.
  EXPECT_EQ(setup.recoveryKeyFromPhrase(lib.recoveryPhrase).length(), 32u);
}

TEST_F(LibrarySetupTest, KeysFromMaster) {
  LibrarySetup setup = setupWith(INT64_MAX);
  NewLibrary lib = setup.create("pw");
  NewLibrary other = setup.create("pw");

  // keysFromMaster() takes the key over, so it gets a copy; lib.keys needs its own for the
  // comparison below.
  GuardedKey master = lib.keys.masterKey().copy();
  LibraryKeys keys = setup.keysFromMaster(lib.bundle, std::move(master));
  EXPECT_TRUE(master.isDisposed());  // NOLINT(bugprone-use-after-move): it moved into the keys
  EXPECT_TRUE(keys.masterKey().equals(lib.keys.masterKey()));

  // Half of the 32 bytes a master key has.
  GuardedKey shortKey = GuardedKey::random(16);
  EXPECT_CRYPTO_FAILURE(setup.keysFromMaster(lib.bundle, std::move(shortKey)),
                        "master key has the wrong length");
  // std::move by itself moves nothing. The key is taken over only on success, so after a throw the
  // caller still owns it and can try again or dispose of it.
  EXPECT_FALSE(shortKey.isDisposed());  // stays with the caller on failure

  // Right length, wrong library: this gets past the length check and is caught by comparison with
  // the bundle.
  GuardedKey foreign = other.keys.masterKey().copy();
  EXPECT_CRYPTO_FAILURE(setup.keysFromMaster(lib.bundle, std::move(foreign)),
                        "master key does not match the key bundle");
  EXPECT_FALSE(foreign.isDisposed());

  // A valid public key of another library in place of the bundle's own.
  KeyBundleV1::Fields f = lib.bundle.fields();
  f.identityPublicKey = other.bundle.identityPublicKey();
  // Building the bundle does not test whether the public key fits the wrapped private key. That
  // shows only once the master key has opened the private one, so the error comes from the unlock
  // and not from the constructor.
  KeyBundleV1 notAPair(f);
  EXPECT_CRYPTO_FAILURE(setup.keysFromMaster(notAPair, lib.keys.masterKey().copy()),
                        "identity key of the bundle is not a pair");
  // Unlocking such a bundle gets past the passphrase and fails on the pair, not as a wrong passphrase.
  EXPECT_CRYPTO_FAILURE(setup.unlockWithPassphrase(notAPair, "pw"),
                        "identity key of the bundle is not a pair");
}

TEST_F(LibrarySetupTest, RecoveryWrapsMatch) {
  LibrarySetup setup = setupWith(INT64_MAX);
  NewLibrary lib = setup.create("pw");
  NewLibrary other = setup.create("pw");
  // The bundle ties master and recovery key together in both directions: the master key wrapped by
  // the recovery key, and the recovery key wrapped by the master key. The match must hold for
  // both, so the test replaces one at a time with that of another library.
  EXPECT_TRUE(setup.recoveryWrapsMatch(lib.bundle, lib.keys));
  KeyBundleV1::Fields f = lib.bundle.fields();
  f.recoveryKeyByMasterKey = other.bundle.recoveryKeyByMasterKey();
  EXPECT_FALSE(setup.recoveryWrapsMatch(KeyBundleV1(f), lib.keys));
  // Start again from the intact fields, so that only the other wrap is foreign this time.
  f = lib.bundle.fields();
  f.masterKeyByRecoveryKey = other.bundle.masterKeyByRecoveryKey();
  EXPECT_FALSE(setup.recoveryWrapsMatch(KeyBundleV1(f), lib.keys));
  // A misuse after disposal is not turned into false.
  LibraryKeys keys = setup.unlockWithPassphrase(lib.bundle, "pw");
  keys.dispose();
  // False means that the bundle is inconsistent. Disposed keys say nothing about the bundle, so
  // they must surface as an error of their own.
  EXPECT_THROW(setup.recoveryWrapsMatch(lib.bundle, keys), LibraryKeysDisposed);
  EXPECT_THROW(setup.recoveryPhraseOf(lib.bundle, keys), LibraryKeysDisposed);
}

TEST_F(LibrarySetupTest, ChangePassphrase) {
  LibrarySetup setup = setupWith(INT64_MAX);
  NewLibrary lib = setup.create("old");
  // The same bundle with generation 3 and nothing else changed, so that the bundle's own
  // generation and the number passed to changePassphrase() can be told apart.
  KeyBundleV1 gen3 = lib.bundle.copyWith(3, lib.bundle.kdf(), lib.bundle.kdfLow(), lib.bundle.kdfSalt(),
                                         lib.bundle.kdfSaltLow(), lib.bundle.masterKeyByKek(),
                                         lib.bundle.masterKeyByKekLow());
  // The new generation is one above the larger of the bundle's generation and the last argument:
  // max(3, 5) + 1 = 6 here, max(3, 1) + 1 = 4 on the next line, and max(4, 0) + 1 = 5 at the end
  // of the test.
  EXPECT_EQ(setup.changePassphrase(gen3, lib.keys, "new", 5).generation(), 6);
  KeyBundleV1 changed = setup.changePassphrase(gen3, lib.keys, "new", 1);
  EXPECT_EQ(changed.generation(), 4);
  EXPECT_EQ(changed.libraryId(), gen3.libraryId());
  EXPECT_EQ(changed.createdAtMs(), gen3.createdAtMs());
  // Only the passphrase wraps are rewritten. The master key stays the same, so the recovery and
  // identity wraps carry over unchanged and the written-down recovery phrase keeps working.
  EXPECT_EQ(changed.masterKeyByRecoveryKey(), gen3.masterKeyByRecoveryKey());
  EXPECT_EQ(changed.recoveryKeyByMasterKey(), gen3.recoveryKeyByMasterKey());
  EXPECT_EQ(changed.identityPublicKey(), gen3.identityPublicKey());
  EXPECT_EQ(changed.identityPrivateKeyByMasterKey(), gen3.identityPrivateKeyByMasterKey());
  EXPECT_NE(changed.kdfSalt(), gen3.kdfSalt());
  EXPECT_TRUE(changed.hasLowMemoryWrap());
  EXPECT_FAILS_WITH(WrongPassphrase, setup.unlockWithPassphrase(changed, "old"),
                    "passphrase does not unlock the key bundle");
  LibraryKeys keys = setup.unlockWithPassphrase(changed, "new");
  EXPECT_TRUE(keys.masterKey().equals(lib.keys.masterKey()));
  // The keys are borrowed for the rewrap; the library stays open.
  EXPECT_FALSE(lib.keys.disposed());
  // Rewrapped where the primary derivation fails: the bundle loses its low-memory wrap.
  KeyBundleV1 small = setupWith(kLowMem).changePassphrase(changed, lib.keys, "newer", 0);
  EXPECT_FALSE(small.hasLowMemoryWrap());
  EXPECT_EQ(small.kdf(), lowMemoryKdfParams());
  EXPECT_EQ(small.generation(), 5);
}

TEST_F(LibrarySetupTest, SubkeysAndDisposal) {
  LibrarySetup setup = setupWith(INT64_MAX);
  NewLibrary lib = setup.create("pw");
  Bytes master = lib.keys.masterKey().extractBytes();
  // extractBytes() puts the master key into ordinary memory. The guard wipes it however the test
  // body is left.
  WipeOnExit wipeMaster(master);
  // Subkeys are libsodium's derivation with the documented ids and contexts.
  Bytes expectedOps(32), expectedSql(32);
  // The subkey id and the eight-character context both enter the derivation. Changing either gives
  // a different key, and data written under the old one would no longer open.
  crypto_kdf_derive_from_key(expectedOps.data(), 32, 1, "zarn_ops", master.data());
  crypto_kdf_derive_from_key(expectedSql.data(), 32, 3, "zarn_sql", master.data());
  EXPECT_EQ(lib.keys.opLogKey().extractBytes(), expectedOps);
  Bytes databaseKey = setup.databaseKey(lib.keys.masterKey());
  EXPECT_EQ(databaseKey, expectedSql);
  // databaseKey() returns plain Bytes and not a GuardedKey, so wiping is up to the caller.
  wipe(databaseKey);

  lib.keys.dispose();
  // A second dispose() must do no harm.
  lib.keys.dispose();
  EXPECT_TRUE(lib.keys.disposed());
  EXPECT_FAILS_WITH(LibraryKeysDisposed, lib.keys.masterKey(), "library keys disposed");
  EXPECT_FAILS_WITH(LibraryKeysDisposed, lib.keys.opLogKey(), "library keys disposed");
  // This accessor does not throw after disposal, unlike the two above; it returns a key that is
  // itself marked disposed. The library id and public key are not secret and stay readable.
  EXPECT_TRUE(lib.keys.identityPrivateKey().isDisposed());
  EXPECT_EQ(lib.keys.libraryId(), lib.bundle.libraryId());
  EXPECT_EQ(lib.keys.identityPublicKey(), lib.bundle.identityPublicKey());
}

// A clock that fails, to break creation after the master, recovery and identity keys exist.
class FailingClock final : public Clock {
 public:
  int64_t nowMs() const override { throw std::runtime_error("clock unavailable"); }
  bool sleepFor(std::chrono::milliseconds, const CancelToken*) override { return false; }
};

// Derives quickly but fails for one parameter set.
class FailsForParams final : public KdfRunner {
 public:
  explicit FailsForParams(KdfParams failing) : failing_(std::move(failing)) {}
  GuardedKey derive(std::string_view passphrase, ByteView salt, const KdfParams& params) const override {
    // The whole set is compared, so with the low-memory set as the failing one the primary
    // derivation still succeeds and the failure strikes between the two wraps.
    if (params == failing_) throw KdfMemoryUnavailable();
    return fast_.derive(passphrase, salt, params);
  }

 private:
  KdfParams failing_;
  FastKdfRunner fast_;
};

TEST_F(LibrarySetupTest, NoKeyOutlivesAFailure) {
  LibrarySetup setup = setupWith(INT64_MAX);
  NewLibrary lib = setup.create("pw");
  NewLibrary other = setup.create("pw");
  // Taken after both libraries exist, so their keys belong to the baseline. From here on, each
  // failing call must bring the count back to exactly this number.
  const int64_t before = GuardedKey::liveCount();

  FailingClock failingClock;
  LibrarySetup breaksMidway(std::make_shared<FastKdfRunner>(), KdfSets{}, &failingClock);
  EXPECT_THROW(breaksMidway.create("pw"), std::runtime_error);
  EXPECT_EQ(GuardedKey::liveCount(), before);
  // The low-memory wrap cannot be derived after the primary one succeeded.
  LibrarySetup lowFails(std::make_shared<FailsForParams>(lowMemoryKdfParams()));
  // There is nothing to fall back to at this point: a primary wrap without its low-memory partner
  // is not accepted, and the whole creation fails. The same holds for the passphrase change below.
  EXPECT_THROW(lowFails.create("pw"), KdfMemoryUnavailable);
  EXPECT_THROW(lowFails.changePassphrase(lib.bundle, lib.keys, "new", 0), KdfMemoryUnavailable);
  EXPECT_EQ(GuardedKey::liveCount(), before);

  EXPECT_THROW(setup.unlockWithPassphrase(lib.bundle, "wrong"), WrongPassphrase);
  EXPECT_THROW(setupWith(kLowMem - 1).unlockWithPassphrase(lib.bundle, "pw"), KdfMemoryUnavailable);
  EXPECT_THROW(setup.unlockWithRecoveryPhrase(lib.bundle, other.recoveryPhrase), InvalidRecoveryKey);
  // With a foreign public key the failure comes late, when the master key is already unwrapped, so
  // more keys have to be released than after a wrong passphrase.
  KeyBundleV1::Fields f = lib.bundle.fields();
  f.identityPublicKey = other.bundle.identityPublicKey();
  EXPECT_THROW(setup.unlockWithPassphrase(KeyBundleV1(f), "pw"), CryptoFailure);
  EXPECT_THROW(setup.unlockWithRecoveryPhrase(KeyBundleV1(f), lib.recoveryPhrase), CryptoFailure);
  f = lib.bundle.fields();
  f.recoveryKeyByMasterKey = other.bundle.recoveryKeyByMasterKey();
  // The same foreign wrap gives false here but an exception from recoveryPhraseOf(), which has no
  // phrase to return.
  EXPECT_FALSE(setup.recoveryWrapsMatch(KeyBundleV1(f), lib.keys));
  EXPECT_THROW(setup.recoveryPhraseOf(KeyBundleV1(f), lib.keys), CryptoFailure);
  EXPECT_EQ(GuardedKey::liveCount(), before);

  // Disposal frees the three keys of an unlock.
  LibraryKeys keys = setup.unlockWithPassphrase(lib.bundle, "pw");
  // The three are the master key, the op-log key and the identity private key.
  EXPECT_EQ(GuardedKey::liveCount(), before + 3);
  keys.dispose();
  EXPECT_EQ(GuardedKey::liveCount(), before);
}

// The real Argon2id on a worker thread, with small parameters and a memory cap to reach the fallbacks.
TEST(LibrarySetupArgon2id, LowMemoryPathsWithRealDerivation) {
  // 64 KiB with one pass as primary, 16 KiB with two passes as the low-memory set.
  KdfSets sets{KdfParams{"argon2id13", 1, 65536}, KdfParams{"argon2id13", 2, 16384}};
  auto real = std::make_shared<SodiumKdfRunner>();
  LibrarySetup roomy(real, sets);
  // The cap equals the low-memory set's need: 65536 is refused, 16384 goes through to the real
  // runner.
  LibrarySetup tight(std::make_shared<MemoryCappedKdfRunner>(real, 16384), sets);
  NewLibrary lib = roomy.create("pässphrase");
  EXPECT_TRUE(lib.bundle.hasLowMemoryWrap());
  EXPECT_TRUE(tight.unlockWithPassphrase(lib.bundle, "pässphrase").masterKey().equals(lib.keys.masterKey()));
  // Without the umlaut it is a different passphrase; letters are not folded.
  EXPECT_FAILS_WITH(WrongPassphrase, tight.unlockWithPassphrase(lib.bundle, "passphrase"),
                    "passphrase does not unlock the key bundle");
  NewLibrary small = tight.create("pw");
  EXPECT_EQ(small.bundle.kdf(), sets.lowMemory);
  EXPECT_FALSE(small.bundle.hasLowMemoryWrap());
  // The parameters come from the bundle, not from the setup that opens it, so a library made under
  // the cap opens where there is plenty of memory.
  EXPECT_TRUE(roomy.unlockWithPassphrase(small.bundle, "pw").masterKey().equals(small.keys.masterKey()));
  // The derivation is crypto_pwhash exactly.
  Bytes salt = randomBytes(16);
  GuardedKey kek = roomy.deriveKek("pw", salt, sets.primary);
  Bytes expected(32);
  // The 2 is the length of "pw" in bytes; 1 and 65536 are the passes and memory of sets.primary.
  ASSERT_EQ(crypto_pwhash(expected.data(), 32, "pw", 2, salt.data(), 1, 65536, crypto_pwhash_ALG_ARGON2ID13),
            0);
  EXPECT_EQ(kek.extractBytes(), expected);
}

// Memory and swap of this machine in bytes, from /proc/meminfo.
int64_t machineMemory() {
  std::ifstream meminfo("/proc/meminfo");
  int64_t total = 0;
  std::string key, unit;
  int64_t kib = 0;
  // Each turn reads a name, a number and a unit. Lines without a unit, such as the HugePages
  // counts, upset this pattern and end the loop, but both totals stand above them. If the file
  // cannot be opened the result is 0.
  while (meminfo >> key >> kib >> unit) {
    if (key == "MemTotal:" || key == "SwapTotal:") total += kib * 1024;
  }
  return total;
}

TEST(LibrarySetupArgon2id, MemoryFailureOfLibsodiumIsKdfMemoryUnavailable) {
  // Twice the machine's memory and swap: a request the kernel refuses at once unless it overcommits
  // unconditionally, where it would be granted.
  std::ifstream mode("/proc/sys/vm/overcommit_memory");
  // Starts at the value that skips the test, and keeps it when the file cannot be read.
  int overcommit = 1;
  mode >> overcommit;
  if (overcommit == 1) GTEST_SKIP() << "overcommit is unconditional here";
  // Capped at libsodium's own maximum, since a larger request would be out of range instead of
  // short of memory.
  int64_t request = std::min<int64_t>(2 * machineMemory(), static_cast<int64_t>(crypto_pwhash_MEMLIMIT_MAX));
  // Catches a machineMemory() of 0, for which the request would mean nothing.
  ASSERT_GT(request, 0);
  SodiumKdfRunner runner;
  // Rounded down to whole KiB, the unit in which Argon2 counts memory: 5000 would become 4096.
  KdfParams huge{"argon2id13", 1, request / 1024 * 1024};
  EXPECT_FAILS_WITH(KdfMemoryUnavailable, runner.derive("pw", randomBytes(16), huge),
                    "not enough memory for the passphrase key derivation");
}

// Once, the real derivation with the real parameter sets end to end.
TEST(LibrarySetupArgon2id, CreateAndUnlockWithRealParameters) {
  // Default construction supplies the real runner, parameter sets and clock.
  LibrarySetup setup;
  NewLibrary lib = setup.create("a real passphrase");
  EXPECT_EQ(lib.bundle.kdf(), primaryKdfParams());
  ASSERT_TRUE(lib.bundle.hasLowMemoryWrap());
  EXPECT_EQ(*lib.bundle.kdfLow(), lowMemoryKdfParams());
  // Unlocks from the serialised bytes, as an application does after a restart, and not from the
  // object still in memory.
  LibraryKeys keys =
      setup.unlockWithPassphrase(KeyBundleV1::parse(lib.bundle.toBytes()), "a real passphrase");
  EXPECT_TRUE(keys.masterKey().equals(lib.keys.masterKey()));
}

}  // namespace
}  // namespace ombrel::crypto
