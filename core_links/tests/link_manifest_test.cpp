/*
 * Checks how link manifests and locks are read and written. wrappedJson, itemJson and manifestJson
 * nest into a small manifest that parses, and the tests alter copies of it to see what is kept,
 * dropped or refused. A bad version, list, item or item key makes the parser throw, while a bad
 * optional member reads as absent. Other tests start from a LinkManifest in memory and compare
 * toText with the compact form of toJson, and parseText with parse, so the text and tree paths
 * have to change together.
 */
#include <gtest/gtest.h>

#include "core_base/src/base64.h"
#include "core_links/src/formats/link_lock.h"
#include "core_links/src/formats/link_manifest.h"
#include "core_storage/src/common/store_errors.h"

namespace ombrel::links {
namespace {

const std::string kCopyName = "0123456789abcdef0123456789abcdef";

// The lengths matter: 24 bytes for n and 48 for c pass the parser, and a test below shows that 47
// bytes for c do not.
Json wrappedJson() {
  return Json{{"n", base64Encode(Bytes(24, 1))}, {"c", base64Encode(Bytes(48, 2))}};
}

Json itemJson() {
  return Json{{"id", "f1"}, {"k", wrappedJson()}, {"size", 10}, {"sBytes", 1}, {"lBytes", 2}};
}

// The one section points at index 0, the default item. Callers that pass other items keep this
// section unless they replace it.
Json manifestJson(Json items = Json::array({itemJson()})) {
  return Json{{"v", 1},
              {"title", "T"},
              {"createdMs", 5},
              {"originals", false},
              {"sections", Json::array({Json{{"items", Json::array({0})}}})},
              {"items", std::move(items)}};
}

// Turns the outcome of a parse into a text, so one table can hold successes and both kinds of
// failure. An empty text means that it parsed; an exception of another type passes through and
// fails the test.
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
  // A k of the wrong type is an error of the item, while a k with the right members but unusable
  // bytes is an error of the item key. The cases below keep the two messages apart.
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
  // 1.0 is stored as a floating-point JSON number, so it is refused although it equals 1.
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
  // The brackets add 40 levels inside a member the reader does not know, so the depth limit has to
  // hold for ignored content too.
  std::string deep =
      R"({"v":1,"sections":[],"items":[],"x":)" + std::string(40, '[') + std::string(40, ']') + "}";
  // The filler alone is kMaxManifestBytes long, so the whole text is over the limit whatever
  // surrounds it.
  std::string big = R"({"v":1,"sections":[],"items":[],"x":")" + std::string(kMaxManifestBytes, 'a') + "\"}";
  for (const std::string& text : {deep, big, std::string("{"), std::string()}) {
    try {
      LinkManifest::parseText(text);
      // Without this a text that parses would pass unnoticed, since the other check sits in the
      // catch block.
      ADD_FAILURE() << text.substr(0, 60);
    } catch (const storage::FormatError& error) {
      EXPECT_STREQ(error.what(), "manifest field");
    }
  }
}

TEST(LinkManifestTest, ItemFieldsReadByTheirRules) {
  // Optional members with bad values must not cost the item. A name that is no link id, or one in
  // upper case, is dropped, a numeric kind falls back to "image", and a height given as text is
  // left out.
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
  // The item has no e, and its absence reads as 2.
  EXPECT_EQ(read.e, 2);
  EXPECT_FALSE(read.s);
  EXPECT_EQ(read.l, kCopyName);
  EXPECT_FALSE(read.o);
  // 6 reads as 2, the remainder after division by 4; clamping to the top value would have given 3.
  EXPECT_EQ(read.r, 2);
  // The fraction is cut off, not rounded: 4000.7 would round to 4001.
  EXPECT_EQ(read.w, 4000);
  EXPECT_FALSE(read.h);
  EXPECT_EQ(read.mime, "image/jpeg");
  EXPECT_EQ(read.up, std::vector<std::string>{kCopyName});
  EXPECT_EQ(read.k.n, Bytes(24, 1));
  // Members that were absent or refused are not written, so reading the written item gives an
  // equal one.
  Json written = read.toJson();
  EXPECT_FALSE(written.contains("oBytes"));
  EXPECT_FALSE(written.contains("s"));
  EXPECT_EQ(readItem(written), read);
}

