/*
 * Checks the wording of byte sizes, counts and dates, mainly at the values where the rounding or
 * the unit changes. The byte table runs under the process's own C locale and again under a German
 * one, and must give the same text both times.
 */
#include "core/ui/size_format.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QLocale>
#include <clocale>
#include <cstdio>
#include <string>

#include "core/ui/date_format.h"

namespace ombrel::size_format_test {

struct ByteCase {
  int64_t bytes;
  int decimals;
  const char* text;
};

constexpr ByteCase kByteCases[] = {
    {0, 1, "0 MB"},
    {-5, 1, "0 MB"},
    {1, 1, "1 kB"},
    {999'000, 1, "999 kB"},
    {999'001, 1, "1.0 MB"},
    {9'949'999, 1, "9.9 MB"},
    {9'950'000, 1, "10 MB"},
    {999'499'999, 1, "999 MB"},
    {999'500'000, 1, "1.0 GB"},
    {1'500'000'000, 1, "1.5 GB"},
    {1'500'000'000, 0, "2 GB"},
    {999'960'000'000, 1, "1.0 TB"},
    {999'960'000'000, 2, "999.96 GB"},
    {1'500'000'000'000, 1, "1.5 TB"},
};

// Shared by both locale tests. The "OrZero" form differs for nothing or less, where it gives "0
// kB" and not "0 MB".
void expectByteTable() {
  for (const ByteCase& c : kByteCases)
    EXPECT_EQ(formatBytes(c.bytes, c.decimals), c.text) << c.bytes << " with " << c.decimals;
  EXPECT_EQ(formatBytesOrZero(0), "0 kB");
  EXPECT_EQ(formatBytesOrZero(-1), "0 kB");
  EXPECT_EQ(formatBytesOrZero(1'500'000), "1.5 MB");
  const struct {
    int64_t bytes;
    const char* text;
  } mebibytes[] = {{0, "0.0 MiB"}, {1'048'576, "1.0 MiB"}, {3'250'000, "3.1 MiB"}, {1'572'864, "1.5 MiB"}};
  for (const auto& c : mebibytes)
    EXPECT_EQ(formatMebibytes(c.bytes), c.text) << c.bytes;
}

TEST(SizeFormat, BytesFollowTheUnitSteps) {
  expectByteTable();
}

// Qt applies the environment's locale to the C library; a German one writes decimal commas through printf.
TEST(SizeFormat, BytesKeepTheirPointUnderAGermanLocale) {
  // Copied into a string because a later setlocale call may overwrite the text behind the returned
  // pointer.
  const std::string before = std::setlocale(LC_ALL, nullptr);
  ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr)
      << "the de_DE.UTF-8 locale is missing (locales-all)";
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 1.5);
  // Proves that printf really writes a comma now; otherwise the table would pass without testing
  // anything.
  EXPECT_STREQ(probe, "1,5");
  expectByteTable();
  EXPECT_EQ(fixedDecimals(2.25, 2), "2.25");
  // The C locale belongs to the whole process, so it is put back for the tests that follow.
  std::setlocale(LC_ALL, before.c_str());
}

TEST(SizeFormat, CountLabelsPickTheNoun) {
  // Without a plural an "s" is added, and a given plural is used as it stands. Only 1 takes the
  // singular; 0 does not.
  const struct {
    int64_t n;
    const char* noun;
    std::optional<std::string> plural;
    const char* text;
  } cases[] = {
      {1, "file", std::nullopt, "1 file"},
      {2, "batch", "batches", "2 batches"},
      {1200, "photo", std::nullopt, "1,200 photos"},
      {0, "photo", std::nullopt, "0 photos"},
      {1, "later batch", "later batches", "1 later batch"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(countLabel(c.n, c.noun, c.plural), c.text);
}

TEST(SizeFormat, DatesReadDayShortMonthYear) {
  // Fixes the language of the month name, which would otherwise follow the machine's locale.
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
  EXPECT_EQ(formatDate(QDateTime(QDate(2024, 3, 5), QTime(23, 59))), "5 Mar 2024");
}

}  // namespace ombrel::size_format_test
