/*
 * Checks how a link's config is read from JSON, written back and turned into the address a visitor
 * opens. Required fields are strict: LinkConfig::fromJson throws a FormatError naming the first
 * bad one. Optional fields are lenient and fall back to off, none or a default. The tests start
 * from one minimal valid map and change it a little each time, so a result can be traced to a
 * single field. Writing must lose nothing that was read, including keys the reader does not know.
 */
#include <gtest/gtest.h>

#include "core_base/src/base64.h"
#include "core_links/src/formats/b64u.h"
#include "core_links/src/formats/link_address.h"
#include "core_links/src/formats/link_config.h"
#include "core_storage/src/common/store_errors.h"

namespace ombrel::links {
namespace {

const std::string kConfigId = "00112233445566778899aabbccddeeff";

// Holds the same nine keys, in the same order, that a rewrite of this config is expected to
// produce. The rewrite test relies on this, so an optional key added here would break it.
Json minimalConfig() {
  return Json{{"v", 1},
              {"id", kConfigId},
              {"key", base64Encode(Bytes(32, 1))},
              {"nameKey", base64Encode(Bytes(32, 2))},
              {"title", "Summer"},
              {"kind", "album"},
              {"createdMs", 1700000000000},
              {"originals", true},
              {"viewer", 16}};
}

// The box keys use the URL alphabet without padding, unlike key and nameKey of the config itself,
// which use ordinary base64.
Json addBlock() {
  return Json{{"on", true},
              {"pk", base64UrlNoPad(Bytes(32, 3))},
              {"sk", base64UrlNoPad(Bytes(32, 4))},
              {"maxBytes", 5000}};
}

// An empty text means that the map was read without complaint. Exceptions of any other type are
// not caught and fail the test that calls this.
std::string failureOf(const Json& map) {
  try {
    LinkConfig::fromJson(map);
  } catch (const storage::FormatError& error) {
    return error.what();
  }
  return "";
}

TEST(LinkConfigTest, ReaderNamesTheFirstFieldThatFails) {
  struct Case {
    const char* key;
    Json value;  // null removes the key
    const char* error;
  };
  // The version has to be a whole number, so "1" and 1.5 fail as 2 does. The id must be lower-case
  // hex, which also keeps "../x" out of object keys built from it. Keys of 31 bytes and a salt of
  // 15 decode well but fail on their length.
  const Case cases[] = {
      {"v", 2, "link config version"},
      {"v", "1", "link config version"},
      {"v", 1.5, "link config version"},
      {"v", nullptr, "link config version"},
      {"id", 5, "link config id"},
      {"id", "../x", "link config id"},
      {"id", "%", "link config id"},
      {"id", "00112233445566778899AABBCCDDEEFF", "link config id"},
      {"key", nullptr, "link config key"},
      {"key", "not base64!", "link config key"},
      {"key", base64Encode(Bytes(31, 1)), "link config key"},
      {"nameKey", 7, "link config nameKey"},
      {"title", Json::array(), "link config title"},
      {"kind", 1, "link config kind"},
      {"kind", "folder", "link config kind"},
      {"createdMs", "1700000000000", "link config createdMs"},
      {"viewer", nullptr, "link config viewer"},
      {"salt", base64Encode(Bytes(15, 9)), "link config salt"},
  };
  for (const auto& c : cases) {
    Json map = minimalConfig();
    if (c.value.is_null())
      map.erase(c.key);
    else
      map[c.key] = c.value;
    EXPECT_EQ(failureOf(map), c.error) << c.key << " = " << c.value.dump();
  }
  // Two bad fields: only the first in the table's order is named.
  Json twoBad = minimalConfig();
  // The title is spoiled first and the key second, yet the key is named: the reader's own order
  // decides, not the order of the map or of the changes.
  twoBad["title"] = 3;
  twoBad["key"] = 3;
  EXPECT_EQ(failureOf(twoBad), "link config key");
  // A value that is no object has no version, so it fails at the first field the reader looks at.
  EXPECT_EQ(failureOf(Json::array()), "link config version");
}

TEST(LinkConfigTest, OptionalFieldsReadByTheirRules) {
  Json map = minimalConfig();
  map["v"] = 0;
  // A flag is on only for a real true: the text "yes" and the number 1 both read as off. In the
  // list of file ids, entries that are not text are dropped and the others keep their order.
  map["originals"] = "yes";
  map["fileIds"] = Json::array({"a", 3, "b"});
  map["subAlbums"] = 1;
  map["details"] = true;
  map["expiresMs"] = "soon";
  // Fractions are cut off, not rounded: 15.7 becomes 15 and the creation time loses its .9. The
  // version is the exception, where a fraction is an error.
  map["createdMs"] = 1700000000000.9;
  map["viewer"] = 15.7;
  auto config = LinkConfig::fromJson(map);
  EXPECT_EQ(config.id, kConfigId);
  EXPECT_EQ(config.key, Bytes(32, 1));
  EXPECT_EQ(config.kind, LinkKind::album);
  EXPECT_FALSE(config.originals);
  EXPECT_FALSE(config.subAlbums);
  EXPECT_TRUE(config.details);
  EXPECT_FALSE(config.place);
  EXPECT_EQ(config.fileIds, (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(config.expiresMs);
  EXPECT_EQ(config.createdMs, 1700000000000);
  EXPECT_EQ(config.viewer, 15);
  EXPECT_FALSE(config.salt);
  EXPECT_FALSE(config.add);
}

TEST(LinkConfigTest, AddBlockReadsAsNoneWhenItsKeysAreBadAndDefaultsItsLimit) {
  Json map = minimalConfig();
  map["add"] = addBlock();
  auto read = LinkConfig::fromJson(map);
  ASSERT_TRUE(read.add);
  EXPECT_TRUE(read.add->on);
  EXPECT_EQ(read.add->sk, Bytes(32, 4));
  EXPECT_EQ(read.add->maxBytes, 5000);
  EXPECT_FALSE(read.add->autoAdd);

  struct Case {
    const char* key;
    Json value;
    bool kept;
    int64_t maxBytes;
  };
  // A bad or absent key drops the whole block, since uploads cannot be sealed or opened without
  // the pair. A bad limit keeps the block and takes the default; 12.5 is not cut to 12 here.
  // Padding after a URL-alphabet key is tolerated.
  const Case cases[] = {
      {"sk", base64UrlNoPad(Bytes(31, 4)), false, 0},
      {"pk", nullptr, false, 0},
      {"pk", 12, false, 0},
      {"sk", "*notbase64*", false, 0},
      {"pk", base64UrlNoPad(Bytes(32, 3)) + "=", true, 5000},
      {"maxBytes", 0, true, kDefaultAddMaxBytes},
      {"maxBytes", 12.5, true, kDefaultAddMaxBytes},
      {"maxBytes", "9", true, kDefaultAddMaxBytes},
  };
  for (const auto& c : cases) {
    Json add = addBlock();
    if (c.value.is_null())
      add.erase(c.key);
    else
      add[c.key] = c.value;
    auto parsed = LinkAdd::fromJson(add);
    EXPECT_EQ(parsed.has_value(), c.kept) << c.key << " = " << c.value.dump();
    if (parsed) EXPECT_EQ(parsed->maxBytes, c.maxBytes) << c.key;
  }
  EXPECT_FALSE(LinkAdd::fromJson(Json::array()));
  Json badAdd = minimalConfig();
  // An add value of the wrong type reads as no block and does not make the config fail.
  badAdd["add"] = "on";
  EXPECT_FALSE(LinkConfig::fromJson(badAdd).add);
}

TEST(LinkConfigTest, RewriteKeepsUnknownKeysAndWritesOnlySetFields) {
  Json map = minimalConfig();
  map["foo"] = Json{{"nested", Json::array({1, 2})}};
  map["salt"] = base64Encode(Bytes(16, 5));
  map["add"] = addBlock();
  map["add"]["auto"] = true;
  map["collectionId"] = "c1";
  map["place"] = true;
  auto config = LinkConfig::fromJson(map);
  // Only the unknown key lands in extra. If a known key such as salt or add showed up there too,
  // it would be kept in two places and could be written back stale.
  EXPECT_EQ(config.extra, (Json{{"foo", Json{{"nested", Json::array({1, 2})}}}}));
  Json written = config.toJson();
  EXPECT_EQ(written["foo"], map["foo"]);
  // Reading what was written must give an equal config, which covers the salt, the add block with
  // its automatic flag and the extra keys at once.
  EXPECT_EQ(LinkConfig::fromJson(written), config);
  EXPECT_EQ(written["add"]["pk"], base64UrlNoPad(Bytes(32, 3)));

  auto minimal = LinkConfig::fromJson(minimalConfig()).toJson();
  for (const char* absent :
       {"collectionId", "subAlbums", "fileIds", "expiresMs", "salt", "add", "details", "place"})
    EXPECT_FALSE(minimal.contains(absent)) << absent;
  // The JSON object keeps keys in the order they were inserted, so iterating it shows the order in
  // which toJson writes them. That order is not alphabetical and is fixed here.
  std::vector<std::string> order;
  for (auto it = minimal.begin(); it != minimal.end(); ++it)
    order.push_back(it.key());
  EXPECT_EQ(order, (std::vector<std::string>{"v", "id", "key", "nameKey", "title", "kind", "createdMs",
                                             "originals", "viewer"}));
  EXPECT_EQ(minimal["originals"], true);
}

TEST(LinkConfigTest, FreshAddBlockHasAMatchingBoxKeyPair) {
  auto add = LinkAdd::create();
  EXPECT_TRUE(add.on);
  EXPECT_EQ(add.pk.size(), 32u);
  EXPECT_EQ(add.sk.size(), 32u);
  EXPECT_NE(add.pk, add.sk);
  EXPECT_EQ(add.maxBytes, kDefaultAddMaxBytes);
  EXPECT_FALSE(add.autoAdd);
  EXPECT_EQ(LinkAdd::fromJson(add.toJson()), add);
}

TEST(LinkAddressTest, AddressHoldsTheKeyOrForAPasswordLinkOnlyTheSalt) {
  auto config = LinkConfig::fromJson(minimalConfig());
  LinkAccess access{LinkAccessMode::acl, "https://b.example/bucket", 0, {}, {}, 0};
  std::string key = base64UrlNoPad(Bytes(32, 1));
  // 32 bytes are 256 bits, and at 6 bits a character that takes 43 characters once the padding is
  // left off.
  EXPECT_EQ(key.size(), 43u);
  EXPECT_EQ(linkAddress(config, access),
            "https://b.example/bucket/links/viewer.html#" + kConfigId + "." + key);
  // An address names the page by the viewer's version: 5 gives viewer-5.html, while 16 gave the
  // plain viewer.html above.
  config.viewer = 5;
  // Bytes of 0xfb encode to "-_v7" repeated, so the salt exercises the two characters in which the
  // URL alphabet differs from ordinary base64, "-" and "_". Its 16 bytes make 22 characters.
  config.salt = Bytes(16, 0xfb);
  std::string address = linkAddress(config, access);
  EXPECT_EQ(address, "https://b.example/bucket/links/viewer-5.html#" + kConfigId + ".p." +
                         base64UrlNoPad(Bytes(16, 0xfb)));
  // Whoever holds the address of a password link must not get the key from it, so the key may not
  // appear anywhere in the text.
  EXPECT_EQ(address.find(key), std::string::npos);
  EXPECT_EQ(base64UrlNoPad(Bytes(16, 0xfb)).size(), 22u);
}

}  // namespace
}  // namespace ombrel::links
