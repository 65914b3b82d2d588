/*
 * Checks that pinProcessLocale() undoes a German locale for both the C library's numbers and Qt's.
 */
#include "host/process_locale.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QLocale>
#include <cstdio>
#include <cstdlib>

#include "testing/src/scoped_locale.h"

namespace ombrel {
namespace {

// Goes through snprintf because its decimal mark follows the C locale.
std::string printed(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

// A German desktop's locale, as the application object takes it, gives way to the app's own.
TEST(ProcessLocale, NumbersAndNamesAreTheAppsOwnOnAGermanDesktop) {
  ::ombrel::testing::ScopedGermanLocale german;
  ASSERT_TRUE(german.active()) << "the de_DE.UTF-8 locale is missing (locales-all)";
  ASSERT_EQ(printed(1.5), "1,5") << "the German locale did not take";
  pinProcessLocale();
  EXPECT_EQ(printed(1.5), "1.5");
  // Under the German locale the parse would stop at the point and give 48.
  EXPECT_EQ(std::strtod("48.8577", nullptr), 48.8577);
  // Created after the pin, since a default QLocale takes the default of that moment.
  const QLocale locale;
  const std::pair<QString, QString> cases[] = {
      {locale.toString(1234), QStringLiteral("1,234")},
      {locale.toString(1.5, 'f', 1), QStringLiteral("1.5")},
      {locale.toString(QDate(2026, 12, 30), QStringLiteral("d MMM yyyy")), QStringLiteral("30 Dec 2026")},
  };
  for (const auto& [written, expected] : cases)
    EXPECT_EQ(written, expected);
}

}  // namespace
}  // namespace ombrel
