/*
 * Checks the Base64 writer and its two readers: the strict one takes the padded standard form, the
 * lenient one also takes URL-style, unpadded and percent-escaped text.
 */
#include <gtest/gtest.h>

#include "core_base/src/base64.h"

namespace ombrel {
namespace {

TEST(Base64, EncodesStandardPaddedForm) {
  EXPECT_EQ(base64Encode(toBytes("")), "");
  EXPECT_EQ(base64Encode(toBytes("f")), "Zg==");
  EXPECT_EQ(base64Encode(toBytes("fo")), "Zm8=");
  EXPECT_EQ(base64Encode(toBytes("foo")), "Zm9v");
  // These bytes split into the values 62, 63 and 60, so both characters that differ in the URL
  // alphabet appear.
  EXPECT_EQ(base64Encode(Bytes{0xfb, 0xff}), "+/8=");
  std::string out = "k:";
  appendBase64(out, toBytes("foob"));
  // Each append pads its own data, so padding stays in the middle of the text.
  appendBase64(out, toBytes("fo"));
  EXPECT_EQ(out, "k:Zm9vYg==Zm8=");
}

TEST(Base64, StrictReaderRefusesEverythingButTheStandardForm) {
  EXPECT_EQ(base64Decode("Zm9vYg=="), toBytes("foob"));
  EXPECT_EQ(base64Decode(""), Bytes{});
  for (const char* bad : {"Zm9vYg", "Zm9vYg=", "Zg=a", "Z===", "-_8=", "Zm 9v", "Zg==Zg=="}) {
    EXPECT_FALSE(base64Decode(bad).has_value()) << bad;
  }
}

TEST(Base64, LenientReaderNormalisesOtherWritersForms) {
  struct Case {
    const char* text;
    Bytes expected;
  };
  const Case cases[] = {
      {"+/8=", {0xfb, 0xff}},       {"-_8=", {0xfb, 0xff}}, {"-_8", {0xfb, 0xff}},
      {"%2B%2f8%3D", {0xfb, 0xff}}, {"Zg", toBytes("f")},   {"Zm8", toBytes("fo")},
  };
  for (const Case& c : cases) {
    auto got = base64DecodeLenient(c.text);
    ASSERT_TRUE(got.has_value()) << c.text;
    EXPECT_EQ(*got, c.expected) << c.text;
  }
  // A lone last character holds six bits, too few for a byte. "Z%41g=" would be well formed as
  // "ZAg=", so its refusal shows that an escaped letter is not accepted.
  for (const char* bad : {"Z", "Zm9vY", "Zg=a", "Z%41g=", "Zg%2", "Zm*v", "=Zg="}) {
    EXPECT_FALSE(base64DecodeLenient(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace ombrel
