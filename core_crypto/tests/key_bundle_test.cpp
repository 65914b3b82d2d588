/*
 * Tests reading and writing of the JSON key bundle. The helpers build a valid bundle with random
 * key material; the tests change single fields, parse the text again and compare the result, the
 * bytes written back or the exact failure message. The three low-memory fields form an optional
 * set that must be present as a whole or absent as a whole.
 */
#include <gtest/gtest.h>

#include "core_base/src/base64.h"
#include "core_crypto/src/key_bundle.h"
#include "core_crypto/src/sodium.h"
#include "core_crypto/tests/test_support.h"

namespace ombrel::crypto {
namespace {

// The default sizes are the ones the parser accepts. Other values still give valid base64, so a
// failure is then about length and not about encoding.
Json wrapJson(size_t n = 24, size_t c = 48) {
  return Json{{"n", base64Encode(randomBytes(n))}, {"c", base64Encode(randomBytes(c))}};
}

Json kdfJson(int64_t ops = 3, int64_t mem = 268435456) {
  return Json{{"alg", "argon2id13"}, {"opsLimit", ops}, {"memLimit", mem}};
}

// RoundTripKeepsBytes compares the dump of this object with the writer's output byte for byte, so
// a field added here must also be one the writer emits.
Json bundleJson(bool low = true) {
  Json j = Json::object();
  j["v"] = 1;
  j["libraryId"] = "3f2504e0-4f89-41d3-9a0c-0305e82c3301";
  j["createdAtMs"] = 1700000000123;
  j["kdf"] = kdfJson();
  j["kdfSalt"] = base64Encode(randomBytes(16));
  j["masterKeyByKek"] = wrapJson();
  j["masterKeyByRecoveryKey"] = wrapJson();
  j["recoveryKeyByMasterKey"] = wrapJson();
  j["identityPublicKey"] = base64Encode(randomBytes(32));
  j["identityPrivateKeyByMasterKey"] = wrapJson();
  if (low) {
    j["kdfLow"] = kdfJson(4, 67108864);
    j["kdfSaltLow"] = base64Encode(randomBytes(16));
    j["masterKeyByKekLow"] = wrapJson();
  }
  // Must not be zero: the writer leaves out a zero generation, and the round trip would then lose
  // this field.
  j["generation"] = 2;
  return j;
}

KeyBundleV1 parseJsonText(const Json& j) {
  return KeyBundleV1::parse(toBytes(j.dump()));
}

TEST(KeyBundle, RoundTripKeepsBytes) {
  for (bool low : {true, false}) {
    Json j = bundleJson(low);
    KeyBundleV1 bundle = parseJsonText(j);
    EXPECT_EQ(bundle.hasLowMemoryWrap(), low);
    EXPECT_EQ(bundle.generation(), 2);
    EXPECT_EQ(bundle.createdAtMs(), 1700000000123);
    Bytes bytes = bundle.toBytes();
    EXPECT_EQ(toString(bytes), j.dump());  // writer order and compact form
    KeyBundleV1 again = KeyBundleV1::parse(bytes);
    EXPECT_EQ(again, bundle);
    EXPECT_EQ(again.toBytes(), bytes);
  }
}

TEST(KeyBundle, ReaderAcceptsAnyOrderAndIgnoresUnknownKeys) {
  Json j = bundleJson();
  Json reordered = Json::object();
  reordered["extra"] = "dropped";
  std::vector<std::string> keys;
  for (auto& [k, v] : j.items())
    keys.push_back(k);
  // Inserting the keys in reverse, behind an unknown one, must not affect the output, which is
  // compared with the dump of the original object.
  for (auto it = keys.rbegin(); it != keys.rend(); ++it)
    reordered[*it] = j[*it];
  KeyBundleV1 bundle = parseJsonText(reordered);
  EXPECT_EQ(toString(bundle.toBytes()), j.dump());
}

TEST(KeyBundle, Generation) {
  Json j = bundleJson();
  // Zero, a missing field and null all read as generation 0, and the writer then omits the field.
  // Bundles that never had a generation therefore keep their form.
  j["generation"] = 0;
  KeyBundleV1 zero = parseJsonText(j);
  EXPECT_EQ(zero.generation(), 0);
  EXPECT_FALSE(zero.toJson().contains("generation"));
  j.erase("generation");
  EXPECT_EQ(parseJsonText(j).generation(), 0);
  j["generation"] = nullptr;
  EXPECT_EQ(parseJsonText(j).generation(), 0);
  // A negative number, a fraction and a numeric string are refused with the same message; none is
  // rounded or converted.
  for (Json bad : {Json(-1), Json(1.5), Json("3")}) {
    j["generation"] = bad;
    EXPECT_CRYPTO_FAILURE(parseJsonText(j), "field \"generation\" is not a valid generation");
  }
}

TEST(KeyBundle, ReaderFailures) {
  struct Case {
    const char* what;
    std::function<void(Json&)> change;
    std::string message;
  };
  // Returns a change that sets one field. The key is kept as a bare pointer, so it must be a
  // string literal or otherwise outlive the case table.
  auto set = [](const char* key, Json value) { return [key, value](Json& j) { j[key] = value; }; };
  // Starts with the closing quote of the field name, so the cases join it to an unclosed prefix
  // such as field "v.
  const std::string wrongType = "\" is missing or has the wrong type";
  // Apart from the cases that combine changes, an entry breaks one thing in a valid bundle. Note
  // that a null kdfLow counts as present with the wrong type, whereas a null generation reads as
  // missing.
  const Case cases[] = {
      {"v 2", set("v", 2), "unsupported key bundle version 2"},
      {"v text", set("v", "1"), "field \"v" + wrongType},
      {"v 2, low set incomplete",
       [](Json& j) {
         // Two things are wrong at once; the expected message shows that the version is judged
         // before the low-memory set.
         j["v"] = 2;
         j.erase("masterKeyByKekLow");
       },
       "unsupported key bundle version 2"},
      {"low set incomplete", [](Json& j) { j.erase("masterKeyByKekLow"); },
       "low-memory wrap of the key bundle is incomplete"},
      {"only kdfSaltLow",
       [](Json& j) {
         // Leaves the salt as the only low-memory field, so any one of the three is enough to
         // require the others.
         j.erase("kdfLow");
         j.erase("masterKeyByKekLow");
       },
       "low-memory wrap of the key bundle is incomplete"},
      {"kdfLow null", set("kdfLow", nullptr), "field \"kdfLow" + wrongType},
      {"id 65", set("libraryId", std::string(65, 'a')), "field \"libraryId\" is not a library id"},
      {"id empty", set("libraryId", ""), "field \"libraryId\" is not a library id"},
      {"id underscore", set("libraryId", "a_b"), "field \"libraryId\" is not a library id"},
      {"id space", set("libraryId", "a b"), "field \"libraryId\" is not a library id"},
      {"id line break", set("libraryId", "abc\n"), "field \"libraryId\" is not a library id"},
      {"id number", set("libraryId", 5), "field \"libraryId" + wrongType},
      {"createdAtMs fraction", set("createdAtMs", 1.5), "field \"createdAtMs" + wrongType},
      {"kdf ops 0", set("kdf", kdfJson(0)), "key derivation parameters out of range"},
      {"kdf text", set("kdf", "argon"), "field \"kdf" + wrongType},
      {"salt 15", set("kdfSalt", base64Encode(randomBytes(15))), "field \"kdfSalt\" has the wrong length"},
      {"salt not base64", set("kdfSalt", "***"), "field \"kdfSalt\" is not valid base64"},
      {"c 47", set("masterKeyByKek", wrapJson(24, 47)), "field \"masterKeyByKek\" has the wrong length"},
      {"n 23", set("recoveryKeyByMasterKey", wrapJson(23, 48)),
       "field \"recoveryKeyByMasterKey\" has the wrong length"},
      {"n missing", set("masterKeyByRecoveryKey", Json{{"c", base64Encode(randomBytes(48))}}),
       "field \"n" + wrongType},
      {"public 33", set("identityPublicKey", base64Encode(randomBytes(33))),
       "field \"identityPublicKey\" has the wrong length"},
      {"identity wrap", set("identityPrivateKeyByMasterKey", wrapJson(24, 64)),
       "field \"identityPrivateKeyByMasterKey\" has the wrong length"},
      {"salt low 17", set("kdfSaltLow", base64Encode(randomBytes(17))),
       "field \"kdfSaltLow\" has the wrong length"},
      {"wrap low", set("masterKeyByKekLow", wrapJson(24, 32)),
       "field \"masterKeyByKekLow\" has the wrong length"},
  };
  for (const Case& c : cases) {
    // Built anew for every case, so changes do not add up.
    Json j = bundleJson();
    c.change(j);
    SCOPED_TRACE(c.what);
    EXPECT_CRYPTO_FAILURE(parseJsonText(j), c.message);
  }
  // An id of 64 letters and digits is accepted.
  Json j = bundleJson();
  // 60 + 4 = 64 characters, the longest id allowed. The tail is literal text, not a range, and
  // covers a capital letter, digits and a hyphen.
  j["libraryId"] = std::string(60, 'a') + "Z0-9";
  EXPECT_EQ(parseJsonText(j).libraryId().size(), 64u);
}

TEST(KeyBundle, NotJsonOrNotAnObject) {
  // The first two bytes are not valid UTF-8, which is reported as invalid JSON. The later inputs
  // [1] and "text" do parse, and fail only because they are not objects.
  EXPECT_CRYPTO_FAILURE(KeyBundleV1::parse(Bytes{0xff, 0xfe, '{', '}'}), "key bundle is not valid JSON");
  EXPECT_CRYPTO_FAILURE(KeyBundleV1::parse(toBytes("{\"v\":1,")), "key bundle is not valid JSON");
  EXPECT_CRYPTO_FAILURE(KeyBundleV1::parse(toBytes("")), "key bundle is not valid JSON");
  EXPECT_CRYPTO_FAILURE(KeyBundleV1::parse(toBytes("[1]")), "key bundle is not a JSON object");
  EXPECT_CRYPTO_FAILURE(KeyBundleV1::parse(toBytes("\"text\"")), "key bundle is not a JSON object");
}

TEST(KeyBundle, SameIdentityAndCopyWith) {
  Json j = bundleJson();
  KeyBundleV1 bundle = parseJsonText(j);
  Json other = j;
  other["identityPublicKey"] = base64Encode(randomBytes(32));
  EXPECT_FALSE(bundle.sameIdentity(parseJsonText(other)));
  Json later = j;
  // A different generation does not make a different identity, while a different identity public
  // key does.
  later["generation"] = 9;
  EXPECT_TRUE(bundle.sameIdentity(parseJsonText(later)));

  Wrapped newWrap{randomBytes(24), randomBytes(48)};
  // The arguments alternate between a main value and its low-memory counterpart. The source bundle
  // has a low-memory set and the copy has none, so nullopt removes a value and does not mean keep
  // the old one. Callers who want to keep the set must pass it again.
  KeyBundleV1 copy = bundle.copyWith(7, lowMemoryKdfParams(), std::nullopt, randomBytes(16), std::nullopt,
                                     newWrap, std::nullopt);
  EXPECT_EQ(copy.generation(), 7);
  EXPECT_EQ(copy.kdf(), lowMemoryKdfParams());
  EXPECT_EQ(copy.masterKeyByKek(), newWrap);
  EXPECT_FALSE(copy.hasLowMemoryWrap());
  EXPECT_FALSE(copy.toJson().contains("kdfLow"));
  // Everything that copyWith takes no argument for must carry over, in particular the recovery
  // wraps and the identity keys.
  EXPECT_EQ(copy.libraryId(), bundle.libraryId());
  EXPECT_EQ(copy.createdAtMs(), bundle.createdAtMs());
  EXPECT_EQ(copy.masterKeyByRecoveryKey(), bundle.masterKeyByRecoveryKey());
  EXPECT_EQ(copy.recoveryKeyByMasterKey(), bundle.recoveryKeyByMasterKey());
  EXPECT_EQ(copy.identityPublicKey(), bundle.identityPublicKey());
  EXPECT_EQ(copy.identityPrivateKeyByMasterKey(), bundle.identityPrivateKeyByMasterKey());
  EXPECT_EQ(KeyBundleV1::parse(copy.toBytes()), copy);
}

}  // namespace
}  // namespace ombrel::crypto