TEST(LinkManifestTest, SectionsKeepOnlyIndexesOfItems) {
  Json map = manifestJson(Json::array({itemJson(), itemJson()}));
  // Two items allow the indexes 0 and 1. From the first list 2, -1, the text and the fraction go,
  // and 1, 0 stay in their given order. The bare 7 is no section and vanishes, while "Sub"
  // survives with an empty list.
  map["sections"] = Json::array(
      {Json{{"items", Json::array({1, 2, -1, "0", 0, 0.5})}}, 7, Json{{"title", "Sub"}, {"items", "all"}}});
  auto manifest = LinkManifest::parse(map);
  ASSERT_EQ(manifest.sections.size(), 2u);
  EXPECT_EQ(manifest.sections[0].items, (std::vector<int>{1, 0}));
  EXPECT_FALSE(manifest.sections[0].title);
  EXPECT_EQ(manifest.sections[1].title, "Sub");
  EXPECT_TRUE(manifest.sections[1].items.empty());
}

// The block is taken whole or not at all, unlike item members, which are dropped one by one.
TEST(LinkManifestTest, AddBlockReadsAsNoneOnAnyFailedRule) {
  Json add = {{"pk", "cGs"},   {"prefix", "inbox/x/"}, {"fields", Json{{"key", "inbox/x/${filename}"}}},
              {"maxBytes", 9}, {"untilMs", 100},       {"waiting", 0}};
  auto read = ManifestAdd::fromJson(add);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->waiting, 0);
  // Zero waiting is left out when writing and comes back as zero when read, so the round trip
  // still holds.
  EXPECT_FALSE(read->toJson().contains("waiting"));
  EXPECT_EQ(ManifestAdd::fromJson(read->toJson()), read);
  struct Case {
    const char* key;
    Json value;
  };
  // A null value marks a member to be removed, not one set to null. Each case changes a fresh
  // copy, so one broken rule is tested at a time.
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
  // A bad add block leaves the manifest without one but does not make the parse fail.
  Json map = manifestJson();
  map["add"] = Json{{"pk", 1}};
  EXPECT_FALSE(LinkManifest::parse(map).add);
}

TEST(LinkManifestTest, EditReadsCropAngleAndBrightnessClamped) {
  // A crop from 0.5 to 0.51 is too narrow to keep, and with nothing else set there is no edit
  // left.
  EXPECT_FALSE(LinkEdit::fromJson(Json{{"c", Json::array({0.5, 0, 0.51, 1})}}));
  // The crop edges are clamped to 0 and 1, and the angle of 90 to 45.
  auto crop = LinkEdit::fromJson(Json{{"c", Json::array({-0.5, 0.1, 0.9, 2})}, {"a", 90}, {"b", -0.25}});
  ASSERT_TRUE(crop);
  EXPECT_EQ((std::array{crop->l, crop->t, crop->r, crop->b}), (std::array{0.0, 0.1, 0.9, 1.0}));
  EXPECT_EQ(crop->angle, 45);
  EXPECT_EQ(crop->brightness, -0.25);
  EXPECT_EQ(LinkEdit::fromJson(crop->toJson()), crop);
  // Three crop numbers and an angle given as text are both ignored, which again leaves no edit.
  EXPECT_FALSE(LinkEdit::fromJson(Json{{"c", Json::array({0, 0, 1})}, {"a", "5"}}));

  Json item = itemJson();
  // An edit that reads as none does not harm the item, and it is not written back.
  item["ed"] = Json{{"c", Json::array({0.5, 0, 0.51, 1})}};
  auto read = readItem(item);
  EXPECT_FALSE(read.ed);
  EXPECT_FALSE(read.toJson().contains("ed"));
}

TEST(LinkManifestTest, ToneClampsNumbersAndKeepsPlausibleFaceBoxes) {
  // ex is clamped from 3 to 1 and dn from -1 to 0. Zero values are not written, and fl is not
  // written either because no face boxes come with it, so ex stands alone.
  auto noBoxes = LinkTone::fromJson(Json{{"fl", 0.5}, {"ex", 3}, {"dn", -1}});
  EXPECT_EQ(noBoxes.values[0], 1.0);
  EXPECT_EQ(noBoxes.values[13], 0.0);
  EXPECT_EQ(compactJson(noBoxes.toJson()), R"({"ex":1.0})");

  // In the first box the first and third numbers add up to 1.0001, which is still tolerated; in
  // the second they add up to 1.1, which is not. The others fail for a zero third number, a
  // missing fourth one and the wrong type.
  Json boxes = Json::array({Json::array({0.5, 0.5, 0.5001, 0.5}), Json::array({0.6, 0, 0.5, 0.2}),
                            Json::array({0, 0, 0, 0.2}), Json::array({0, 0, 0.1}), "box"});
  // Ten more good boxes follow the one kept above, which makes eleven candidates, and the list
  // stops at kMaxFaces.
  for (int n = 0; n < 10; ++n)
    boxes.push_back(Json::array({0, 0, 0.1, 0.1}));
  auto faces = LinkTone::fromJson(Json{{"fl", 0.5}, {"fb", boxes}});
  ASSERT_EQ(faces.faces.size(), LinkTone::kMaxFaces);
  EXPECT_EQ(faces.faces[0], (std::array{0.5, 0.5, 0.5001, 0.5}));
  EXPECT_FALSE(faces.isNone());
  EXPECT_EQ(LinkTone::fromJson(faces.toJson()), faces);
  EXPECT_TRUE(LinkTone::fromJson("bright").isNone());
  // Boxes without fl count as no tone, just as fl without boxes does.
  EXPECT_TRUE(LinkTone::fromJson(Json{{"fb", boxes}}).isNone());
}

