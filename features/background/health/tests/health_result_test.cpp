/*
 * Pins down the stored form of a health result and the rules that work on it: what is read from
 * damaged texts, when the next check is due, how long an attempt counts as recent, and how the log
 * line reads. The tests feed fixed times and hand-made results to plain functions; just the
 * attempt test needs a database. Calendar rules work in local time, so tests that expect certain
 * dates set the time zone first and build their times after it.
 */
#include "features/background/health/health_result.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <clocale>

#include "core_sync/tests/query_fixtures.h"
#include "testing/src/scoped_time_zone.h"

namespace ombrel::background {
namespace {

// Reads the fields in the zone that is current at the call, so the same arguments give different
// milliseconds under another ScopedTimeZone.
int64_t localMs(int year, int month, int day, int hour = 0, int minute = 0) {
  return QDateTime(QDate(year, month, day), QTime(hour, minute)).toMSecsSinceEpoch();
}

// Fills each field with a value other than its default, so one lost on the way to JSON and back
// would show. One finding names a device and the other does not, which covers both written forms.
HealthResult fullResult() {
  HealthResult result;
  result.checkedMs = 1'700'000'000'123;
  result.findings = {{HealthFault::historyUnreadable, 2, 9, "dev-b"},
                     {HealthFault::thumbnailMissing, 1, 48, {}}};
  result.sampled = {1, 9, 2, 48, 6, 2, 1, 48, 123'456};
  result.writeBackHelps = true;
  result.background = true;
  return result;
}

TEST(HealthResultJson, WritesTheStoredFormInItsKeyOrderAndReadsItBack) {
  // Compared as a whole text, so a change in the order of the keys fails as well as a change in a
  // value.
  const auto text = encodeHealthResult(fullResult());
  EXPECT_EQ(
      text,
      "{\"v\":2,\"checkedMs\":1700000000123,\"findings\":[{\"fault\":\"historyUnreadable\",\"count\":2,"
      "\"of\":9,\"device\":\"dev-b\"},{\"fault\":\"thumbnailMissing\",\"count\":1,\"of\":48}],\"sampled\":"
      "{\"chunks\":1,\"batches\":9,\"indexes\":2,\"thumbs\":48,\"large\":6,\"originals\":2,\"parts\":1,"
      "\"heads\":48,\"bytes\":123456},\"writeBackHelps\":true,\"bg\":true}");
  EXPECT_EQ(healthResultFromJson(text), fullResult());
  HealthResult plain;
  plain.checkedMs = 5;
  // A total of 0 means there is none to tell; of is then left out, as bg is when false, and both
  // read back as their defaults.
  plain.findings = {{HealthFault::snapshotUnreadable, 1, 0, {}}};
  const auto plainText = encodeHealthResult(plain);
  EXPECT_EQ(plainText.find("\"bg\""), std::string::npos);
  EXPECT_EQ(plainText.find("\"of\""), std::string::npos);
  EXPECT_EQ(healthResultFromJson(plainText), plain);
  EXPECT_TRUE(copyFlagged(plain).background);
}

TEST(HealthResultJson, ReadsNothingFromTextsThatAreNoResult) {
  // Version and time must both be there as whole numbers, and the version must be 2: a 1, a "2" in
  // quotes and a 5.5 each make the text unusable.
  const std::optional<std::string> cases[] = {std::nullopt,
                                              "",
                                              "not json",
                                              "[]",
                                              "{\"v\":1,\"checkedMs\":5}",
                                              "{\"v\":\"2\",\"checkedMs\":5}",
                                              "{\"v\":2,\"checkedMs\":\"5\"}",
                                              "{\"v\":2,\"checkedMs\":5.5}",
                                              "{\"v\":2}"};
  for (const auto& text : cases)
    EXPECT_EQ(healthResultFromJson(text), std::nullopt) << text.value_or("(none)");
}

TEST(HealthResultJson, ReadsOddFieldsAsTheirDefaultsAndDropsUnknownFaults) {
  // Only version and time decide whether there is a result. The unknown fault and the bare text
  // are dropped, while originalMissing stays with 0 for its quoted count and its broken total. A
  // quoted "true" and a 1 do not count as true.
  auto result = healthResultFromJson(
      "{\"v\":2,\"checkedMs\":7,\"findings\":[{\"fault\":\"gone\",\"count\":1},{\"fault\":"
      "\"originalMissing\","
      "\"count\":\"3\",\"of\":2.5,\"device\":4},\"odd\"],\"sampled\":[1],\"writeBackHelps\":\"true\",\"bg\":"
      "1}");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->checkedMs, 7);
  EXPECT_EQ(result->findings, (std::vector<HealthFinding>{{HealthFault::originalMissing, 0, 0, {}}}));
  EXPECT_EQ(result->sampled, HealthSampled{});
  EXPECT_FALSE(result->writeBackHelps);
  EXPECT_FALSE(result->background);
  // One odd number falls back to 0 without taking its neighbours with it.
  auto sampled = healthResultFromJson("{\"v\":2,\"checkedMs\":7,\"sampled\":{\"thumbs\":4,\"large\":\"x\"}}");
  ASSERT_TRUE(sampled);
  EXPECT_EQ(sampled->sampled.thumbs, 4);
  EXPECT_EQ(sampled->sampled.large, 0);
}

TEST(HealthDue, IsTheSameDayNextMonthCutToItsLastDayAtLocalMidnight) {
  for (const char* zone : {"UTC", "Europe/Berlin", "America/Los_Angeles"}) {
    // Must stand before the cases, because localMs() uses the zone set here.
    testing::ScopedTimeZone scope(zone);
    struct Case {
      int64_t checked;
      int64_t due;
    };
    // 31 January has no counterpart in February, so it is cut to the 28th, or the 29th in 2024.
    // The time of day is dropped: checked at 14:05, due from 00:00.
    const Case cases[] = {{localMs(2025, 1, 31, 14, 5), localMs(2025, 2, 28)},
                          {localMs(2024, 1, 31, 23, 59), localMs(2024, 2, 29)},
                          {localMs(2025, 3, 15, 9, 0), localMs(2025, 4, 15)},
                          {localMs(2025, 12, 20, 8, 0), localMs(2026, 1, 20)},
                          {localMs(2025, 10, 31, 1, 0), localMs(2025, 11, 30)}};
    for (const auto& c : cases) {
      EXPECT_EQ(nextHealthCheckDue(c.checked), c.due) << zone << " " << c.checked;
      EXPECT_FALSE(isHealthCheckDue(c.checked, c.due - 1)) << zone;
      EXPECT_TRUE(isHealthCheckDue(c.checked, c.due)) << zone;
    }
  }
}

TEST(HealthDue, IsDueWithoutAResultAndWhenTheClockWentBack) {
  const int64_t checked = localMs(2025, 5, 10, 12);
  EXPECT_TRUE(isHealthCheckDue(std::nullopt, checked));
  // A result from the future would otherwise hold off checks until the clock caught up with it.
  EXPECT_TRUE(isHealthCheckDue(checked, checked - 1));
  EXPECT_FALSE(isHealthCheckDue(checked, checked));
}

TEST(HealthAttempt, IsRecentForAnHourAfterItsStart) {
  sync::db::fixtures::TestIndex index;
  const int64_t start = 1'700'000'000'000;
  EXPECT_FALSE(isHealthAttemptRecent(*index, start));
  index->putKv(kHealthAttemptKey, std::to_string(start));
  struct Case {
    int64_t after;
    bool recent;
  };
  // The hour is open at its end: 3'599'999 ms after the start is recent, 3'600'000 is not. An
  // attempt that lies ahead of the clock, the -1, does not block either.
  for (const auto& c : {Case{0, true}, Case{59 * 60'000, true}, Case{3'599'999, true}, Case{3'600'000, false},
                        Case{61 * 60'000, false}, Case{-1, false}})
    EXPECT_EQ(isHealthAttemptRecent(*index, start + c.after), c.recent) << c.after;
  index->putKv(kHealthAttemptKey, "soon");
  EXPECT_FALSE(isHealthAttemptRecent(*index, start));
}

// Under a locale whose C library writes a decimal comma, the size still reads with a point.
TEST(HealthLog, TheSizeReadKeepsItsPointUnderAGermanLocale) {
  testing::ScopedTimeZone scope("UTC");
  // Copied into a string, because a later setlocale call may overwrite the text the pointer refers
  // to.
  const std::string before = std::setlocale(LC_ALL, nullptr);
  ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr)
      << "the de_DE.UTF-8 locale is missing (locales-all)";
  HealthResult fine;
  fine.checkedMs = localMs(2025, 3, 4, 10);
  fine.sampled = {1, 3, 2, 48, 6, 2, 1, 48, 3'250'586};
  const std::string line = healthResultLine(fine);
  // Put back before the expectation, so the tests that follow run under the old locale whatever
  // the outcome.
  std::setlocale(LC_ALL, before.c_str());
  EXPECT_TRUE(line.ends_with(", 48 sizes, 3.1 MiB")) << line;
}

TEST(HealthLog, SaysWhatWasReadAndWhatWasFound) {
  testing::ScopedTimeZone scope("UTC");
  HealthResult fine;
  fine.checkedMs = localMs(2025, 3, 4, 10);
  // 3'250'586 bytes divided by 1'048'576 give just over 3.1, the figure at the end of the line.
  fine.sampled = {1, 3, 2, 48, 6, 2, 1, 48, 3'250'586};
  EXPECT_EQ(
      healthResultLine(fine),
      "bucket check. Checked 4 Mar 2025: all fine; read 1 snapshot chunks, 3 op batches, 2 index manifests, "
      "48 thumbnails, 6 large thumbnails, 2 originals, 1 originals in part, 48 sizes, 3.1 MiB");
  auto found = copyFlagged(fine);
  // The second finding has no total, so the line says snapshotUnreadable 1 without an "of".
  found.findings = {{HealthFault::thumbnailMissing, 1, 54, {}}, {HealthFault::snapshotUnreadable, 1, 0, {}}};
  const std::string head =
      "bucket check in the background. Checked 4 Mar 2025, found: thumbnailMissing 1 of 54, "
      "snapshotUnreadable 1; "
      "read 1 snapshot chunks";
  EXPECT_EQ(healthResultLine(found).substr(0, head.size()), head);
}

TEST(HealthTick, ChecksEveryThreeDaysInFrontAndMonthlyBehind) {
  testing::ScopedTimeZone scope("UTC");
  const int64_t hour = 3'600'000;
  const int64_t jan31 = localMs(2025, 1, 31, 10);
  const int64_t mar15 = localMs(2025, 3, 15, 10);
  struct Case {
    bool inFront;
    std::optional<int64_t> checked;
    int64_t now;
    bool recent;
    bool checks;
  };
  // In front the limit lies between 71 and 73 hours after the last check; behind the window the
  // calendar month decides, so 31 January is due on 28 February. A recent attempt holds back both,
  // and a clock that went back makes both due.
  const Case cases[] = {
      {true, jan31, jan31 + 71 * hour, false, false},
      {true, jan31, jan31 + 73 * hour, false, true},
      {true, jan31, jan31 + 73 * hour, true, false},
      {true, std::nullopt, jan31, false, true},
      {true, jan31, jan31 - hour, false, true},  // the clock went back
      {false, jan31, localMs(2025, 2, 27, 23, 59), false, false},
      {false, jan31, localMs(2025, 2, 28), false, true},
      {false, mar15, localMs(2025, 4, 14, 23, 59), false, false},
      {false, mar15, localMs(2025, 4, 15), false, true},
      {false, mar15, localMs(2025, 4, 15), true, false},
      {false, mar15, mar15 - 1, false, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(healthTickChecks(c.inFront, c.checked, c.now, c.recent), c.checks)
        << c.inFront << " " << c.checked.value_or(-1) << " " << c.now;
}

}  // namespace
}  // namespace ombrel::background
