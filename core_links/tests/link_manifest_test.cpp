#include <gtest/gtest.h>

#include "core_base/src/base64.h"
#include "core_links/src/formats/link_lock.h"
#include "core_links/src/formats/link_manifest.h"
#include "core_storage/src/common/store_errors.h"

namespace ombrel::links {
namespace {

const std::string kCopyName = "0123456789abcdef0123456789abcdef";

Json wrappedJson() {
  return Json{{"n", base64Encode(Bytes(24, 1))}, {"c", base64Encode(Bytes(48, 2))}};
}

Json itemJson() {
  return Json{{"id", "f1"}, {"k", wrappedJson()}, {"size", 10}, {"sBytes", 1}, {"lBytes", 2}};
}

Json manifestJson(Json items = Json::array({itemJson()})) {
  return Json{{"v", 1},
              {"title", "T"},
              {"createdMs", 5},
              {"originals", false},
              {"sections", Json::array({Json{{"items", Json::array({0})}}})},
              {"items", std::move(items)}};
}

std::string manifestFailureOf(const Json& map) {
  try {
    LinkManifest::parse(map);
  } catch (const storage::FormatError& error) {
    return error.what();
  } catch (const UnsupportedManifest&) {
    return "unsupported";
  }
  return "";
}

LinkItem readItem(const Json& item) {
  return LinkManifest::parse(manifestJson(Json::array({item}))).items.at(0);
}

TEST(LinkManifestTest, ParseFailsOnlyWithItsNamedErrors) {
  struct Case {
    const char* what;
    Json manifest;
    const char* error;
  };
  Json noK = itemJson();
  noK.erase("k");
  Json kText = itemJson();
  kText["k"] = "abc";
  Json shortKey = itemJson();
  shortKey["k"]["c"] = base64Encode(Bytes(47, 2));
  Json badKey = itemJson();
  badKey["k"]["n"] = "!!";
  Json noId = itemJson();
  noId.erase("id");
  Json v2 = manifestJson();
  v2["v"] = 2;
  Json v0 = manifestJson();
  v0["v"] = 0;
  Json vText = manifestJson();
  vText["v"] = "1";
  Json vFraction = manifestJson();
  vFraction["v"] = 1.0;
  Json noSections = manifestJson();
  noSections.erase("sections");
  Json itemsMap = manifestJson();
  itemsMap["items"] = Json::object();
  const Case cases[] = {
      {"valid", manifestJson(), ""},
      {"version 0", v0, ""},
      {"version 2", v2, "unsupported"},
      {"version as text", vText, "manifest version"},
      {"version with a fraction", vFraction, "manifest version"},
      {"no object", Json::array(), "manifest version"},
      {"no sections", noSections, "manifest lists"},
      {"items as a map", itemsMap, "manifest lists"},
      {"item without k", manifestJson(Json::array({noK})), "link item"},
      {"k as text", manifestJson(Json::array({kText})), "link item"},
      {"item without id", manifestJson(Json::array({noId})), "link item"},
      {"item that is a number", manifestJson(Json::array({3})), "link item"},
      {"short wrapped key", manifestJson(Json::array({shortKey})), "manifest item key"},
      {"undecodable wrapped key", manifestJson(Json::array({badKey})), "manifest item key"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(manifestFailureOf(c.manifest), c.error) << c.what;
}

TEST(LinkManifestTest, ParseTextRefusesOversizedAndDeepTextBeforeParsing) {
  EXPECT_EQ(LinkManifest::parseText(compactJson(manifestJson())).title, "T");
  std::string deep =
      R"({"v":1,"sections":[],"items":[],"x":)" + std::string(40, '[') + std::string(40, ']') + "}";
  std::string big = R"({"v":1,"sections":[],"items":[],"x":")" + std::string(kMaxManifestBytes, 'a') + "\"}";
  for (const std::string& text : {deep, big, std::string("{"), std::string()}) {
    try {
      LinkManifest::parseText(text);
      ADD_FAILURE() << text.substr(0, 60);
    } catch (const storage::FormatError& error) {
      EXPECT_STREQ(error.what(), "manifest field");
    }
  }
}

TEST(LinkManifestTest, ItemFieldsReadByTheirRules) {
  Json item = itemJson();
  item["s"] = "thumb";
  item["l"] = kCopyName;
  item["o"] = "0123456789ABCDEF0123456789ABCDEF";
  item["r"] = 6;
  item["kind"] = 4;
  item["w"] = 4000.7;
  item["h"] = "3000";
  item["mime"] = "image/jpeg";
  item["up"] = Json::array({kCopyName, "x", kCopyName});
  auto read = readItem(item);
  EXPECT_EQ(read.kind, "image");
  EXPECT_EQ(read.e, 2);
  EXPECT_FALSE(read.s);
  EXPECT_EQ(read.l, kCopyName);
  EXPECT_FALSE(read.o);
  EXPECT_EQ(read.r, 2);
  EXPECT_EQ(read.w, 4000);
  EXPECT_FALSE(read.h);
  EXPECT_EQ(read.mime, "image/jpeg");
  EXPECT_EQ(read.up, std::vector<std::string>{kCopyName});
  EXPECT_EQ(read.k.n, Bytes(24, 1));
  Json written = read.toJson();
  EXPECT_FALSE(written.contains("oBytes"));
  EXPECT_FALSE(written.contains("s"));
  EXPECT_EQ(readItem(written), read);
}

TEST(LinkManifestTest, SectionsKeepOnlyIndexesOfItems) {
  Json map = manifestJson(Json::array({itemJson(), itemJson()}));
  map["sections"] = Json::array(
      {Json{{"items", Json::array({1, 2, -1, "0", 0, 0.5})}}, 7, Json{{"title", "Sub"}, {"items", "all"}}});
  auto manifest = LinkManifest::parse(map);
  ASSERT_EQ(manifest.sections.size(), 2u);
  EXPECT_EQ(manifest.sections[0].items, (std::vector<int>{1, 0}));
  EXPECT_FALSE(manifest.sections[0].title);
  EXPECT_EQ(manifest.sections[1].title, "Sub");
  EXPECT_TRUE(manifest.sections[1].items.empty());
}

TEST(LinkManifestTest, AddBlockReadsAsNoneOnAnyFailedRule) {
  Json add = {{"pk", "cGs"},   {"prefix", "inbox/x/"}, {"fields", Json{{"key", "inbox/x/${filename}"}}},
              {"maxBytes", 9}, {"untilMs", 100},       {"waiting", 0}};
  auto read = ManifestAdd::fromJson(add);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->waiting, 0);
  EXPECT_FALSE(read->toJson().contains("waiting"));
  EXPECT_EQ(ManifestAdd::fromJson(read->toJson()), read);
  struct Case {
    const char* key;
    Json value;
  };
  const Case bad[] = {{"pk", 1},         {"prefix", nullptr}, {"fields", "x"}, {"fields", Json{{"a", 1}}},
                      {"maxBytes", 9.5}, {"untilMs", "100"}};
  for (const auto& c : bad) {
    Json changed = add;
    if (c.value.is_null())
      changed.erase(c.key);
    else
      changed[c.key] = c.value;
    EXPECT_FALSE(ManifestAdd::fromJson(changed)) << c.key;
  }
  Json map = manifestJson();
  map["add"] = Json{{"pk", 1}};
  EXPECT_FALSE(LinkManifest::parse(map).add);
}

TEST(LinkManifestTest, EditReadsCropAngleAndBrightnessClamped) {
  EXPECT_FALSE(LinkEdit::fromJson(Json{{"c", Json::array({0.5, 0, 0.51, 1})}}));
  auto crop = LinkEdit::fromJson(Json{{"c", Json::array({-0.5, 0.1, 0.9, 2})}, {"a", 90}, {"b", -0.25}});
  ASSERT_TRUE(crop);
  EXPECT_EQ((std::array{crop->l, crop->t, crop->r, crop->b}), (std::array{0.0, 0.1, 0.9, 1.0}));
  EXPECT_EQ(crop->angle, 45);
  EXPECT_EQ(crop->brightness, -0.25);
  EXPECT_EQ(LinkEdit::fromJson(crop->toJson()), crop);
  EXPECT_FALSE(LinkEdit::fromJson(Json{{"c", Json::array({0, 0, 1})}, {"a", "5"}}));

  Json item = itemJson();
  item["ed"] = Json{{"c", Json::array({0.5, 0, 0.51, 1})}};
  auto read = readItem(item);
  EXPECT_FALSE(read.ed);
  EXPECT_FALSE(read.toJson().contains("ed"));
}

TEST(LinkManifestTest, ToneClampsNumbersAndKeepsPlausibleFaceBoxes) {
  auto noBoxes = LinkTone::fromJson(Json{{"fl", 0.5}, {"ex", 3}, {"dn", -1}});
  EXPECT_EQ(noBoxes.values[0], 1.0);
  EXPECT_EQ(noBoxes.values[13], 0.0);
  EXPECT_EQ(compactJson(noBoxes.toJson()), R"({"ex":1.0})");

  Json boxes = Json::array({Json::array({0.5, 0.5, 0.5001, 0.5}), Json::array({0.6, 0, 0.5, 0.2}),
                            Json::array({0, 0, 0, 0.2}), Json::array({0, 0, 0.1}), "box"});
  for (int n = 0; n < 10; ++n)
    boxes.push_back(Json::array({0, 0, 0.1, 0.1}));
  auto faces = LinkTone::fromJson(Json{{"fl", 0.5}, {"fb", boxes}});
  ASSERT_EQ(faces.faces.size(), LinkTone::kMaxFaces);
  EXPECT_EQ(faces.faces[0], (std::array{0.5, 0.5, 0.5001, 0.5}));
  EXPECT_FALSE(faces.isNone());
  EXPECT_EQ(LinkTone::fromJson(faces.toJson()), faces);
  EXPECT_TRUE(LinkTone::fromJson("bright").isNone());
  EXPECT_TRUE(LinkTone::fromJson(Json{{"fb", boxes}}).isNone());
}

TEST(LinkManifestTest, DetailsKeepEachFactThatPassesItsRule) {
  EXPECT_FALSE(LinkDetails::fromJson(Json{{"v", 1}}));
  EXPECT_FALSE(LinkDetails::fromJson(Json{{"v", 2}, {"iso", 100}}));
  EXPECT_EQ(LinkDetails::fromJson(Json{{"v", 1}, {"tz", 1080}})->tz, 1080);
  EXPECT_FALSE(LinkDetails::fromJson(Json{{"v", 1}, {"tz", 1081}}));
  EXPECT_FALSE(LinkDetails::fromJson(Json{{"v", 1}, {"make", "   "}}));
  auto details = LinkDetails::fromJson(Json{{"v", 1},
                                            {"make", std::string(150, 'm')},
                                            {"model", " X100 "},
                                            {"f", 0.4},
                                            {"exp", 0.004},
                                            {"iso", 10000001},
                                            {"mm", 5000},
                                            {"lens", 7}});
  ASSERT_TRUE(details);
  EXPECT_EQ(details->make, std::string(100, 'm'));
  EXPECT_EQ(details->model, "X100");
  EXPECT_FALSE(details->f);
  EXPECT_EQ(details->exp, 0.004);
  EXPECT_FALSE(details->iso);
  EXPECT_EQ(details->mm, 5000);
  EXPECT_FALSE(details->lens);
  EXPECT_EQ(LinkDetails::fromJson(details->toJson()), details);
}

TEST(LinkManifestTest, WholeManifestRoundTrips) {
  Json item = itemJson();
  item["md"] = Json{{"v", 1}, {"iso", 200}};
  item["ed"] = Json{{"a", 3}, {"t", Json{{"sa", 0.2}}}};
  item["o"] = kCopyName;
  item["oBytes"] = 99;
  Json map = manifestJson(Json::array({item}));
  map["expiresMs"] = 77;
  map["details"] = true;
  map["add"] = Json{{"pk", "cGs"},   {"prefix", "inbox/x/"}, {"fields", Json::object()},
                    {"maxBytes", 9}, {"untilMs", 100},       {"waiting", 2},
                    {"auto", true}};
  auto manifest = LinkManifest::parse(map);
  EXPECT_EQ(manifest.items.at(0).oBytes, 99);
  EXPECT_EQ(manifest.add->waiting, 2);
  EXPECT_EQ(LinkManifest::parse(manifest.toJson()), manifest);
  EXPECT_EQ(LinkManifest::parseText(compactJson(manifest.toJson())), manifest);
}

TEST(LinkLockTest, LockReadsOnlyRunnableArgon2idLocks) {
  LinkLock lock;
  lock.key = crypto::Wrapped{Bytes(24, 1), Bytes(48, 2)};
  std::string text = lock.toText();
  EXPECT_TRUE(text.starts_with(R"({"v":1,"alg":"argon2id13","ops":3,"mem":67108864,"n":")")) << text;
  EXPECT_EQ(LinkLock::fromText(text), lock);
  Json json = *parseJson(text);
  struct Case {
    const char* key;
    Json value;
  };
  const Case bad[] = {{"v", 2},
                      {"alg", "scrypt"},
                      {"ops", 0},
                      {"mem", int64_t(1) << 40},
                      {"ops", "3"},
                      {"n", "??"},
                      {"c", base64Encode(Bytes(40, 2))}};
  for (const auto& c : bad) {
    Json changed = json;
    changed[c.key] = c.value;
    EXPECT_FALSE(LinkLock::fromText(compactJson(changed))) << c.key;
  }
  EXPECT_FALSE(LinkLock::fromText("[]"));
}

}  // namespace
}  // namespace ombrel::links
