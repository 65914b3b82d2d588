/*
 * Pins the clip shard format from both sides: what encodeClipShard writes, what parseClipShard
 * accepts, and how quantizeVector turns 768 floats into a scale and signed bytes. The parsing
 * tests build JSON by hand through shardWith, so one field can be wrong while the others stay
 * valid. They keep three outcomes of reading apart: no value, a value without entries, and a value
 * with just the good entries.
 */
#include "features/clip/scan/clip_shard.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core_base/src/base64.h"
#include "core_base/src/json.h"

namespace ombrel::clip::shard_test {
namespace {

using sync::db::ClipShardEntry;

std::string vec64(size_t bytes, uint8_t fill = 3) {
  return base64Encode(Bytes(bytes, fill));
}

std::optional<std::vector<ClipShardEntry>> parse(const std::string& text) {
  return parseClipShard(toBytes(text));
}

std::string shardWith(const std::string& files,
                      const std::string& head = R"("v":1,"dims":768,"dtype":"int8")") {
  return "{" + head + R"(,"embedder":"m","files":[)" + files + "]}";
}

TEST(ClipShard, WrittenShardsReadBackEntryForEntry) {
  Bytes bytes(768);
  // 7 and 256 share no factor, so the wrapped products run through all 256 byte values three times
  // in 768 steps; index 37 gives 259, stored as 3.
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = uint8_t(i * 7);
  // Row b carries scale 0 because reading gives that scale to a row without a vector; another
  // number would break the equality at the end.
  std::vector<ClipShardEntry> rows{
      {"a", 0.00123457, bytes}, {"b", 0, std::nullopt}, {"c", 1.0, Bytes(768, 0x81)}};
  Bytes encoded = encodeClipShard(rows, "model rev");
  std::string text = toString(encoded);
  EXPECT_EQ(text.find(": "), std::string::npos);
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_EQ(
      text.rfind(R"({"v":1,"dims":768,"dtype":"int8","embedder":"model rev","files":[{"fileId":"a","scale":)",
                 0),
      0u);
  EXPECT_NE(text.find(R"({"fileId":"b","vec":null})"), std::string::npos);
  EXPECT_EQ(parseClipShard(encoded), rows);
}

TEST(ClipShard, TheHeadDecidesBetweenNoneAndNoEntries) {
  // The same entry reads with a valid head, so an empty result in the table below comes from the
  // changed head and not from the entry.
  std::string good = shardWith(R"({"fileId":"a","vec":null})");
  ASSERT_EQ(parse(good)->size(), 1u);
  // A version above 1 gives no value at all, while version 0, a negative, a text or an absent one
  // gives an empty list.
  EXPECT_FALSE(parse(shardWith("", R"("v":2,"dims":768,"dtype":"int8")")));
  struct Case {
    const char* name;
    std::string text;
  };
  for (const Case& c : std::vector<Case>{
           {"v 0", shardWith(R"({"fileId":"a","vec":null})", R"("v":0,"dims":768,"dtype":"int8")")},
           {"v negative", shardWith(R"({"fileId":"a","vec":null})", R"("v":-1,"dims":768,"dtype":"int8")")},
           {"v text", shardWith(R"({"fileId":"a","vec":null})", R"("v":"1","dims":768,"dtype":"int8")")},
           {"v fraction", shardWith(R"({"fileId":"a","vec":null})", R"("v":1.5,"dims":768,"dtype":"int8")")},
           {"no v", shardWith(R"({"fileId":"a","vec":null})", R"("dims":768,"dtype":"int8")")},
           {"dims 512", shardWith(R"({"fileId":"a","vec":null})", R"("v":1,"dims":512,"dtype":"int8")")},
           {"dtype", shardWith(R"({"fileId":"a","vec":null})", R"("v":1,"dims":768,"dtype":"uint8")")},
           {"files object", R"({"v":1,"dims":768,"dtype":"int8","files":{}})"},
           {"array", "[1,2]"},
           {"not json", "{\"v\":1,"},
           {"bad utf-8", "{\"v\":1,\"dims\":768,\"dtype\":\"int8\",\"files\":[],\"x\":\"\xff\"}"},
           {"empty files", shardWith("")},
       }) {
    auto read = parse(c.text);
    // ASSERT leaves the test at the first row without a value, before the next line dereferences
    // it.
    ASSERT_TRUE(read) << c.name;
    EXPECT_TRUE(read->empty()) << c.name;
  }
}

TEST(ClipShard, BadEntriesAreDroppedOneByOne) {
  // A vector of the right length, so the scale cases fail on their scale alone.
  std::string v = vec64(768);
  std::vector<std::string> bad{
      R"(7)",
      R"({"vec":null})",
      R"({"fileId":"","vec":null})",
      R"({"fileId":3,"vec":null})",
      R"({"fileId":"no vec"})",
      R"({"fileId":"zero","scale":0,"vec":")" + v + R"("})",
      R"({"fileId":"negative","scale":-0.1,"vec":")" + v + R"("})",
      R"({"fileId":"above one","scale":1.0001,"vec":")" + v + R"("})",
      R"({"fileId":"text scale","scale":"0.1","vec":")" + v + R"("})",
      R"({"fileId":"no scale","vec":")" + v + R"("})",
      R"({"fileId":"767","scale":0.1,"vec":")" + vec64(767) + R"("})",
      R"({"fileId":"769","scale":0.1,"vec":")" + vec64(769) + R"("})",
      R"({"fileId":"not base64","scale":0.1,"vec":"***"})",
      R"({"fileId":"vec number","scale":0.1,"vec":5})",
  };
  std::string files;
  for (const auto& entry : bad)
    files += entry + ",";
  // The good entries come last, which shows that reading goes on past the bad ones. Scale 1 is the
  // inclusive upper bound, and -4 is ignored because the vector is null, so that entry reads back
  // with 0.
  files += R"({"fileId":"kept","scale":1,"vec":")" + v + R"("},{"fileId":"none","vec":null,"scale":-4})";
  auto read = parse(shardWith(files));
  ASSERT_TRUE(read);
  ASSERT_EQ(read->size(), 2u);
  EXPECT_EQ((*read)[0], (ClipShardEntry{"kept", 1.0, Bytes(768, 3)}));
  EXPECT_EQ((*read)[1], (ClipShardEntry{"none", 0, std::nullopt}));
}

TEST(ClipShard, QuantisingKeepsSixDigitsAndTheSignedRange) {
  std::vector<float> values(768, 0.0f);
  values[0] = 0.5f;
  values[1] = -0.5f;
  values[2] = 0.25f;
  values[3] = -0.25f;
  // The largest magnitude, 0.5, lands on 127: divided by the rounded scale it gives about
  // 126.9999, which rounds up.
  auto q = quantizeVector(values);
  ASSERT_TRUE(q);
  EXPECT_EQ(q->scale, 0.00393701);  // 0.5 / 127 = 0.003937007874...
  EXPECT_EQ(int8_t(q->bytes[0]), 127);
  EXPECT_EQ(int8_t(q->bytes[1]), -127);
  // 0.25 / 0.00393701 is just below 63.5.
  EXPECT_EQ(int8_t(q->bytes[2]), 63);
  EXPECT_EQ(int8_t(q->bytes[3]), -63);
  EXPECT_EQ(q->bytes.size(), 768u);

  // All zeros leave no largest magnitude to divide by, so there is no usable scale.
  EXPECT_FALSE(quantizeVector(std::vector<float>(768, 0.0f)));
  values[5] = NAN;
  EXPECT_FALSE(quantizeVector(values));
  values[5] = INFINITY;
  EXPECT_FALSE(quantizeVector(values));
}

}  // namespace
}  // namespace ombrel::clip::shard_test
