/*
 * Checks that writing and reading decimals ignores the process locale, by running both under a
 * German one, which uses a comma as its decimal sign.
 */
#include "core_base/src/decimal_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "testing/src/scoped_locale.h"

namespace ombrel {
namespace {

TEST(DecimalText, WritesAPointUnderAGermanLocale) {
  struct Case {
    double value;
    int decimals;
    std::string fixed;
    std::string general;
  };
  const Case cases[] = {
      {1.5, 1, "1.5", "1.5"},
      {-0.25, 2, "-0.25", "-0.25"},
      {2.0, 3, "2.000", "2"},
      {1234567.0, 0, "1234567", "1.23457e+06"},
      {0.0001234, 6, "0.000123", "0.0001234"},
      {48.858372, 5, "48.85837", "48.8584"},
  };
  ::ombrel::testing::ScopedGermanLocale german;
  // Without the locale the cases could pass and prove nothing, so the test stops here.
  ASSERT_TRUE(german.active()) << "the de_DE.UTF-8 locale is missing (locales-all)";
  for (const auto& c : cases) {
    EXPECT_EQ(fixedDecimals(c.value, c.decimals), c.fixed) << c.value;
    // Six significant digits, not six decimals: 48.858372 becomes 48.8584, and 1234567 needs an
    // exponent.
    EXPECT_EQ(generalDecimals(c.value, 6), c.general) << c.value;
  }
  // As the "%.17g" that ids written from reals used: the same number comes back.
  EXPECT_EQ(generalDecimals(0.1, 17), "0.10000000000000001");
  // Digit counts out of range are brought back into it: 99 decimals give fewer, and 0 significant
  // digits give one.
  EXPECT_EQ(fixedDecimals(1.0, 99), "1.00000000000000000000");
  EXPECT_EQ(generalDecimals(1.0, 0), "1");
}

TEST(DecimalText, ReadsOnlyAWholeNumberWithAPoint) {
  struct Case {
    std::string text;
    std::optional<double> value;
  };
  // "12,5" is how the active locale writes the number, and it must still be refused. Text left
  // over after a number, a second sign, "inf" and a value too large for a double give nothing as
  // well.
  const Case cases[] = {
      {"12.5", 12.5},
      {"-3", -3.0},
      {"+002.25", 2.25},
      {"1e3", 1000.0},
      {".5", 0.5},
      {"12,5", std::nullopt},
      {"12.5 km", std::nullopt},
      {" 12.5", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"+-1", std::nullopt},
      {"abc", std::nullopt},
      {"inf", std::nullopt},
      {"1e999", std::nullopt},
  };
  ::ombrel::testing::ScopedGermanLocale german;
  ASSERT_TRUE(german.active()) << "the de_DE.UTF-8 locale is missing (locales-all)";
  for (const auto& c : cases)
    EXPECT_EQ(readDecimal(c.text), c.value) << '"' << c.text << '"';
}

}  // namespace
}  // namespace ombrel
