/*
 * Checks the table of Latin letters against ICU's normalizer and the fold functions against
 * written examples. The table tests go both ways: what it holds must agree with Unicode, and
 * nothing in the first two Latin blocks may be left out. The later tests run composing and
 * decomposing in UTF-16 and UTF-8, including text that must come back unchanged.
 */
#include "features/search/words/latin_fold.h"

#include <gtest/gtest.h>
#include <unicode/unorm2.h>

#include <set>
#include <string>

#include "core_base/src/utf16.h"

namespace ombrel {
namespace {

// Inputs here are one or two units long, so sixteen units of output are enough; an overflow would
// show up as a failed status.
std::u16string normalize(const UNormalizer2* form, std::u16string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  UChar buffer[16];
  const int32_t length = unorm2_normalize(form, reinterpret_cast<const UChar*>(text.data()),
                                          int32_t(text.size()), buffer, 16, &status);
  EXPECT_TRUE(U_SUCCESS(status));
  return std::u16string(reinterpret_cast<const char16_t*>(buffer), size_t(length));
}

// ICU owns the returned instance and shares it, so it must not be closed. The same holds for the
// decomposing one below.
const UNormalizer2* nfc() {
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* form = unorm2_getNFCInstance(&status);
  EXPECT_TRUE(U_SUCCESS(status));
  return form;
}

const UNormalizer2* nfd() {
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* form = unorm2_getNFDInstance(&status);
  EXPECT_TRUE(U_SUCCESS(status));
  return form;
}

TEST(LatinFoldTable, EveryLetterIsWhatUnicodeComposesFromItsBaseAndMark) {
  std::set<char16_t> letters;
  size_t pairs = 0;
  for (const auto& row : latinFoldTable) {
    // This has to stop the test, since the loop below uses one index for both strings and would
    // run past a shorter composed one.
    ASSERT_EQ(row.bases.size(), row.composed.size()) << int(row.mark);
    for (size_t i = 0; i < row.bases.size(); ++i) {
      const std::u16string pair{row.bases[i], row.mark};
      const std::u16string letter(1, row.composed[i]);
      // Checking both directions also rules out a letter that Unicode decomposes but does not
      // compose again, and one whose decomposition has more than one mark.
      EXPECT_EQ(normalize(nfc(), pair), letter) << int(row.composed[i]);
      EXPECT_EQ(normalize(nfd(), letter), pair) << int(row.composed[i]);
      letters.insert(row.composed[i]);
      ++pairs;
    }
  }
  // The first count catches a wrong constant; the second, taken from a set, falls short if the
  // same letter stands in two places.
  EXPECT_EQ(pairs, latinFoldLetterCount);
  EXPECT_EQ(letters.size(), latinFoldLetterCount);
}

// The table covers Latin-1 and Latin Extended-A whole: every letter there made of one base and one mark.
TEST(LatinFoldTable, HoldsEveryOneMarkLetterOfTheFirstTwoLatinBlocks) {
  std::set<char16_t> letters;
  for (const auto& row : latinFoldTable)
    letters.insert(row.composed.begin(), row.composed.end());
  // The range runs from U+00C0 to U+017F. É (U+00C9) decomposes to E and U+0301, two units, so it
  // must be in the table; ß stays one unit, so it must not be.
  for (char16_t unit = 0xC0; unit < 0x180; ++unit) {
    const std::u16string parts = normalize(nfd(), std::u16string(1, unit));
    const bool oneMark = parts.size() == 2 && isCombiningMark(parts[1]);
    // Comparing the two booleans fails on a missing letter as well as on one that does not belong.
    EXPECT_EQ(oneMark, letters.count(unit) == 1) << int(unit);
  }
}

TEST(LatinFold, ComposesMarksThatFollowTheirLetter) {
  struct Case {
    std::u16string in, composed;
  };
  // In the fifth case both marks join the letter before them, o and z, while the plain letters
  // between are copied. An unpaired mark is kept, so no input text is lost.
  const Case cases[] = {
      {u"e\u0301", u"é"},
      {u"E\u0301\u0300", u"É\u0300"},  // the second mark finds no pair
      {u"q\u0301", u"q\u0301"},
      {u"\u0301e", u"\u0301e"},  // a mark at the start stays
      {u"Lo\u0301dz\u0301", u"Lódź"},
      {u"Stra\u00DFe", u"Straße"},
      {u"", u""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(composeLatin(c.in), c.composed) << fromUtf16(c.in);
}

TEST(LatinFold, DecomposesTheTableLettersOnly) {
  EXPECT_EQ(decomposeLatin(std::u16string_view(u"Émile")), u"E\u0301mile");
  EXPECT_EQ(decomposeLatin(std::u16string_view(u"Łódź")), u"Ło\u0301dz\u0301");  // Ł has no mark
  EXPECT_EQ(decomposeLatin(std::u16string_view(u"Ǎ ß")), u"Ǎ ß");                // outside the table
  // Decomposing and composing again must return the same letter for the whole table, so a pair
  // shared by two letters would fail here.
  for (const auto& row : latinFoldTable) {
    for (size_t i = 0; i < row.composed.size(); ++i) {
      const std::u16string letter(1, row.composed[i]);
      EXPECT_EQ(composeLatin(decomposeLatin(std::u16string_view(letter))), letter);
    }
  }
}

TEST(LatinFold, Utf8FormsAgreeAndKeepTextWithNothingToChange) {
  EXPECT_EQ(composeLatin(std::string_view("Caf\x65\xCC\x81 2019")), "Café 2019");
  EXPECT_EQ(decomposeLatin(std::string_view("Café 2019")), "Caf\x65\xCC\x81 2019");
  EXPECT_EQ(latinFold(std::string_view("Caf\x65\xCC\x81")),
            composeLatin(std::string_view("Caf\x65\xCC\x81")));
  EXPECT_EQ(latinDecompose(std::string_view("Café")), decomposeLatin(std::string_view("Café")));
  // The last entry is a lone lead byte, which is not valid UTF-8; it must come back as the same
  // byte, not as a replacement character or nothing.
  for (std::string_view same : {"", "plain", "Straße", "Ł", "日本", "\xCC"}) {
    EXPECT_EQ(composeLatin(same), same);
    EXPECT_EQ(decomposeLatin(same), same);
  }
}

}  // namespace
}  // namespace ombrel