TEST(LinkManifestTest, DetailsKeepEachFactThatPassesItsRule) {
  // The version alone is no fact, so it gives no details, and a version other than 1 hides facts
  // that would pass.
  EXPECT_FALSE(LinkDetails::fromJson(Json{{"v", 1}}));
  EXPECT_FALSE(LinkDetails::fromJson(Json{{"v", 2}, {"iso", 100}}));
  // 1080 minutes is the last offset accepted; 1081 is refused, and with no other fact left nothing
  // is returned.
  EXPECT_EQ(LinkDetails::fromJson(Json{{"v", 1}, {"tz", 1080}})->tz, 1080);
  EXPECT_FALSE(LinkDetails::fromJson(Json{{"v", 1}, {"tz", 1081}}));
  EXPECT_FALSE(LinkDetails::fromJson(Json{{"v", 1}, {"make", "   "}}));
  // A make that is too long is cut from 150 to 100 characters, but numbers out of range are
  // dropped, not clamped: f 0.4 and iso 10000001 disappear while mm 5000 stays.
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
  // Goes through the tree and then through the text, because each has its own reader.
  EXPECT_EQ(LinkManifest::parse(manifest.toJson()), manifest);
  EXPECT_EQ(LinkManifest::parseText(compactJson(manifest.toJson())), manifest);
}

// Every member a manifest can write, with texts that need escaping and numbers of every form.
LinkManifest fullManifest() {
  LinkManifest manifest;
  // Mixes a two-byte UTF-8 character, which is written as it is, with a quote, a newline and a
  // control character, which JSON has to escape.
  manifest.title = "Caf\xc3\xa9 \"by the sea\"\n\x01";
  manifest.createdMs = 1700000000000;
  manifest.expiresMs = -5;
  manifest.originals = true;
  manifest.sections.push_back(ManifestSection{"\xf0\x9f\x8c\x8a tab\t", {1, 0}});
  manifest.sections.push_back(ManifestSection{std::nullopt, {}});
  LinkItem full;
  full.id = "a\\b";
  full.kind = "video";
  // Repeated 0xfb bytes encode as "+/v7" and 0x3e bytes as "Pj4+", so the keys contain the two
  // base64 characters that are neither letters nor digits.
  full.k = crypto::Wrapped{Bytes(24, 0xfb), Bytes(48, 0x3e)};
  full.e = 3;
  full.s = full.l = full.o = kCopyName;
  full.mime = "video/mp4";
  full.fileName = "IMG_1.MOV";
  // The lowest 64-bit value catches a number writer that negates first, since its positive
  // counterpart does not fit.
  full.captureMs = INT64_MIN;
  full.caption = "line\r\nnext \x7f";
  full.w = 4032;
  full.h = 3024;
  full.dur = 12345;
  full.r = 3;
  LinkEdit edit;
  edit.l = 0.1;
  edit.t = 0.0;
  edit.r = 0.9;
  // One third needs the full run of digits of a double, and 1e-7 below is small enough for
  // exponent form. Both writers have to pick the same digits and the same form.
  edit.b = 1.0 / 3;
  edit.angle = -1.5;
  edit.brightness = 1e-7;
  edit.tone.values[0] = 1.0;
  edit.tone.values[5] = -0.004;
  // This is written because the tone also has face boxes, set two lines below; the second item has
  // the same value without boxes.
  edit.tone.values[LinkTone::kFaceLight] = 0.5;
  edit.tone.values[14] = 100.0;
  edit.tone.faces = {{0.0, 0.25, 0.5, 0.125}, {0.5, 0.5, 0.5001, 0.5}};
  full.ed = edit;
  full.size = 3500000;
  full.sBytes = 20000;
  full.lBytes = 180000;
  full.oBytes = 0;
  full.up = {kCopyName, "ffeeddccbbaa99887766554433221100"};
  full.md = LinkDetails{-60, "Fuji\"film", "X100V", "23 mm \xc3\xa9", 2.0, 0.004, 200, 23.5, "Caf\xc3\xa9"};
  manifest.items.push_back(full);
  LinkItem bare;
  bare.id = "f2";
  bare.k = crypto::Wrapped{Bytes(24, 1), Bytes(48, 2)};
  LinkEdit toneOnly;
  toneOnly.tone.values[LinkTone::kFaceLight] = 0.5;  // face light without boxes writes nothing
  toneOnly.tone.values[1] = 0.25;
  bare.ed = toneOnly;
  // Details with a single fact check the commas where nearly every member is missing.
  bare.md = LinkDetails{};
  bare.md->iso = 100;
  manifest.items.push_back(bare);
  ManifestAdd add;
  add.pk = "cGs=";
  add.prefix = "inbox/x/";
  add.fields = {{"key", "inbox/x/${filename}"}, {"x-\"odd\"", "v\\"}, {"policy", "eyJ9"}};
  add.maxBytes = 1 << 30;
  add.untilMs = 1700000000000;
  add.waiting = 4;
  add.autoAdd = true;
  manifest.add = add;
  manifest.details = true;
  manifest.hlc = "0000018b:0001:dev";
  return manifest;
}

