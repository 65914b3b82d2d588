/*
 * Pins the stored form of face shards: the q15 rounding of vectors, the exact JSON text of keys,
 * manifests and shards, and how decoding treats damaged input. Decoding has three outcomes that
 * the tests keep apart: nullopt for a newer version, an empty shard for a document that can't be
 * used, and a shard missing only its bad file entries. Expected texts are compared byte for byte,
 * so a change of field order or number format fails here.
 */
#include "features/people/scan/face_shards.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core_base/src/base64.h"

namespace ombrel::people {
namespace {

std::string textOf(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}
Bytes bytesOf(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

// "vec" of two values, 1.0 and -0.5, at two dims.
std::string twoValueVec() {
  // Each value is 16 bits, low byte first. 1.0 gives 0x7fff, and -0.5 * 32767 = -16383.5 rounds
  // away from zero to -16384, which is 0xc000.
  Bytes raw{0xff, 0x7f, 0x00, 0xc0};  // 32767, -16384
  return base64Encode(raw);
}

// 0.00002 * 32767 is about 0.66 and rounds to 1. Inputs beyond 1 or -1, infinity among them, are
// clamped to 32767 or -32767, and NaN becomes 0.
TEST(FaceShards, QuantisesToFifteenBitsHalvesAwayFromZero) {
  struct Case {
    float in;
    int16_t out;
  };
  for (auto [in, out] :
       {Case{1.0f, 32767}, Case{-1.0f, -32767}, Case{0.00002f, 1}, Case{-0.00002f, -1}, Case{2.5f, 32767},
        Case{-7.0f, -32767}, Case{0.0f, 0}, Case{std::numeric_limits<float>::quiet_NaN(), 0},
        Case{std::numeric_limits<float>::infinity(), 32767}})
    EXPECT_EQ(quantizeQ15(in), out) << in;
  EXPECT_FLOAT_EQ(dequantizeQ15(32767), 1.0f);
  EXPECT_FLOAT_EQ(dequantizeQ15(-32767), -1.0f);
}

TEST(FaceShards, KeysManifestAndShardsAreWrittenInTheirOrder) {
  EXPECT_EQ(faceShardKey("dev", 1), "ml/face/1/shards/dev/000000000001");
  EXPECT_EQ(textOf(faceManifestBytes(128, 1700000000000)),
            R"({"v":1,"dims":128,"dtype":"q15","detector":"yunet_2023mar","embedder":"sface_2021dec_int8",)"
            R"("createdMs":1700000000000})");
  // The box and quality numbers are exact binary fractions, so they print in full and can be
  // compared with == after the round trip.
  std::vector<ShardFile> files{{"a", {{"a/0", 0.25, 0.5, 0.125, 0.0625, 0.75, {1.0f, -0.5f}}}}, {"b", {}}};
  EXPECT_EQ(textOf(encodeFaceShard(files, 2)),
            R"({"v":1,"dims":2,"dtype":"q15","files":[{"fileId":"a","faces":[{"id":"a/0","box":[0.25,0.5,)"
            R"(0.125,0.0625],"q":0.75,"vec":")" +
                twoValueVec() + R"("}]},{"fileId":"b","faces":[]}]})");
  auto back = decodeFaceShard(encodeFaceShard(files, 2));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->dims, 2);
  ASSERT_EQ(back->files.size(), 2u);
  // Only the entry without faces is compared whole. The other one's -0.5 comes back as -16384 /
  // 32767, about -0.500015, so its vector needs a tolerance.
  EXPECT_EQ(back->files[1], files[1]);
  const ShardFace& face = back->files[0].faces.at(0);
  EXPECT_EQ(face.id, "a/0");
  EXPECT_EQ(face.w, 0.125);
  EXPECT_EQ(face.q, 0.75);
  EXPECT_FLOAT_EQ(face.vec[0], 1.0f);
  EXPECT_NEAR(face.vec[1], -0.5f, 1.0 / 32767);
}

