/*
 * Checks which dates FilenameDate finds in file names and which it refuses. Each name is parsed
 * against a fixed clock in 2026, because the accepted years depend on the current one, and the
 * result is compared with local time built by the same conversion helpers.
 */
#include "core_media/src/filename_date.h"

#include <gtest/gtest.h>

#include "testing/src/fake_clock.h"

namespace ombrel::media {
namespace {

// 2026-06-01 in every zone.
ombrel::testing::FakeClock clockIn2026(utcToEpochMs({2026, 6, 1, 12, 0, 0, 0}));

std::optional<FilenameDateResult> parse(std::string_view name) {
  return FilenameDate::parse(name, clockIn2026);
}

// The fields are derived back from the instant, so a local time that the zone skips would be
// expected in its shifted form.
FilenameDateResult at(int y, int mo, int d, int h, int mi, int s, int ms = 0) {
  int64_t epoch = localToEpochMs({y, mo, d, h, mi, s, ms});
  return {epoch, localFieldsOf(epoch), true};
}
// A name without a usable time stands for local midnight, and the false flag tells it apart from a
// photo really taken at 00:00.
FilenameDateResult day(int y, int mo, int d) {
  int64_t epoch = localToEpochMs({y, mo, d, 0, 0, 0, 0});
  return {epoch, localFieldsOf(epoch), false};
}

TEST(FilenameDate, NamesWithTimes) {
  // In the last name the compact form wins although the dashed date comes first, so the order of
  // patterns outranks the position in the name.
  const std::vector<std::pair<std::string, FilenameDateResult>> cases = {
      {"IMG_20230714_183005.jpg", at(2023, 7, 14, 18, 30, 5)},
      {"PXL_20230714_183005123.jpg", at(2023, 7, 14, 18, 30, 5, 123)},
      {"Screenshot 2023-07-14 at 18.30.05.png", at(2023, 7, 14, 18, 30, 5)},
      {"2023-07-14 18-30-05.jpg", at(2023, 7, 14, 18, 30, 5)},
      {"2023-07-14_183005.mp4", at(2023, 7, 14, 18, 30, 5)},
      {"2023-07-14 18-30-05 then 20220101_101010.jpg", at(2022, 1, 1, 10, 10, 10)},
  };
  for (const auto& [name, expected] : cases) {
    auto got = parse(name);
    ASSERT_TRUE(got) << name;
    EXPECT_EQ(*got, expected) << name;
    EXPECT_EQ(got->dateTime, expected.dateTime) << name;
  }
}

TEST(FilenameDate, DateOnlyNames) {
  // Second 60 is no valid time, yet after the IMG_ prefix the date still counts. The same digits
  // without a prefix are refused in the next test.
  for (std::string name : {"IMG-20230714-WA0001.jpg", "2023-07-14.jpg", "img_20230714.jpg",
                           "Screenshot_20230714.png", "IMG_20230714_183060.jpg"}) {
    EXPECT_EQ(parse(name), day(2023, 7, 14)) << name;
  }
}

TEST(FilenameDate, NamesWithoutUsableDates) {
  for (std::string name :
       {"20230230_120000.jpg", "20230714_240000.jpg", "19891231_120000.jpg", "20280101_120000.jpg",
        "20230714_183060.jpg", "DSC_0001.JPG", "", "   ", "2023-07-14-01.jpg"}) {
    EXPECT_EQ(parse(name), std::nullopt) << name;
  }
  EXPECT_TRUE(parse("20270101_120000.jpg"));  // next year is still allowed
}

// The expected 03:30 needs the tests to run in a zone with this clock change.
TEST(FilenameDate, SkippedLocalTimeMovesOn) {
  // 02:30 does not exist on the spring-forward night in Berlin; the date still holds.
  auto got = parse("20240331_023000.jpg");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->dateTime.day, 31);
  EXPECT_EQ(got->dateTime.hour, 3);
  EXPECT_EQ(got->toString(), "FilenameDateResult(2024-03-31 03:30:00.000, hasTime: true)");
}

}  // namespace
}  // namespace ombrel::media
