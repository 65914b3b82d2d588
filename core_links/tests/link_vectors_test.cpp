/*
 * Checks the link cryptography and the contribution opener against fixed inputs and results read
 * from a JSON file. The fixture loads that file for each test, and each test takes one section,
 * decodes its base64 fields and compares what the code derives or opens with the stored result. A
 * mismatch means that links or contributions made to the frozen format would no longer agree with
 * this code.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core_base/src/base64.h"
#include "core_crypto/src/crypto_failure.h"
#include "core_crypto/src/kdf_runner.h"
#include "core_links/src/contrib/contrib_opener.h"
#include "core_links/src/crypto/link_crypto.h"
#include "core_links/src/formats/link_lock.h"
#include "core_links/src/formats/link_manifest.h"

namespace ombrel::links {
namespace {

// Golden vectors: what the viewer page must open, frozen so the app cannot drift from it.
Json vectors() {
  // The path is a macro set by the build. If the file cannot be read, the text is empty, the
  // expectation fails with the path, and an empty object is returned, so a test's first at()
  // throws.
  std::ifstream file(OMBREL_LINK_VECTORS);
  std::stringstream text;
  text << file.rdbuf();
  auto json = parseJson(text.str());
  EXPECT_TRUE(json) << OMBREL_LINK_VECTORS;
  return json.value_or(Json::object());
}

Bytes b64(const Json& value) {
  // value() throws on text that is not base64, which ends the test instead of comparing empty
  // bytes.
  return base64Decode(value.get<std::string>()).value();
}

LinkSlot slotNamed(const std::string& name) {
  // Any other name is taken as the original, so a mistyped slot shows up as a wrong object name.
  if (name == "thumb_s") return LinkSlot::thumbS;
  if (name == "thumb_l") return LinkSlot::thumbL;
  return LinkSlot::original;
}

class LinkVectorsTest : public ::testing::Test {
 protected:
  // Declared before crypto_, which is built from it.
  crypto::SodiumKdfRunner kdf_;
  LinkCrypto crypto_{kdf_};
  Json vectors_ = vectors();
};

TEST_F(LinkVectorsTest, SlotNamesMatch) {
  const Json& slots = vectors_.at("slotNames");
  Bytes nameKey = b64(slots.at("nameKey"));
  std::vector<std::pair<std::string, LinkSlot>> pairs;
  std::vector<std::string> expected;
  for (const auto& c : slots.at("cases")) {
    pairs.emplace_back(c.at("fileId"), slotNamed(c.at("slot")));
    expected.push_back(c.at("name"));
    EXPECT_EQ(crypto_.slotName(nameKey, pairs.back().first, pairs.back().second), expected.back());
  }
  // The batch call must give the same names as the single calls, in the order of the pairs.
  EXPECT_EQ(crypto_.slotNames(nameKey, pairs), expected);
}

// One real Argon2id derivation at the link's cost, and the lock that key opens.
TEST_F(LinkVectorsTest, PasswordKeyAndLockMatch) {
  const Json& pw = vectors_.at("passwordKey");
  // The algorithm and cost are compared first, because a change in either gives a different key
  // and this shows the cause.
  EXPECT_EQ(pw.at("alg"), linkPasswordParams().alg);
  EXPECT_EQ(pw.at("ops"), linkPasswordParams().opsLimit);
  EXPECT_EQ(pw.at("mem"), linkPasswordParams().memLimit);
  auto key = crypto_.passwordKey(pw.at("password").get<std::string>(), b64(pw.at("salt")));
  EXPECT_EQ(key.extractBytes(), b64(pw.at("key")));

  const Json& lock = vectors_.at("lock");
  std::string object = lock.at("object");
  ASSERT_TRUE(LinkLock::fromText(object));
  // The lock's own text goes in with the password and salt, and the link key comes out.
  auto linkKey =
      crypto_.unlockKey(asBytes(object), lock.at("password").get<std::string>(), b64(lock.at("salt")));
  EXPECT_EQ(linkKey.extractBytes(), b64(lock.at("linkKey")));
}

TEST_F(LinkVectorsTest, SealedManifestOpensToItsJsonAndItsItemKey) {
  const Json& m = vectors_.at("manifest");
  Bytes linkKey = b64(m.at("linkKey"));
  std::string text = crypto_.openManifest(b64(m.at("sealed")), linkKey, m.at("linkId").get<std::string>());
  EXPECT_EQ(text, m.at("json"));
  auto manifest = LinkManifest::parseText(text);
  ASSERT_EQ(manifest.items.size(), 1u);
  // Writing the parsed manifest must give the same text again, so no field is lost or reordered.
  EXPECT_EQ(manifest.toText(), text);
  // The item carries its file key wrapped under the link key. Unwrapping it shows that the
  // manifest leads to a usable file key.
  auto fileKey = LinkCrypto::withKey(linkKey, [&](const crypto::GuardedKey& key) {
    return crypto::unwrapKey(manifest.items[0].k, key).extractBytes();
  });
  EXPECT_EQ(fileKey, b64(m.at("fileKey")));
  // The link's id is bound into the seal: the right key with another link's id must fail.
  EXPECT_THROW(crypto_.openManifest(b64(m.at("sealed")), linkKey, "ffeeddccbbaa99887766554433221100"),
               crypto::CryptoFailure);
}

TEST_F(LinkVectorsTest, ContributionOpensToItsFileAndMeta) {
  const Json& c = vectors_.at("contribution");
  Bytes object = b64(c.at("object"));
  Bytes content;
  // Plain content arrives through the callback and is collected piece by piece. The metadata comes
  // from finish, after the object has been pushed.
  ContribOpener opener(1 << 20, b64(c.at("publicKey")), b64(c.at("secretKey")),
                       [&](ByteView plain) { content.insert(content.end(), plain.begin(), plain.end()); });
  opener.push(object);
  ContribMeta meta = opener.finish();
  EXPECT_EQ(toString(content), c.at("content"));
  const Json& expected = c.at("meta");
  EXPECT_EQ(meta.name, expected.at("name"));
  EXPECT_EQ(meta.size, expected.at("size"));
  EXPECT_EQ(meta.from, expected.at("from"));
  EXPECT_EQ(meta.lastModified, expected.at("lastModified").get<int64_t>());
  EXPECT_EQ(meta.id, expected.at("id").get<std::string>());
}

}  // namespace
}  // namespace ombrel::links
