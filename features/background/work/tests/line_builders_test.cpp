// The builders that turn each kind of long work's state into its line, as tables of inputs and lines.
#include <gtest/gtest.h>

#include "core_sync/src/oplog/sync_progress.h"
#include "features/background/work/work_line.h"

namespace ombrel::background {
namespace {

// The shown part of a line and its flags, compared at once.
struct LineShown {
  std::string title;
  std::string text;
  std::optional<double> fraction{};
  bool big = false;
  bool operator==(const LineShown&) const = default;
};

// A missing fraction prints as -1, so a failed comparison tells it apart from 0, which is a bar at
// its start.
std::ostream& operator<<(std::ostream& out, const LineShown& s) {
  return out << '"' << s.title << "\" \"" << s.text << "\" " << (s.fraction ? *s.fraction : -1.0)
             << (s.big ? " big" : "");
}

// Takes only what LineShown compares. Kind, key, badge and the other flags are left out, so a test
// that cares about them has to check them itself.
LineShown shownOf(const WorkLine& line) {
  return {line.title, line.text, line.fraction, line.big};
}

// bulk sets two things at once: the loadingLibrary flag and a fraction of 0.25. Without it the
// activity keeps its default fraction.
sync::SyncActivity activity(sync::SyncPhase phase, std::string title,
                            std::optional<std::string> timeLeft = {}, bool bulk = false) {
  sync::SyncActivity a;
  a.phase = phase;
  a.title = std::move(title);
  a.timeLeft = std::move(timeLeft);
  a.loadingLibrary = bulk;
  if (bulk) a.fraction = 0.25;
  return a;
}

// Only the first comma splits: "Catching up, 3 of 10, then more" gives the title "Catching up" and
// the text "3 of 10, then more". A time left is added after a comma, or is the whole text when the
// headline had nothing to split off.
TEST(SyncLine, SplitsTheHeadlineAtItsFirstCommaAndKeepsTheTimeLeft) {
  using P = sync::SyncPhase;
  struct Case {
    sync::SyncActivity activity;
    std::string title, text;
    // bulk is expected in both big and urgent, so a library load is the one kind of sync row here
    // that has either flag. quiet belongs to the checking and tidying phases.
    bool quiet, bulk;
  };
  const std::vector<Case> cases = {
      {activity(P::loadingSnapshot, "Loading your library, 1,200 of 5,000 photos", "About 2 minutes left",
                true),
       "Loading your library", "1,200 of 5,000 photos, About 2 minutes left", false, true},
      {activity(P::catchingUp, "Catching up, 3 of 10, then more"), "Catching up", "3 of 10, then more", false,
       false},
      {activity(P::pushing, "Sending 4 changes", "A few seconds left"), "Sending 4 changes",
       "A few seconds left", false, false},
      {activity(P::checking, "Checking for changes"), "Checking for changes", "", true, false},
      {activity(P::tidying, "Finishing up"), "Finishing up", "", true, false},
  };
  for (const auto& c : cases) {
    auto line = syncLine(&c.activity);
    // Stops the test before an empty line would be dereferenced below.
    ASSERT_TRUE(line) << c.activity.title;
    EXPECT_EQ(line->kind, WorkKind::sync);
    EXPECT_EQ(line->title, c.title);
    EXPECT_EQ(line->text, c.text);
    EXPECT_EQ(line->quiet, c.quiet) << c.activity.title;
    EXPECT_EQ(line->big, c.bulk);
    EXPECT_EQ(line->urgent, c.bulk);
    EXPECT_EQ(line->fraction, c.activity.fraction);
    EXPECT_FALSE(line->pausable);
    // The key is the unsplit headline. The time left is not in it, so a new estimate alone does
    // not count as progress.
    EXPECT_EQ(line->key, c.activity.title);
  }
  EXPECT_EQ(syncLine(nullptr), std::nullopt);

  // The number passed in shows up only in the key; the text is fixed. The line is quiet, so a
  // waiting retry is no reason to start a hold.
  auto retry = syncRetryLine(2);
  EXPECT_EQ(shownOf(retry), (LineShown{"Syncing", "Could not finish, trying again in a minute"}));
  EXPECT_TRUE(retry.quiet);
  EXPECT_FALSE(retry.urgent || retry.pausable || retry.badge);
  EXPECT_EQ(retry.key, "2");
}

// The parameters pair each total with its done count, but the struct wants both totals first,
// hence the changed order. The four values share one type, so the compiler would not notice a
// swap.
MoveLineInput moving(int64_t files, int64_t filesDone, int64_t bytes, int64_t bytesDone) {
  return {true, MoveLineInput::Progress{files, bytes, filesDone, bytesDone}};
}

// Either limit alone makes a move big, and both must be passed, not just reached. 200 MiB is 200 x
// 1,048,576 = 209,715,200 bytes: exactly that many with 50 files stays small, and one byte more is
// big. The text counts in decimal megabytes, so the same size reads as 210 MB.
TEST(MoveLine, CountsFilesAndBytesAndIsBigPastFiftyFilesOr200MiB) {
  struct Case {
    MoveLineInput overview;
    std::optional<LineShown> shown;
  };
  // A default input gives no line, while a running move without progress, or with zero files,
  // still gets one that says it is looking. Without bytes the fraction comes from the files: 5 of
  // 10 is 0.5.
  const std::vector<Case> cases = {
      {MoveLineInput{}, std::nullopt},
      {MoveLineInput{true, std::nullopt}, LineShown{"Moving between stores", "Looking at what goes where"}},
      {moving(0, 0, 0, 0), LineShown{"Moving between stores", "Looking at what goes where"}},
      {moving(4, 1, 8'000'000, 2'000'000),
       LineShown{"Moving between stores", "1 of 4 files, 2.0 MB of 8.0 MB", 0.25, false}},
      {moving(10, 5, 0, 0), LineShown{"Moving between stores", "5 of 10 files", 0.5, false}},
      {moving(51, 0, 0, 0), LineShown{"Moving between stores", "0 of 51 files", 0.0, true}},
      {moving(50, 0, 209'715'200, 0),
       LineShown{"Moving between stores", "0 of 50 files, 0 MB of 210 MB", 0.0, false}},
      {moving(50, 0, 209'715'201, 0),
       LineShown{"Moving between stores", "0 of 50 files, 0 MB of 210 MB", 0.0, true}},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    auto line = moveLine(cases[i].overview, 0);
    // The index is printed because several rows share the same title and would be hard to tell
    // apart in a failure.
    EXPECT_EQ(line ? std::optional(shownOf(*line)) : std::nullopt, cases[i].shown) << "case " << i;
  }
  // The key moves with files done and each whole MiB moved, not with every byte.
  auto overview = moving(10, 3, 0, 0);
  // 1,048,575 bytes is one short of a MiB and still counts as zero whole ones, so the key stays;
  // the next byte makes it one and the key changes.
  EXPECT_EQ(moveLine(overview, 1'048'575)->key, moveLine(overview, 0)->key);
  EXPECT_NE(moveLine(overview, 1'048'576)->key, moveLine(overview, 0)->key);
  EXPECT_NE(moveLine(moving(10, 4, 0, 0), 0)->key, moveLine(overview, 0)->key);
}

// The state is "running" because the other states tried below, "stopped" and "finished", give no
// line. Tests change single fields on the returned value.
RestoreLineInput restoring(int64_t pending, int64_t restored, int64_t bytes = 0, int64_t bytesDone = 0) {
  RestoreLineInput view;
  view.state = "running";
  view.pending = pending;
  view.restored = restored;
  view.bytes = bytes;
  view.bytesDone = bytesDone;
  return view;
}

// The total is the sum of pending, restored, there, failed and other, and all but pending count as
// done. For the mixed case that is 2 + 3 + 1 + 1 + 1 = 8 with 6 done, so 0.75. The badge holds
// what is pending, 2.
TEST(RestoreLine, CountsTheItemsDoneOfAllAndEndsWithTheJob) {
  // 40 pending and 11 restored make 51 files, the first count past fifty, so this row also covers
  // the big flag.
  auto test = restoring(40, 11);
  test.mode = "test";
  auto mixed = restoring(2, 3);
  mixed.there = 1;
  mixed.failed = 1;
  mixed.other = 1;
  auto stopped = restoring(5, 5);
  stopped.state = "stopped";
  auto finished = restoring(0, 5);
  finished.state = "finished";
  struct Case {
    std::optional<RestoreLineInput> view;
    std::optional<LineShown> shown;
    std::optional<std::string> badge;
  };
  // Known bytes win over the file count: 900 of 1,000 bytes gives 0.9 although only 1 of 2 files
  // is done. An empty running job gives 1.0 instead of dividing by zero, and it has no badge.
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, std::nullopt},
      {stopped, std::nullopt, std::nullopt},
      {finished, std::nullopt, std::nullopt},
      {restoring(3, 1), LineShown{"Restoring", "1 of 4 files", 0.25, false}, "3"},
      {mixed, LineShown{"Restoring", "6 of 8 files", 0.75, false}, "2"},
      {test, LineShown{"Test restore", "11 of 51 files", 11.0 / 51.0, true}, "40"},
      {restoring(1, 1, 1'000, 900), LineShown{"Restoring", "1 of 2 files", 0.9, false}, "1"},
      {restoring(0, 0), LineShown{"Restoring", "0 of 0 files", 1.0, false}, std::nullopt},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    auto line = restoreLine(cases[i].view);
    EXPECT_EQ(line ? std::optional(shownOf(*line)) : std::nullopt, cases[i].shown) << "case " << i;
    if (line) {
      EXPECT_EQ(line->badge, cases[i].badge) << "case " << i;
    }
  }
  // 5,000 of 1,000 bytes would be 5.0; the fraction stops at a full bar.
  EXPECT_EQ(restoreFraction(restoring(1, 1, 1'000, 5'000)), 1.0);  // clamped
}

// The flag beside the counts picks the title, checking or moving, and nothing else in the line.
TEST(FreeLine, CountsFilesAndBytesOfTheRun) {
  struct Case {
    FreeLineInput progress;
    bool moving;
    LineShown shown;
  };
  // With a byte total the fraction follows the bytes, 500 of 1,000 = 0.5, where the files alone
  // would give 3 / 12 = 0.25. With no file total the text is empty and there is no fraction.
  const std::vector<Case> cases = {
      {{}, false, {"Checking files", "", std::nullopt, false}},
      {{3, 12, 0, 0, 0}, false, {"Checking files", "3 of 12 files", 0.25, false}},
      {{3, 12, 500, 1'000, 0}, true, {"Moving files to the Trash", "3 of 12 files", 0.5, false}},
      {{0, 51, 0, 0, 0}, false, {"Checking files", "0 of 51 files", 0.0, true}},
      {{1'200, 5'000, 0, 0, 0}, true, {"Moving files to the Trash", "1,200 of 5,000 files", 0.24, true}},
  };
  for (const auto& c : cases) {
    auto line = freeLine(c.progress, c.moving);
    EXPECT_EQ(shownOf(line), c.shown);
    EXPECT_EQ(line.kind, WorkKind::readBack);
  }
  // The moved count is part of the key.
  EXPECT_NE(freeLine({3, 12, 0, 0, 1}).key, freeLine({3, 12, 0, 0, 0}).key);
}

// This line is parsed back out of a sentence. The first word chooses the title: "Moving" means the
// Trash, and the other openings tried here mean checking.
TEST(CheckLine, ReadsTheCountsOfTheCheckText) {
  struct Case {
    std::string text;
    LineShown shown;
    std::string key;
  };
  // Dots and commas inside a number are both read as grouping, so "1.234 of 5.000" is 1,234 of
  // 5,000 and is written back with commas. A number of punctuation alone reads as 0, and a zero
  // total gives no fraction. The key is the bare done count, "1234", or the whole text when there
  // is no count to read.
  const std::vector<Case> cases = {
      {"Checking 3 of 12 files", {"Checking files", "3 of 12 files", 0.25, false}, "3"},
      {"Checking 1.234 of 5.000 files, 2 unreadable",
       {"Checking files", "1,234 of 5,000 files, 2 unreadable", 1'234.0 / 5'000.0, true},
       "1234"},
      {"Moving 0 of 51 files", {"Moving files to the Trash", "0 of 51 files", 0.0, true}, "0"},
      {"Checking ., of 0 files", {"Checking files", "0 of 0 files", std::nullopt, false}, "0"},
      {"Moving what is left", {"Moving files to the Trash", "", std::nullopt, false}, "Moving what is left"},
      {"Looking at the library", {"Checking files", "", std::nullopt, false}, "Looking at the library"},
  };
  for (const auto& c : cases) {
    auto line = checkLine(c.text);
    ASSERT_TRUE(line);
    EXPECT_EQ(shownOf(*line), c.shown) << c.text;
    EXPECT_EQ(line->key, c.key) << c.text;
    EXPECT_EQ(line->kind, WorkKind::readBack);
  }
  // No text means no check is running, so there is no line.
  EXPECT_EQ(checkLine(std::nullopt), std::nullopt);
}

// Texts that start with "Waiting" are skipped. The first one left supplies the title and the
// counts, and the rest are only numbered as more imports.
TEST(ImportLine, ReadsTheFirstShownTextAndCountsTheOthers) {
  struct Case {
    std::vector<std::string> texts;
    std::optional<LineShown> shown;
  };
  // A count without a total depends on its verb: "Zipping 1.500 files" is a total with 0 done,
  // while "Adding 51 from Holiday" is a plain count with no fraction, yet big because 51 is past
  // fifty. A verb the parser does not know falls back to "Adding files". A waiting import is not
  // among the "more": three texts with one waiting give "1 more import".
  const std::vector<Case> cases = {
      {{}, std::nullopt},
      {{"Waiting for the library", "Waiting for a folder"}, std::nullopt},
      {{"Adding 3 of 40 files"}, LineShown{"Adding files", "3 of 40 files", 0.075, false}},
      {{"Adding 1.200 of 4.000 files"}, LineShown{"Adding files", "1,200 of 4,000 files", 0.3, true}},
      {{"Adding 1,200 of 4,000"}, LineShown{"Adding files", "1,200 of 4,000 files", 0.3, true}},
      {{"Zipping 12 of 30 files"}, LineShown{"Zipping a folder", "12 of 30 files", 0.4, false}},
      {{"Zipping 1.500 files"}, LineShown{"Zipping a folder", "0 of 1,500 files", 0.0, true}},
      {{"Reading Holiday, 1.234 files found"},
       LineShown{"Reading files", "1,234 files found", std::nullopt, true}},
      {{"Reading"}, LineShown{"Reading files", "", std::nullopt, false}},
      {{"Adding 51 from Holiday"}, LineShown{"Adding files", "51 files", std::nullopt, true}},
      {{"Waiting for Holiday", "Adding 2 of 4 files", "Reading"},
       LineShown{"Adding files", "2 of 4 files, 1 more import", 0.5, false}},
      {{"Reading", "Adding 2 of 4 files", "Reading"},
       LineShown{"Reading files", "2 more imports", std::nullopt, false}},
      {{"Copying the library"}, LineShown{"Adding files", "", std::nullopt, false}},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    // Texts go in as the list stands, so their order decides which import is shown.
    auto line = importLine(cases[i].texts);
    EXPECT_EQ(line ? std::optional(shownOf(*line)) : std::nullopt, cases[i].shown) << "case " << i;
    if (line) {
      EXPECT_EQ(line->kind, WorkKind::import);
    }
  }
  // The key joins the texts that are not waiting, one per row. Any of them moving changes the key,
  // even one that is only counted in the shown line.
  EXPECT_EQ(importLine({"Waiting", "Adding 2 of 4 files", "Reading"})->key, "Adding 2 of 4 files\nReading");
}

// Unlike the file lines, a scan does not become big with its size: 1,200 items still give a small
// line.
TEST(ScanLine, NamesTheScanAndCountsItsItems) {
  struct Case {
    std::optional<int64_t> done, total;
    bool face;
    ScanLineOptions options;
    LineShown shown;
  };
  // The regrouping note counts only for a face scan, where it replaces the title and drops the
  // counts; with face false the same note changes nothing. The first option flag turns the text
  // scan's title into the learning one. Missing counts, or 0 of 0, leave the text empty and the
  // fraction unset.
  const std::vector<Case> cases = {
      {40, 1'200, true, {}, {"Finding faces", "40 of 1,200 items", 40.0 / 1'200.0, false}},
      {40, 1'200, true, {false, "Regrouping faces"}, {"Grouping faces", "", std::nullopt, false}},
      {40,
       1'200,
       false,
       {false, "Regrouping faces"},
       {"Reading text in photos", "40 of 1,200 items", 40.0 / 1'200.0, false}},
      {3, 4, false, {true, std::nullopt}, {"Learning what is in photos", "3 of 4 items", 0.75, false}},
      {std::nullopt, std::nullopt, false, {}, {"Reading text in photos", "", std::nullopt, false}},
      {0, 0, true, {}, {"Finding faces", "", std::nullopt, false}},
  };
  for (const auto& c : cases) {
    auto line = scanLine(7, c.done, c.face, c.total, c.options);
    EXPECT_EQ(shownOf(line), c.shown);
    EXPECT_EQ(line.kind, WorkKind::scan);
    EXPECT_FALSE(line.big || line.urgent || line.quiet || line.pausable);
  }
  // Each pair differs in one value, first the leading number and then the done count, which shows
  // that both are in the key.
  EXPECT_NE(scanLine(1, 5, true, 10).key, scanLine(2, 5, true, 10).key);
  EXPECT_NE(scanLine(1, 5, true, 10).key, scanLine(1, 6, true, 10).key);
}

}  // namespace
}  // namespace ombrel::background
