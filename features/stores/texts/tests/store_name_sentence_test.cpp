/*
 * Checks the sentence that names stores with a coloured dot before each name, in its two stages.
 * sentenceSpans joins the lead, the dots, the names, the separators and the tail into spans, and
 * sentenceRichText writes such spans as rich text. dotDiameter ties the dot's size to the font's.
 */
#include "features/stores/texts/store_name_sentence.h"

#include <gtest/gtest.h>

#include <clocale>

namespace ombrel::stores::sentence_test {

using Kind = SentenceSpan::Kind;

// Text spans must carry colour 0 and diameter 0 to compare equal, since the whole span is
// compared.
SentenceSpan text(const std::string& t) {
  return {Kind::text, t, 0, 0};
}
SentenceSpan dot(int colour, double d) {
  return {Kind::dot, {}, colour, d};
}

TEST(StoreNameSentence, SpansBySeparatorRules) {
  // The cases pass no font size, which counts as 14, so the dots are 14 * 0.62 = 8.68 wide.
  const double d = 14 * 0.62;
  SentenceStore a{"A", 1}, b{"B", 2}, c{"C", 3}, e{"E", 4};
  struct Case {
    std::vector<SentenceStore> stores;
    std::optional<std::string> tail;
    std::vector<SentenceSpan> spans;
  };
  // The last two names are joined by " and ", earlier ones by ", ". The tail follows without a
  // space of its own: ": 3 files" sits right behind the last name, and "nothing" gets its space
  // from the lead.
  for (const auto& k : std::vector<Case>{
           {{}, std::nullopt, {text("Kept in ")}},
           {{}, std::string("nothing"), {text("Kept in "), text("nothing")}},
           {{a}, std::nullopt, {text("Kept in "), dot(1, d), text("A")}},
           {{a, b},
            std::nullopt,
            {text("Kept in "), dot(1, d), text("A"), text(" and "), dot(2, d), text("B")}},
           {{a, b, c},
            std::string(": 3 files"),
            {text("Kept in "), dot(1, d), text("A"), text(", "), dot(2, d), text("B"), text(" and "),
             dot(3, d), text("C"), text(": 3 files")}},
           {{a, b, c, e},
            std::nullopt,
            {text("Kept in "), dot(1, d), text("A"), text(", "), dot(2, d), text("B"), text(", "), dot(3, d),
             text("C"), text(" and "), dot(4, d), text("E")}},
       })
    EXPECT_EQ(sentenceSpans(k.stores, "Kept in", k.tail, std::nullopt), k.spans) << k.stores.size();
}

TEST(StoreNameSentence, DotSizeFollowsTheFont) {
  EXPECT_DOUBLE_EQ(dotDiameter(20), 12.4);
  // A missing size and a size of 0 both fall back to 14, so a dot never shrinks to nothing.
  EXPECT_DOUBLE_EQ(dotDiameter(std::nullopt), 8.68);
  EXPECT_DOUBLE_EQ(dotDiameter(0), 8.68);
  // The sizes keep their point where the C library's locale writes a comma.
  const std::string before = std::setlocale(LC_ALL, nullptr);
  // The German locale writes a decimal comma, so it shows whether the numbers follow the locale;
  // "C" is the control.
  for (const char* locale : {"C", "de_DE.UTF-8"}) {
    ASSERT_NE(std::setlocale(LC_ALL, locale), nullptr) << locale << " is missing (locales-all)";
    // The image is half as wide again as it is high: 12.40 * 1.5 = 18.60.
    EXPECT_EQ(sentenceRichText({dot(5, 12.4)}, "storedot"),
              "<img src=\"image://storedot/5\" width=\"18.60\" height=\"12.40\" align=\"middle\">")
        << locale;
  }
  // The locale belongs to the whole process, so it is put back for the tests that run after this
  // one.
  std::setlocale(LC_ALL, before.c_str());
}

TEST(StoreNameSentence, NamesCannotAddMarkup) {
  std::string hostile = "<img src=\"http://example.invalid/x.png\"> & <b>bold</b>";
  // Names travel as text spans and must come out escaped; the dot's image is the one piece of real
  // markup in this sentence.
  auto rich = sentenceRichText(sentenceSpans({{hostile, 1}}, "To", std::nullopt, 14));
  EXPECT_EQ(rich.find("<img src=\"http"), std::string::npos);
  EXPECT_EQ(rich.find("<b>"), std::string::npos);
  EXPECT_NE(
      rich.find("&lt;img src=&quot;http://example.invalid/x.png&quot;&gt; &amp; &lt;b&gt;bold&lt;/b&gt;"),
      std::string::npos);
  EXPECT_EQ(escapeRichText("a'b\nc"), "a&#39;b<br>c");
}

}  // namespace ombrel::stores::sentence_test