TEST(LinkManifestTest, TextWriterGivesTheTreeWritersBytes) {
  // The text writer builds its output without the tree, so the comparison is byte for byte: member
  // order, escapes and number forms all count. A member added to one writer must be added to the
  // other.
  LinkManifest full = fullManifest();
  EXPECT_EQ(full.toText(), compactJson(full.toJson()));
  EXPECT_EQ(LinkManifest::parseText(full.toText()), LinkManifest::parse(full.toJson()));

  // The fewest members: no optional block, an edit that is no edit, an add with a repeated field name (the
  // tree keeps its first place and its last value).
  LinkManifest least;
  least.items.push_back(full.items[1]);
  least.items[0].ed = LinkEdit{};
  least.items[0].md.reset();
  // The field a comes twice, with "1" and then "3". The output has to be a with "3" followed by b,
  // which a writer that simply walks the list would not give.
  least.add = ManifestAdd{"pk", "inbox/y/", {{"a", "1"}, {"b", "2"}, {"a", "3"}}, 9, 10, 0, false};
  EXPECT_EQ(least.toText(), compactJson(least.toJson()));
  EXPECT_NE(least.toText().find(R"("fields":{"a":"3","b":"2"})"), std::string::npos) << least.toText();

  LinkManifest broken = least;
  // 0xc3 opens a two-byte UTF-8 character whose second byte is missing. The JSON library throws
  // type_error for such text, and the text writer has to fail the same way and not write broken
  // bytes.
  broken.items[0].caption = "cut \xc3";
  EXPECT_THROW(broken.toText(), Json::type_error);
  EXPECT_THROW(compactJson(broken.toJson()), Json::type_error);
}

TEST(LinkManifestTest, WrittenBytesHoldStill) {
  // What viewer pages already published read: any change of these bytes is a change of the format.
  LinkManifest manifest;
  manifest.title = "T\"";
  manifest.createdMs = 5;
  manifest.sections.push_back(ManifestSection{"S", {0}});
  LinkItem item;
  item.id = "f1";
  item.k = crypto::Wrapped{Bytes(24, 1), Bytes(48, 2)};
  item.s = kCopyName;
  item.fileName = "a\tb.jpg";
  item.w = 40;
  item.r = 1;
  LinkEdit edit;
  edit.angle = 1.5;
  edit.tone.values[0] = 0.2;
  item.ed = edit;
  item.size = 10;
  item.md = LinkDetails{60, "Fujifilm", std::nullopt, std::nullopt, 2.0, 0.004, 200, 23.0, std::nullopt};
  manifest.items.push_back(item);
  const std::string n = base64Encode(Bytes(24, 1));
  const std::string c = base64Encode(Bytes(48, 2));
  // The expected text is spelled out, since comparing the two writers would miss a change made to
  // both. The sizes sBytes and lBytes are written even when 0, while absent optional members are
  // left out. Real numbers keep their decimal point, as in 2.0 and 23.0, but iso is a whole
  // number.
  EXPECT_EQ(
      manifest.toText(),
      R"({"v":1,"title":"T\"","createdMs":5,"originals":false,"sections":[{"title":"S","items":[0]}],)"
      R"("items":[{"id":"f1","kind":"image","k":{"n":")" +
          n + R"(","c":")" + c + R"("},"e":2,"s":")" + kCopyName +
          R"(","fileName":"a\tb.jpg","w":40,"r":1,"ed":{"a":1.5,"t":{"ex":0.2}},"size":10,"sBytes":0,)"
          R"("lBytes":0,"md":{"v":1,"tz":60,"make":"Fujifilm","f":2.0,"exp":0.004,"iso":200,"mm":23.0}}]})");
}

