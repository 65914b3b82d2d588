/*
 * Seals, opens, stores and parses home markers, the small records under kHomeMarkerKey that name a
 * library's home and may point to another store. Opening gives no marker for bytes the library's
 * keys do not fit, while parsing throws on a missing or malformed required field. One test builds
 * and opens the sealed form with libsodium alone, which pins the byte layout and the key
 * derivation for both directions. The last test fixes which store records may be followed as a
 * target.
 */
#include "core/home_marker/home_marker.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include "core/home_store/home_store.h"
#include "core_crypto/src/library_setup.h"
#include "core_storage/src/common/store_errors.h"
#include "core_storage/src/memory/memory_object_store.h"
#include "core_sync/src/oplog/sodium_sync_crypto.h"
#include "testing/src/fake_kdf_runner.h"

namespace ombrel {
namespace {

// Each call makes a library with keys of its own, so markers of two such libraries cannot be
// opened with each other's keys.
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
  sync::SodiumSyncCrypto mine(library.keys);
  sync::SodiumSyncCrypto theirs(other.keys);
  HomeMarker marker{"lib-1", 2, davRecord(), 1700};
  Bytes sealed = writeHomeMarker(mine, marker);
  auto opened = openHomeMarker(mine, sealed);
  ASSERT_TRUE(opened);
  // The words "points away" appear because the marker has a target; without one the text ends
  // after the generation.
  EXPECT_EQ(opened->toString(), "HomeMarker(lib-1, gen 2, points away)");
  EXPECT_EQ(opened->target->id(), "store-2");
  EXPECT_EQ(opened->movedMs, 1700);
  EXPECT_FALSE(openHomeMarker(theirs, sealed));  // another library's keys: none, not a failure
  // Three bytes cannot even hold the version and the nonce; such input gives no marker and does
  // not throw.
  EXPECT_FALSE(openHomeMarker(mine, Bytes{1, 2, 3}));

