/*
 * Checks the caption text helpers with tables of inputs and expected outputs. Three string steps
 * are covered: lower-casing, dropping punctuation while collapsing whitespace, and splitting
 * around special tokens. The loops stream the input (or the code point in hex) after each
 * expectation, so a failure names the row it came from.
 */
#include "features/clip/text/caption_text.h"

#include <gtest/gtest.h>

namespace ombrel {
namespace {

TEST(CaptionText, LowerCasingTakesTheFullRules) {
  struct Case {
    const char* text;
    const char* lowered;
  } cases[] = {
      {"ΟΔΟΣ", "οδος"},                // final sigma at the end of a word
      {"Σ", "σ"},                      // alone: nothing cased before it
      {"ΑΣ.", "ας."},                  // the full stop is case-ignorable, nothing cased follows
      {"ΑΣΑ", "ασα"},                  // inside a word
      {"İstanbul", "i\u0307stanbul"},  // one code point becomes two
      {"HELLO World 123", "hello world 123"},
      {"STRASSE Straße", "strasse straße"},  // ß has no simple lower-case
      {"", ""},
  };
  // Sigma is the context-dependent case: the same capital gives ς at a word's end and σ alone or
  // inside a word, so a per-character table could not satisfy these rows.
  for (const Case& c : cases)
    EXPECT_EQ(lowerCaseText(c.text), c.lowered) << c.text;
}

TEST(CaptionText, LowerCodePointsCoverThePairsOutsideTheOldPlanes) {
  struct Pair {
    char32_t upper, lower;
  } pairs[] = {{0x13A0, 0xAB70},   {0x13EF, 0xABBF},   {0x1C90, 0x10D0},   {0x1CBA, 0x10FA},
               {0x104B0, 0x104D8}, {0x104D3, 0x104FB}, {0x10570, 0x10597}, {0x1E900, 0x1E922},
               {0x1E921, 0x1E943}, {0xA7C7, 0xA7C8},   {0xA7C9, 0xA7CA},   {U'A', U'a'},
               {0x3A3, 0x3C3},     {U'1', U'1'}};
  // The last pair maps a digit to itself: a code point without a lower-case form comes back
  // unchanged.
  for (const Pair& pair : pairs)
    EXPECT_EQ(lowerCodePoint(pair.upper), pair.lower) << std::hex << static_cast<uint32_t>(pair.upper);
  // Being cased is wider than having a lower-case partner: ß, the ordinal sign U+00AA and the
  // small capital U+1D00 all count, while digits and ideographs do not.
  EXPECT_TRUE(isCased(U'ß'));
  EXPECT_TRUE(isCased(0xAA));
  EXPECT_TRUE(isCased(0x1D00));
  EXPECT_FALSE(isCased(U'1'));
  EXPECT_FALSE(isCased(0x4E00));
}

TEST(CaptionText, CanonicalFormDropsAsciiPunctuationAndCollapsesWhitespace) {
  struct Case {
    const char* text;
    const char* canonical;
  } cases[] = {
      {"hello,   world!", "hello world"},
      {"a-b", "ab"},
      {"a - b", "a b"},
      {" . . ", ""},
      {"\t tab\u3000and\u00a0nbsp\n", "tab and nbsp"},
      {"keep «these» ¿", "keep «these» ¿"},
      {"zero\ufeffwidth", "zero\ufeffwidth"},
  };
  // Punctuation goes before whitespace collapses: "a - b" loses its hyphen, is left with two
  // spaces and ends as "a b". Only ASCII punctuation is dropped, so the guillemets stay, and
  // U+FEFF does not count as whitespace.
  for (const Case& c : cases)
    EXPECT_EQ(canonicalizeText(c.text), c.canonical) << c.text;
  EXPECT_EQ(canonicalizeText(lowerCaseText("Hello,   World!")), "hello world");
}

TEST(CaptionText, SpecialTokensSplitTheTextAndEatTheWhitespaceBesideThem) {
  using P = SplitPiece;
  struct Case {
    const char* text;
    std::vector<SplitPiece> pieces;
  } cases[] = {
      {"a </s> b", {P{"a", {}}, P{"", 1}, P{"b", {}}}},
      {"</s>", {P{"", 1}}},
      {"x<unk>", {P{"x", {}}, P{"", 2}}},
      {"plain text", {P{"plain text", {}}}},
      {"", {}},
      {"a\u3000</s></s>  b ", {P{"a", {}}, P{"", 1}, P{"", 1}, P{"b ", {}}}},
      {"</s", {P{"</s", {}}}},
  };
  // A piece holds either text or an id. Two adjacent tokens give no empty text piece between them,
  // whitespace away from a token survives as in "b ", and an incomplete "</s" remains plain text.
  for (const Case& c : cases)
    EXPECT_EQ(splitSpecialTokens(c.text), c.pieces) << c.text;
  EXPECT_EQ(trimRightWhitespace("a \t\u2028"), "a");
}

}  // namespace
}  // namespace ombrel
