/*
 * Checks the helpers that measure, cut, compare and convert UTF-8 text by UTF-16 code units or by
 * code points. Emoji above U+FFFF are used throughout because the two counts differ there.
 * Comparison is tested against a plain conversion to UTF-16, and validation with faults placed at
 * successive offsets in long ASCII text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core_base/src/utf16.h"

namespace ombrel {
namespace {

TEST(Utf16, CountsCodeUnitsAsAUtf16RuntimeDoes) {
  EXPECT_EQ(utf16Length(""), 0u);
  EXPECT_EQ(utf16Length("abc"), 3u);
  EXPECT_EQ(utf16Length("é"), 1u);
  EXPECT_EQ(utf16Length("日本"), 2u);
  // U+1F600 lies above U+FFFF, so it takes the surrogate pair D83D DE00: one character, two units.
  EXPECT_EQ(utf16Length("😀"), 2u);
  EXPECT_EQ(utf16Length("a\xff"), 2u);  // a malformed byte counts as one replacement character
}

TEST(Utf16, PrefixNeverSplitsASurrogatePair) {
  EXPECT_EQ(utf16Prefix("a😀b", 1), "a");
  // The limit of 2 falls between the emoji's two units, so the whole character is dropped; 1 + 2 =
  // 3 units are needed to keep it.
  EXPECT_EQ(utf16Prefix("a😀b", 2), "a");
  EXPECT_EQ(utf16Prefix("a😀b", 3), "a😀");
  EXPECT_EQ(utf16Prefix("a😀b", 10), "a😀b");
}

TEST(Utf16, CountsAndCutsByCodePoints) {
  EXPECT_EQ(codePointCount("a😀é"), 3u);
  // The same prefix that takes 3 code units above takes 2 here, as the emoji counts once.
  EXPECT_EQ(codePointPrefix("a😀é", 2), "a😀");
  EXPECT_EQ(codePointPrefix("a😀é", 9), "a😀é");
  EXPECT_EQ(codePointPrefix("", 3), "");
}

TEST(Utf16, ComparesByCodeUnitsNotCodePoints) {
  // U+FF61 sorts after U+1F600 in UTF-16 (0xFF61 > 0xD83D) but before it by code point.
  EXPECT_GT(compareUtf16("\uFF61", "😀"), 0);
  EXPECT_LT(compareUtf16("a", "b"), 0);
  EXPECT_EQ(compareUtf16("same", "same"), 0);
}

TEST(Utf16, ComparesEveryPairAsTheirCodeUnitsDo) {
  // ASCII and other differences, prefixes, supplementary against high BMP characters, and malformed
  // bytes before, at and after the first difference.
  const std::vector<std::string> texts = {"",
                                          "a",
                                          "b",
                                          "ab",
                                          "abc",
                                          "a\x7f",
                                          "é",
                                          "éa",
                                          "éb",
                                          "aé",
                                          "a😀",
                                          "a\uFF61",
                                          "😀",
                                          "\uFF61",
                                          "\uE000x",
                                          "\xc3",
                                          "\xc3"
                                          "a",
                                          "\xc3"
                                          "b",
                                          "a\xff",
                                          "a\xff"
                                          "b",
                                          "a\xc3\xa9",
                                          "a\xc3",
                                          "\xed\xa0\x80",
                                          "0123-0001",
                                          "0123-0002",
                                          "0123-00010"};
  for (const auto& a : texts)
    for (const auto& b : texts) {
      // The converted strings are the reference. Their compare may return any negative or positive
      // number, so its sign is reduced to the exact -1, 0 or 1 expected of compareUtf16.
      const int units = toUtf16(a).compare(toUtf16(b));
      EXPECT_EQ(compareUtf16(a, b), units < 0 ? -1 : units > 0 ? 1 : 0) << '"' << a << "\" vs \"" << b << '"';
    }
}

TEST(Utf16, RoundTripsAndReplacesUnpairedSurrogates) {
  EXPECT_EQ(fromUtf16(toUtf16("héllo 😀")), "héllo 😀");
  // A high surrogate with nothing after it has no UTF-8 form, so U+FFFD takes its place and
  // converting back would not restore it.
  EXPECT_EQ(fromUtf16(std::u16string{u'a', char16_t(0xD800)}), "a\uFFFD");
  EXPECT_TRUE(isValidUtf8("héllo"));
  EXPECT_FALSE(isValidUtf8("\xc3"));
  EXPECT_FALSE(isValidUtf8("\xed\xa0\x80"));  // an encoded surrogate
}

// Long ASCII runs are passed over by the word: a fault at any place in or after a run is still found.
TEST(Utf16, FindsAMalformedSequenceAtAnyPlaceInLongAsciiText) {
  struct Case {
    const char* name;
    std::string sequence;
    bool valid;
  };
  // ED A0 80 carries the bits of the surrogate D800, and C0 AF those of 2F, the slash, which UTF-8
  // allows only as a single byte.
  const std::vector<Case> cases = {{"a two-byte letter", "\xc3\xa9", true},
                                   {"a four-byte emoji", "\xf0\x9f\x98\x80", true},
                                   {"a lone continuation byte", "\x80", false},
                                   {"an encoded surrogate", "\xed\xa0\x80", false},
                                   {"an overlong slash", "\xc0\xaf", false}};
  for (const auto& c : cases)
    for (size_t at = 0; at <= 17; ++at) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(at));
      // The letters before and after add up to 19 wherever the sequence starts, so moving it from
      // 0 to 17 takes it across two eight-byte boundaries with text still following.
      const std::string text = std::string(at, 'a') + c.sequence + std::string(19 - at, 'b');
      EXPECT_EQ(isValidUtf8(text), c.valid);
      EXPECT_FALSE(isValidUtf8(text + "\xc3"));  // cut short at its end
    }
}

}  // namespace
}  // namespace ombrel