  storage::MemoryObjectStore store;
  EXPECT_FALSE(readHomeMarker(store, mine).exists);
  store.put(kHomeMarkerKey, Bytes(40, 9));
  // The result keeps three states apart: no object, an object that does not open, and a readable
  // marker with its etag. A caller can thus tell an absent marker from a foreign or damaged one.
  auto garbage = readHomeMarker(store, mine);
  EXPECT_TRUE(garbage.exists);
  EXPECT_FALSE(garbage.marker);
  store.put(kHomeMarkerKey, sealed);
  auto copy = readHomeMarker(store, mine);
  EXPECT_TRUE(copy.marker && copy.etag);
}

// A marker sealed by hand with libsodium alone, as any reader of the library's format writes it: the
// index subkey (id 2, context "zarn_mlx") of the master key, version byte 1, a 24-byte nonce and the
// XChaCha20-Poly1305 ciphertext with "keys/home.v1" as associated data.
TEST(HomeMarker, OpensAMarkerSealedUnderTheIndexSubkeyAndNoOther) {
  // Returns 0 on the first call and 1 when the library is already set up; only a negative value is
  // a failure.
  ASSERT_GE(sodium_init(), 0);
  Bytes master(32);
  // Gives the key 32 different bytes, from 3, 10 and 17 up to 31 * 7 + 3 = 220, so a mix-up of
  // byte order would show.
  for (size_t i = 0; i < master.size(); ++i)
    master[i] = static_cast<uint8_t>(i * 7 + 3);
  // Differs from the master key and from the derived index key, and serves below as the wrong key.
  Bytes opLog(32, 0x5a);
  crypto::LibraryKeys keys("lib-1", crypto::GuardedKey::fromBytes(master),
                           crypto::GuardedKey::fromBytes(opLog), Bytes(32, 1), crypto::GuardedKey::random());
  sync::SodiumSyncCrypto crypto(keys);

  auto sealUnder = [](const Bytes& key, const std::string& text) {
    Bytes nonce(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES, 0x11);
    // The braces make a single byte of value 1, the version. The nonce follows at offset 1 and the
    // ciphertext at offset 25.
    Bytes blob{1};
    blob.insert(blob.end(), nonce.begin(), nonce.end());
    // The ciphertext is as long as the text plus the 16-byte authentication tag.
    Bytes cipher(text.size() + crypto_aead_xchacha20poly1305_ietf_ABYTES);
    unsigned long long written = 0;
    const std::string context = "keys/home.v1";
    crypto_aead_xchacha20poly1305_ietf_encrypt(
        cipher.data(), &written, reinterpret_cast<const unsigned char*>(text.data()), text.size(),
        reinterpret_cast<const unsigned char*>(context.data()), context.size(), nullptr, nonce.data(),
        key.data());
    blob.insert(blob.end(), cipher.begin(), cipher.begin() + static_cast<std::ptrdiff_t>(written));
    return blob;
  };
  Bytes indexKey(32);
  // The derivation context must be exactly eight characters, and the subkey id is part of the
  // derivation: another id gives an unrelated key.
  ASSERT_EQ(crypto_kdf_derive_from_key(indexKey.data(), indexKey.size(), 2, "zarn_mlx", master.data()), 0);
  // Also the exact text expected from the writer below, so key order and the omission of empty
  // fields are part of the check.
  const std::string text = R"({"v":1,"homeId":"lib-1","gen":3})";

  auto opened = openHomeMarker(crypto, sealUnder(indexKey, text));
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->toString(), "HomeMarker(lib-1, gen 3)");
  // The same marker sealed under the op-log key is not the library's marker.
  EXPECT_FALSE(openHomeMarker(crypto, sealUnder(opLog, text)));
  // What this code writes opens by hand under the index subkey.
  Bytes written = writeHomeMarker(crypto, HomeMarker{"lib-1", 3, std::nullopt, std::nullopt});
  // Checked before the sizes are subtracted below, since an unsigned length would wrap around for
  // a shorter blob.
  ASSERT_GT(written.size(), 1u + crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
  Bytes plain(written.size());
  unsigned long long length = 0;
  const std::string context = "keys/home.v1";
  // Returns 0 only when the tag fits the key, the nonce and the associated data, so a different
  // context string would fail here too.
  ASSERT_EQ(
      crypto_aead_xchacha20poly1305_ietf_decrypt(
          plain.data(), &length, nullptr, written.data() + 1 + crypto_aead_xchacha20poly1305_ietf_NPUBBYTES,
          written.size() - 1 - crypto_aead_xchacha20poly1305_ietf_NPUBBYTES,
          reinterpret_cast<const unsigned char*>(context.data()), context.size(), written.data() + 1,
          indexKey.data()),
      0);
  EXPECT_EQ(written[0], 1);
  // The buffer is larger than the text, so just the reported length is compared.
  EXPECT_EQ(std::string(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(length)), text);
}

TEST(HomeMarker, ParsesStrictlyWhereItMatters) {
  // The home id and the generation are required: an empty id, a generation given as text and a
  // missing id are each refused.
  for (const char* bad : {R"({"homeId":"","gen":1})", R"({"homeId":"a","gen":"1"})", R"({"gen":1})"}) {
    try {
      HomeMarker::fromJson(Json::parse(bad));
      FAIL() << bad;
    } catch (const storage::FormatError& error) {
      EXPECT_STREQ(error.what(), "home marker");
    }
  }
  // A target or a time of the wrong type is treated as absent, and generation 0 is a valid value.
  auto plain = HomeMarker::fromJson(Json::parse(R"({"v":1,"homeId":"a","gen":0,"target":5,"movedMs":"x"})"));
  EXPECT_FALSE(plain.target);
  EXPECT_FALSE(plain.movedMs);
  EXPECT_EQ(plain.toString(), "HomeMarker(a, gen 0)");
  // Fields without a value are left out of the JSON and not written as null.
  EXPECT_EQ(compactJson(HomeMarker{"a", 1, std::nullopt, std::nullopt}.toJson()),
            R"({"v":1,"homeId":"a","gen":1})");
}

TEST(HomeMarker, OnlyUsableTargetsAreFollowed) {
  EXPECT_TRUE(isUsableStoreRecord(davRecord()));
  EXPECT_FALSE(isUsableStoreRecord(storage::StoreRecord("s", "ftp", "n", "library", Json::object(), 0)));
  // The configuration is that of the usable record; the role "cache" is enough to refuse it.
  EXPECT_FALSE(
      isUsableStoreRecord(storage::StoreRecord("s", "webdav", "n", "cache", davRecord().config(), 0)));
  EXPECT_FALSE(isUsableStoreRecord(storage::StoreRecord("s", "s3", "n", "photos", Json{{"endpoint", 1}}, 0)));
  // Kind, role and configuration match the usable record here, so the refusal comes from the
  // arguments after them.
  EXPECT_FALSE(isUsableStoreRecord(storage::StoreRecord("s", "webdav", "n", "library", davRecord().config(),
                                                        0, false, Json::object(), 2)));
}

}  // namespace
}  // namespace ombrel