TEST(LinkManifestTest, TextReaderTakesWhatTheTreeReaderTakes) {
  const std::string valid = compactJson(manifestJson());
  // The outer object is a level too, so nested(15) has sixteen levels and nested(16) is the first
  // to be refused.
  auto nested = [](int levels) {
    return R"({"v":1,"sections":[],"items":[],"x":)" + std::string(levels, '[') + std::string(levels, ']') +
           "}";
  };
  struct Case {
    const char* what;
    std::string text;
    bool reads;
  };
  // After the value white space may follow, but nothing else: a letter, a second object and a NUL
  // byte are all refused. The NUL is added as a counted string because a plain literal would end
  // before it.
  const Case cases[] = {
      {"compact", valid, true},
      {"spaced, with a byte order mark", "\xef\xbb\xbf \n" + Json::parse(valid).dump(2) + "\t\r\n", true},
      {"sixteen levels", nested(15), true},
      {"seventeen levels", nested(16), false},
      {"junk after the value", valid + " x", false},
      {"a second value", valid + "{}", false},
      {"a NUL after the value", valid + std::string(1, '\0'), false},
      {"a raw control character in a text",
       R"({"v":1,"title":"a)" + std::string(1, '\x01') + R"(","sections":[],"items":[]})", false},
      {"broken UTF-8 in a text", R"({"v":1,"title":"\xc3(","sections":[],"items":[]})", false},
      {"an escape cut short", R"({"v":1,"title":"\u12","sections":[],"items":[]})", false},
      {"a lone surrogate escape", R"({"v":1,"title":"\ud800","sections":[],"items":[]})", false},
  };
  for (const auto& c : cases) {
    bool reads = true;
    try {
      // The text reader reports one message for these failures, so the table needs only a yes or
      // no.
      LinkManifest::parseText(c.text);
    } catch (const storage::FormatError& error) {
      EXPECT_STREQ(error.what(), "manifest field") << c.what;
      reads = false;
    }
    EXPECT_EQ(reads, c.reads) << c.what;
    // The tree reader has no nesting bound of its own.
    if (c.text != nested(16)) EXPECT_EQ(parseJson(c.text).has_value(), c.reads) << c.what;
  }
  // A repeated member counts with its last value, as in the tree; unknown members are passed over.
  std::string repeated = R"({"v":1,"title":"a","sections":[],"items":[{"id":"x","k":)" +
                         compactJson(wrappedJson()) +
                         R"(,"size":1,"zz":{"size":7},"size":2,"id":"y"}],"title":"b"})";
  // The later title, id and size win: "b", "y" and 2. The size 7 sits inside the unknown member zz
  // and must not reach the item, so skipping a member means skipping everything nested in it.
  auto manifest = LinkManifest::parseText(repeated);
  EXPECT_EQ(manifest, LinkManifest::parse(Json::parse(repeated)));
  EXPECT_EQ(manifest.title, "b");
  EXPECT_EQ(manifest.items.at(0).id, "y");
  EXPECT_EQ(manifest.items.at(0).size, 2);
}

TEST(LinkLockTest, LockReadsOnlyRunnableArgon2idLocks) {
  LinkLock lock;
  lock.key = crypto::Wrapped{Bytes(24, 1), Bytes(48, 2)};
  std::string text = lock.toText();
  // Fixes the member order and the default cost numbers at the start of the text; 67108864 is 64
  // times 1024 times 1024.
  EXPECT_TRUE(text.starts_with(R"({"v":1,"alg":"argon2id13","ops":3,"mem":67108864,"n":")")) << text;
  EXPECT_EQ(LinkLock::fromText(text), lock);
  Json json = *parseJson(text);
  struct Case {
    const char* key;
    Json value;
  };
  // Each case spoils one member of a lock that reads. The numbers fail for lying outside the
  // accepted range, as with 0 ops or a mem of 2 to the power of 40, or for being text, and c fails
  // for decoding to 40 bytes where the lock above has 48.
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
  // Valid JSON that is not an object gives no lock either, and no exception.
  EXPECT_FALSE(LinkLock::fromText("[]"));
}

}  // namespace
}  // namespace ombrel::links