TEST(FaceShards, NewerShardsAreLeftAndUnusableOnesGiveNothing) {
  // The body stays valid and holds one file entry, so an empty result can only come from the head
  // under test.
  auto shard = [](const std::string& head) {
    return bytesOf("{" + head + R"(,"files":[{"fileId":"a","faces":[]}]})");
  };
  EXPECT_EQ(decodeFaceShard(shard(R"("v":2,"dims":2,"dtype":"q15")")), std::nullopt);
  // The version must be a JSON integer of at least 1: the text "1", the number 1.0 and a missing
  // field are all unusable, not newer. They give an empty shard, where version 2 above gives
  // nullopt.
  for (const std::string& head :
       {std::string(R"("v":"1","dims":2,"dtype":"q15")"), std::string(R"("v":1.0,"dims":2,"dtype":"q15")"),
        std::string(R"("v":0,"dims":2,"dtype":"q15")"), std::string(R"("v":-3,"dims":2,"dtype":"q15")"),
        std::string(R"("dims":2,"dtype":"q15")"), std::string(R"("v":1,"dims":2,"dtype":"f32")"),
        std::string(R"("v":1,"dims":0,"dtype":"q15")"), std::string(R"("v":1,"dims":-2,"dtype":"q15")"),
        std::string(R"("v":1,"dims":"2","dtype":"q15")")}) {
    auto decoded = decodeFaceShard(shard(head));
    ASSERT_TRUE(decoded) << head;
    EXPECT_TRUE(decoded->files.empty()) << head;
  }
  for (const std::string& text : {std::string("[1]"), std::string("not json"), std::string("\xff\xfe"),
                                  std::string(R"({"v":1,"dims":2,"dtype":"q15","files":{}})")}) {
    auto decoded = decodeFaceShard(bytesOf(text));
    ASSERT_TRUE(decoded) << text;
    EXPECT_TRUE(decoded->files.empty()) << text;
  }
  // The same body under a good head yields its file, which proves that the empty results above
  // were caused by the heads.
  auto good = decodeFaceShard(shard(R"("v":1,"dims":2,"dtype":"q15")"));
  ASSERT_TRUE(good);
  EXPECT_EQ(good->files.size(), 1u);
}

TEST(FaceShards, AMalformedFaceDropsItsWholeFileEntryOnly) {
  std::string vec = twoValueVec();
  // Puts the tested face second in file "f", behind a good one, so a bad face must take its good
  // neighbour with it. The 7 and the entry with a numeric fileId are dropped in every case.
  auto withFace = [&](const std::string& face) {
    return bytesOf(R"({"v":1,"dims":2,"dtype":"q15","files":[{"fileId":"keep","faces":[{"id":"keep/0",)"
                   R"("box":[0,0,1,1],"q":1,"vec":")" +
                   vec + R"("}]},{"fileId":"f","faces":[{"id":"f/0","box":[0,0,1,1],"q":1,"vec":")" + vec +
                   R"("},)" + face + R"(]},7,{"fileId":3,"faces":[]}]})");
  };
  struct Case {
    const char* why;
    std::string face;
    bool kept;
  };
  // "AAAAAAAA" is as long as the good vector's text but decodes to 6 bytes, three values where
  // dims says 2. A face id must be its file's id, a slash and something more, so "ff/1" and "f/"
  // both fail for "f".
  for (const Case& c : {
           Case{"well formed", R"({"id":"f/1","box":[0,0,1,1],"q":0.5,"vec":")" + vec + R"("})", true},
           Case{"five numbers in the box", R"({"id":"f/1","box":[0,0,1,1,1],"q":0.5,"vec":")" + vec + R"("})",
                false},
           Case{"a text in the box", R"({"id":"f/1","box":[0,0,"1",1],"q":0.5,"vec":")" + vec + R"("})",
                false},
           Case{"no quality", R"({"id":"f/1","box":[0,0,1,1],"vec":")" + vec + R"("})", false},
           Case{"a vector of three values", R"({"id":"f/1","box":[0,0,1,1],"q":0.5,"vec":"AAAAAAAA"})",
                false},
           Case{"a vector that is no Base64", R"({"id":"f/1","box":[0,0,1,1],"q":0.5,"vec":"!!!!"})", false},
           Case{"another file's face id", R"({"id":"keep/1","box":[0,0,1,1],"q":0.5,"vec":")" + vec + R"("})",
                false},
           Case{"an id that only begins like the file's",
                R"({"id":"ff/1","box":[0,0,1,1],"q":0.5,"vec":")" + vec + R"("})", false},
           Case{"an id of the file alone", R"({"id":"f/","box":[0,0,1,1],"q":0.5,"vec":")" + vec + R"("})",
                false},
           Case{"no object", R"("f/1")", false},
       }) {
    auto decoded = decodeFaceShard(withFace(c.face));
    ASSERT_TRUE(decoded) << c.why;
    ASSERT_GE(decoded->files.size(), 1u) << c.why;
    EXPECT_EQ(decoded->files[0].fileId, "keep") << c.why;
    EXPECT_EQ(decoded->files[0].faces.size(), 1u) << c.why;
    // Two entries are "keep" and "f"; one means that "f" went as a whole.
    EXPECT_EQ(decoded->files.size(), c.kept ? 2u : 1u) << c.why;
  }
}

}  // namespace
}  // namespace ombrel::people
