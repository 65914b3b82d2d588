/*
 * Checks the log page's text functions on hand-made entries, with tables of cases for tags, names
 * and the filter. The entry helper fills in a fixed time and the zone is set to UTC, so expected
 * times and file names can be written out literally.
 */
#include "features/diagnostics/log/log_lines.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace ombrel::diagnostics::log_lines_test {

// Line times are local: the tests read them in UTC.
const bool kInUtc = [] {
  // The 1 replaces a TZ that is already set, and tzset makes the C library read the new value.
  setenv("TZ", "UTC", 1);
  tzset();
  return true;
}();

// The default time is in microseconds and falls on 2024-05-01 at 10:11:12.345 UTC.
LogEntry entry(int level, std::string logger, std::string message, std::optional<std::string> error = {},
               int64_t timeUs = 1'714'558'272'345'000) {
  return {timeUs, Level::byValue(level), std::move(logger), std::move(message), std::move(error)};
}

TEST(LogLines, SeveritiesTagsAndShortNames) {
  const struct {
    int level;
    const char* tag;
  } levels[] = {{300, "DEBUG"}, {500, "DEBUG"},  {700, "DEBUG"}, {800, "INFO"},
                {900, "WARN"},  {1000, "ERROR"}, {1200, "ERROR"}};
  for (const auto& c : levels)
    EXPECT_EQ(severityTag(severityOf(c.level)), c.tag) << c.level;

  // "ombrelx" shows that the dot belongs to the prefix, and "qt.qml" that other names stay whole.
  const struct {
    const char* name;
    const char* shown;
  } names[] = {{"ombrel", "app"},
               {"ombrel.upload", "upload"},
               {"ombrel.upload @service", "upload @service"},
               {"ombrelx", "ombrelx"},
               {"qt.qml", "qt.qml"}};
  for (const auto& c : names)
    EXPECT_EQ(shortLoggerName(c.name), c.shown);
}

TEST(LogLines, OneLineInItsPieces) {
  ASSERT_TRUE(kInUtc);
  const LogLineParts info = lineParts(entry(800, "ombrel.upload", "sent 3"));
  EXPECT_EQ(info.time, "10:11:12.345 ");
  EXPECT_EQ(info.tag, "INFO  ");
  EXPECT_FALSE(info.error);
  EXPECT_EQ(info.head, "upload: ");
  EXPECT_EQ(info.message, "sent 3");
  EXPECT_EQ(info.errorType, "");

  // Markup in a message must come through unchanged; lineParts does no escaping.
  const LogLineParts failed = lineParts(entry(1000, "ombrel", "<b>no</b>", "StoreException"));
  EXPECT_EQ(failed.tag, "ERROR ");
  EXPECT_TRUE(failed.error);
  EXPECT_EQ(failed.head, "app: ");
  EXPECT_EQ(failed.message, "<b>no</b>");
  EXPECT_EQ(failed.errorType, "StoreException");
  EXPECT_EQ(logFileName(1'714'558'272'345), "ombrel-log-20240501-101112.txt");
}

TEST(LogLines, TheFilterMatchesMessageFullNameAndErrorInAnyCase) {
  const LogEntry e = entry(900, "ombrel.sync", "Round Ended", "TimeoutError");
  // "WARN" and "10:11" find nothing because the tag and the time are not searched. The last case
  // matches by text but not by severity, and a line must pass both.
  const struct {
    const char* query;
    std::set<LogSeverity> shown;
    bool visible;
  } cases[] = {
      {"", {}, true},
      {"   ", {}, true},
      {"  round ", {}, true},
      {"OMBREL", {}, true},
      {"ombrel.sync", {}, true},
      {"timeout", {}, true},
      {"WARN", {}, false},
      {"10:11", {}, false},
      {"", {LogSeverity::warning}, true},
      {"", {LogSeverity::error, LogSeverity::info}, false},
      {"round", {LogSeverity::error}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(lineVisible(e, searchNeedle(c.query), c.shown), c.visible) << '"' << c.query << '"';
}

TEST(LogLines, ChipsCountTheWholeBufferAndShowDebugOnlyWhenItMatters) {
  const std::vector<LogEntry> entries{entry(1000, "ombrel", "a"), entry(900, "ombrel", "b"),
                                      entry(900, "ombrel", "c"), entry(800, "ombrel", "d")};
  const auto counts = severityCounts(entries);
  const auto labels = [](const std::vector<LogChip>& chips) {
    std::vector<std::string> out;
    for (const LogChip& chip : chips)
      out.push_back(chip.label + (chip.selected ? "*" : ""));
    return out;
  };
  // The star marks a selected chip; choosing one leaves the others in place with their counts.
  EXPECT_EQ(labels(logChips(counts, {LogSeverity::warning}, Level::info)),
            (std::vector<std::string>{"Errors 1", "Warnings 2*", "Info 1"}));
  // Level::fine keeps debug lines, so the chip appears even with a count of 0.
  EXPECT_EQ(labels(logChips(counts, {}, Level::fine)),
            (std::vector<std::string>{"Errors 1", "Warnings 2", "Info 1", "Debug 0"}));
  // The root level keeps no debug lines here, but the one entry at 500 counts as debug and brings
  // its chip back.
  EXPECT_EQ(labels(logChips(severityCounts({entry(500, "ombrel", "x")}), {}, Level::info)),
            (std::vector<std::string>{"Errors 0", "Warnings 0", "Info 0", "Debug 1"}));
}

}  // namespace ombrel::diagnostics::log_lines_test
