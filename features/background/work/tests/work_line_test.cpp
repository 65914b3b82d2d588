/*
 * Checks what a person reads about uploads: the running line, the note left when a hold ends, and
 * the grouping of numbers both rely on. Small helpers build a busy status view or a hold summary,
 * and the tests then set the few fields a case needs. The upload key gets its own test because it
 * is compared as text and must not change its form with the desktop's language.
 */
#include "features/background/work/work_line.h"

#include <gtest/gtest.h>

#include "features/upload/status/upload_status.h"
#include "testing/src/scoped_locale.h"

namespace ombrel::background {
namespace {

using std::chrono::seconds;

// busy must be set, since a default view gives no line at all. Pending and active are added for
// the number shown.
UploadStatusView busyView(int64_t pending, int64_t active) {
  UploadStatusView view;
  view.busy = true;
  view.pending = pending;
  view.active = active;
  return view;
}

// The files left are pending plus active, 3 + 2 = 5, in both the text and the badge. Bytes and
// time left follow in that order, separated by commas.
TEST(UploadLine, CountsFilesLeftWithBytesAndTimeLeft) {
  EXPECT_EQ(uploadLine(UploadStatusView{}), std::nullopt);
  auto view = busyView(3, 2);
  view.bytesText = "3.2 of 7.5 MB";
  view.timeLeft = "About a minute left";
  view.fraction = 0.4;
  auto line = uploadLine(view);
  ASSERT_TRUE(line);
  EXPECT_EQ(line->title, "Uploading");
  EXPECT_EQ(line->text, "5 files left, 3.2 of 7.5 MB, About a minute left");
  EXPECT_EQ(line->badge, "5");
  EXPECT_EQ(line->fraction, 0.4);
  EXPECT_TRUE(line->big);
  EXPECT_TRUE(line->pausable);
  // One file fewer, 4 in all, is no longer big; the view above with 5 is.
  EXPECT_FALSE(uploadLine(busyView(3, 1))->big);
  auto one = uploadLine(busyView(0, 1));
  EXPECT_EQ(one->text, "1 file left");
  EXPECT_EQ(one->fraction, std::nullopt);  // no byte text, no bar

  auto noted = busyView(2, 0);
  noted.hint = "Waiting for the network";
  // A hint replaces the whole text, the file count included.
  EXPECT_EQ(uploadLine(noted)->text, "Waiting for the network");
  auto pausing = busyView(1'234, 0);
  pausing.pausing = true;
  EXPECT_EQ(uploadLine(pausing)->title, "Pausing uploads");
  EXPECT_EQ(uploadLine(pausing)->badge, "1,234");
  // Once pausing has begun there is nothing left to pause, so the line must stop offering it.
  EXPECT_FALSE(uploadLine(pausing)->pausable);
}

// The line's key, which tells a changed line from the same one, holds the fraction with a point on a
// German desktop too.
TEST(UploadLine, KeyUnderAGermanLocale) {
  // The key's parts are split by slashes: done comes first, the third is pending plus active, 3 +
  // 2 = 5, and the fraction ends it with six decimals.
  struct Case {
    int64_t done;
    double fraction;
    const char* key;
  };
  const Case cases[] = {
      {0, 0.4, "0/0/5/0.400000"}, {12, 0.0, "12/0/5/0.000000"}, {3, 0.125, "3/0/5/0.125000"}};
  ::ombrel::testing::ScopedGermanLocale german;
  // Without the locale the keys would have a point anyway and the test would pass without proving
  // anything, so it fails here instead. A German format would write 0,400000.
  ASSERT_TRUE(german.active()) << "the de_DE.UTF-8 locale is missing (locales-all)";
  for (const auto& c : cases) {
    auto view = busyView(3, 2);
    view.done = c.done;
    view.fraction = c.fraction;
    EXPECT_EQ(uploadLine(view)->key, c.key) << c.fraction;
  }
}

HoldSummary summary(HoldEnd end, seconds duration, std::set<WorkKind> kinds, int64_t uploaded = 0,
                    int64_t failed = 0) {
  HoldSummary s;
  s.end = end;
  s.duration = duration;
  s.kinds = std::move(kinds);
  s.uploaded = uploaded;
  s.failed = failed;
  return s;
}

// Row order mirrors the rules: a finished hold is mentioned only from 60 seconds on, failures
// outrank successes, and uploads outrank the other kinds.
TEST(HoldFinalNote, FollowsTheEndTheKindsAndTheCounts) {
  using K = WorkKind;
  struct Case {
    HoldSummary summary;
    std::optional<std::string> title;
  };
  // This summary and the next would earn a note by length and count; paused or inForeground alone
  // silences it.
  auto paused = summary(HoldEnd::finished, seconds(90), {K::upload, K::restore}, 3);
  paused.paused = true;
  auto inFront = summary(HoldEnd::finished, seconds(90), {K::upload}, 3);
  inFront.inForeground = true;
  auto syncFailed = summary(HoldEnd::finished, seconds(90), {K::sync});
  syncFailed.syncFailed = true;
  // Only 3 seconds long, yet it gets a note: the minute's minimum does not apply when the device
  // holds the work back.
  auto held = summary(HoldEnd::deviceHeld, seconds(3), {K::upload});
  held.heldReason = "Waiting for the charger";
  const std::vector<Case> cases = {
      {summary(HoldEnd::finished, seconds(59), {K::upload}, 4), std::nullopt},
      {summary(HoldEnd::finished, seconds(60), {K::upload}, 4), "Upload finished, 4 files"},
      {summary(HoldEnd::finished, seconds(60), {K::upload}, 1), "Upload finished, 1 file"},
      // A worker made anew during the hold: its counter went back, so no count is news.
      {summary(HoldEnd::finished, seconds(600), {K::upload}, -12), std::nullopt},
      {summary(HoldEnd::finished, seconds(600), {K::upload}, 0), std::nullopt},
      {summary(HoldEnd::finished, seconds(60), {K::upload, K::restore}, 3, 2), "2 uploads failed"},
      {summary(HoldEnd::finished, seconds(60), {K::upload}, 0, 1), "1 upload failed"},
      {paused, std::nullopt},
      {inFront, std::nullopt},
      {summary(HoldEnd::finished, seconds(60), {K::restore}), "Restore ended"},
      {summary(HoldEnd::finished, seconds(60), {K::readBack}), "Check finished"},
      {syncFailed, "Sync stopped"},
      {summary(HoldEnd::finished, seconds(60), {K::sync}), "Your library is up to date"},
      {summary(HoldEnd::finished, seconds(60), {K::scan}), std::nullopt},
      {held, "Upload is waiting"},
      {summary(HoldEnd::stuck, seconds(900), {K::upload}, 5), std::nullopt},
      {summary(HoldEnd::refused, seconds(900), {K::upload}, 5), std::nullopt},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    auto note = holdFinalNote(cases[i].summary);
    EXPECT_EQ(note ? std::optional(note->title) : std::nullopt, cases[i].title) << "case " << i;
  }
  // The text names what went up only when something did: 3 uploaded and 2 failed gives "3 went
  // up", while 0 uploaded leaves just the invitation to tap.
  auto failed = holdFinalNote(summary(HoldEnd::finished, seconds(60), {K::upload, K::restore}, 3, 2));
  EXPECT_EQ(failed->text, "3 went up. Tap to see why the others did not.");
  EXPECT_EQ(failed->route, "/diagnostics/uploads");
  EXPECT_EQ(holdFinalNote(summary(HoldEnd::finished, seconds(60), {K::upload}, 0, 2))->text,
            "Tap to see why.");
  EXPECT_EQ(holdFinalNote(held)->text, "Waiting for the charger. It goes on by itself.");
  EXPECT_EQ(holdFinalNote(summary(HoldEnd::finished, seconds(60), {K::sync}))->route, "/");
}

// 999 and 1,000 sit on either side of the first comma, and 1,234,567 needs two.
TEST(FormatCount, GroupsThousandsWithCommas) {
  EXPECT_EQ(formatCount(0), "0");
  EXPECT_EQ(formatCount(999), "999");
  EXPECT_EQ(formatCount(1'000), "1,000");
  EXPECT_EQ(formatCount(1'234'567), "1,234,567");
}

}  // namespace
}  // namespace ombrel::background
