/*
 * Checks that a link config sealed for its setting opens again, and that anything else stored
 * there gives no config. Most refusals are built by sealing a faulty value correctly, so that
 * decryption succeeds and the later checks on JSON, version and id have to catch it.
 */
#include <gtest/gtest.h>

#include "core_base/src/base64.h"
#include "core_links/src/formats/stored_config.h"
#include "core_sync/tests/fake_sync_crypto.h"

namespace ombrel::links {
namespace {

const std::string kStoredId = "00112233445566778899aabbccddeeff";

LinkConfig configWithId(const std::string& id) {
  LinkConfig config;
  config.id = id;
  config.key = Bytes(32, 1);
  config.nameKey = Bytes(32, 2);
  config.title = "Trip";
  config.viewer = 16;
  return config;
}

// A sealed value as another device could have written it, id and all.
std::string sealedText(const sync::SyncCrypto& crypto, const Json& json, const std::string& settingId) {
  // The context must match the one openLinkConfig uses, or the value would fail to open before its
  // content is looked at.
  return base64Encode(crypto.sealMessage(asBytes(compactJson(json)), "library_settings/link/" + settingId));
}

TEST(StoredConfigTest, SealedConfigOpensUnderItsOwnSettingOnly) {
  sync::fakes::FakeSyncCrypto crypto;
  auto config = configWithId(kStoredId);
  std::string value = sealLinkConfig(crypto, config);
  EXPECT_EQ(linkSettingKey(kStoredId), "link/" + kStoredId);
  EXPECT_EQ(openLinkConfig(crypto, kStoredId, value), config);
  // The same value under another valid id is refused.
  EXPECT_FALSE(openLinkConfig(crypto, "ffeeddccbbaa99887766554433221100", value));
  // A second fake crypto does not open what the first one sealed, as with another library's keys.
  EXPECT_FALSE(openLinkConfig(sync::fakes::FakeSyncCrypto(), kStoredId, value));
}

TEST(StoredConfigTest, ValuesThatDoNotOpenOrReadAreNoConfig) {
  sync::fakes::FakeSyncCrypto crypto;
  const std::string notJson =
      base64Encode(crypto.sealMessage(asBytes("{not json"), "library_settings/link/" + kStoredId));
  Json broken = configWithId(kStoredId).toJson();
  // A version other than the known one is refused, even though the other fields are valid.
  broken["v"] = 2;
  // The values fail one stage later each time: empty, not base64, base64 that does not open,
  // opened text that is not JSON, JSON that is no object, and an object of the wrong version.
  for (const std::string& value :
       {std::string(), std::string("@@@"), base64Encode(Bytes(60, 0)), notJson,
        sealedText(crypto, Json::array({1}), kStoredId), sealedText(crypto, broken, kStoredId)})
    EXPECT_FALSE(openLinkConfig(crypto, kStoredId, value)) << value;
}

// Ids from other devices name deleted prefixes, kv patterns and inbox folders: a config is taken only
// when its id has the link-id shape and is the one of its setting.
TEST(StoredConfigTest, ConfigWithAnIdOtherThanItsSettingsOrOfAnotherShapeIsNoConfig) {
  sync::fakes::FakeSyncCrypto crypto;
  const std::string other = "ffeeddccbbaa99887766554433221100";
  for (const std::string& id :
       {std::string("../x"), std::string("%"), std::string("00112233445566778899AABBCCDDEEFF")}) {
    Json json = configWithId(kStoredId).toJson();
    json["id"] = id;
    // Setting and id agree here, so only the shape check can refuse it.
    EXPECT_FALSE(openLinkConfig(crypto, id, sealedText(crypto, json, id))) << id;
    // The same id under a valid setting must be refused as well.
    EXPECT_FALSE(openLinkConfig(crypto, kStoredId, sealedText(crypto, json, kStoredId))) << id;
  }
  // Both ids are well shaped, so this fails only because they differ.
  EXPECT_FALSE(
      openLinkConfig(crypto, kStoredId, sealedText(crypto, configWithId(other).toJson(), kStoredId)));
}

}  // namespace
}  // namespace ombrel::links
