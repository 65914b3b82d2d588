/*
 * Drives the row builders with table cases: scan() makes a snapshot, a builder turns it into a row
 * or nothing, and shownOf() flattens the result so that one comparison covers state, status,
 * detail and buttons. Title, location and push sit outside the tables and are checked on one row
 * per builder. The later tests cover the pause form, the footer, the progress share and the time
 * left. The time-left steps share one start value, so they work only in their written order.
 */
#include "features/background/work/work_rows.h"

#include <gtest/gtest.h>

namespace ombrel::background {
namespace {

using B = WorkButton;
using P = ScanPhase;
using S = WorkState;
using Buttons = std::vector<WorkButton>;

// The tables pass this text in as a reason and expect it back as the status. It also brings the
// runOnBattery button: the same paused snapshot with the uploads text gets none.
constexpr const char* kCharger = "Waiting for the charger";

ScanSnapshot scan(P phase, int64_t done, int64_t total, std::optional<std::string> message = std::nullopt,
                  int64_t found = 0, int64_t passedOver = 0) {
  ScanSnapshot snapshot;
  snapshot.status = {phase, std::move(message)};
  snapshot.counts = ScanCounts{done, total, found};
  snapshot.passedOver = passedOver;
  return snapshot;
}

// What a row shows, or "hidden".
struct Shown {
  std::string state;
  std::string status;
  std::optional<std::string> detail;
  Buttons trailing;
  // Buttons compare in order, so a row that offers pause before runOnBattery fails its case.
  bool operator==(const Shown&) const = default;
};
// GoogleTest finds this operator by argument-dependent lookup and prints both sides of a mismatch
// with it. Buttons appear as their integer values.
std::ostream& operator<<(std::ostream& out, const Shown& shown) {
  out << shown.state << " | " << shown.status << " | " << shown.detail.value_or("-") << " |";
  for (auto button : shown.trailing)
    out << " " << int(button);
  return out;
}
// A missing row becomes an ordinary value equal to kHidden, so hidden cases go through the same
// comparison and no empty optional is dereferenced.
Shown shownOf(const std::optional<WorkRow>& row) {
  if (!row) return {"hidden", "", std::nullopt, {}};
  return {workStateName(row->state), row->status, row->detail, row->trailing};
}
const Shown kHidden{"hidden", "", std::nullopt, {}};

TEST(FaceWorkRow, FollowsThePhaseAndHidesWhenEveryFileWasSeen) {
  struct Case {
    const char* name;
    std::optional<ScanSnapshot> face;
    Shown shown;
  };
  ScanSnapshot loading;
  // A row hides when done plus passed over reaches the total, as in 95 + 5 = 100. Two things keep
  // it despite full counts: a failure, and the regrouping message. The "Loading" message of a
  // starting scan does not become the status, and an empty waiting message falls back to
  // "Waiting".
  const std::vector<Case> cases{
      {"no face scan", std::nullopt, kHidden},
      {"counts loading", loading, kHidden},
      {"an empty library", scan(P::scanning, 0, 0), kHidden},
      {"done and passed over cover the total", scan(P::scanning, 95, 100, std::nullopt, 0, 5), kHidden},
      {"idle once done", scan(P::idle, 100, 100), kHidden},
      {"regrouping after the last file",
       scan(P::scanning, 100, 100, "Regrouping faces"),
       {"running", "Regrouping faces", std::nullopt, {B::pause}}},
      {"failed after the last file",
       scan(P::failed, 95, 100, std::nullopt, 0, 5),
       {"failed", "The face scan stopped", std::nullopt, {B::pause}}},
      {"failed with its reason",
       scan(P::failed, 3, 100, "The model could not load"),
       {"failed", "The model could not load", std::nullopt, {B::pause}}},
      {"scanning",
       scan(P::scanning, 3, 100, std::nullopt, 1),
       {"running", "Finding faces", "1 face", {B::pause}}},
      {"starting",
       scan(P::starting, 3, 100, "Loading", 1'234),
       {"running", "Finding faces", "1,234 faces", {B::pause}}},
      {"switched off", scan(P::off, 3, 100), {"paused", "Paused", std::nullopt, {B::pause}}},
      {"waiting for the charger",
       scan(P::paused, 3, 100, kCharger),
       {"waiting", kCharger, std::nullopt, {B::runOnBattery, B::pause}}},
      {"waiting for uploads",
       scan(P::paused, 3, 100, "Waiting for uploads to finish"),
       {"waiting", "Waiting for uploads to finish", std::nullopt, {B::pause}}},
      {"waiting without a word",
       scan(P::paused, 3, 100, ""),
       {"waiting", "Waiting", std::nullopt, {B::pause}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(shownOf(faceWorkRow(c.face)), c.shown) << c.name;
  const auto row = faceWorkRow(scan(P::scanning, 3, 100));
  EXPECT_EQ(row->title, "Faces");
  EXPECT_EQ(row->location, "/people");
  EXPECT_TRUE(row->push);
}

TEST(TextWorkRow, FollowsThePhaseAndHidesOnceDone) {
  struct Case {
    const char* name;
    std::optional<ScanSnapshot> text;
    Shown shown;
  };
  // Unlike regrouping faces, the message "Reading" does not keep a finished text scan on show, but
  // a failure at 100 of 100 does. While scanning, "Reading page 2" gives way to the fixed status.
  const std::vector<Case> cases{
      {"no text scan", std::nullopt, kHidden},
      {"done", scan(P::scanning, 100, 100, "Reading"), kHidden},
      {"failed once done",
       scan(P::failed, 100, 100),
       {"failed", "The text scan stopped", std::nullopt, {B::pause}}},
      {"scanning, with text found",
       scan(P::scanning, 40, 100, "Reading page 2", 2'500),
       {"running", "Reading text", "2,500 with text", {B::pause}}},
      {"switched off", scan(P::off, 40, 100), {"paused", "Paused", std::nullopt, {B::pause}}},
      {"waiting for the charger",
       scan(P::paused, 40, 100, kCharger),
       {"waiting", kCharger, std::nullopt, {B::runOnBattery, B::pause}}},
      {"waiting", scan(P::paused, 40, 100), {"waiting", "Waiting", std::nullopt, {B::pause}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(shownOf(textWorkRow(c.text)), c.shown) << c.name;
  const auto row = textWorkRow(scan(P::scanning, 3, 100));
  EXPECT_EQ(row->title, "Text in photos");
  EXPECT_EQ(row->location, "/search");
  EXPECT_FALSE(row->push);
}

TEST(ClipWorkRow, RunsOnlyWhereThisDeviceScansAndOffersPauseThereOrWhilePaused) {
  struct Case {
    const char* name;
    std::optional<ScanSnapshot> clip;
    bool here;
    Shown shown;
  };
  const char* elsewhere = "Looked at by your other devices, arriving from there";
  // With here false, a scanning or paused snapshot gives the same waiting row without buttons,
  // even when its message names the charger. Switched off is the exception: it reads "Paused" and
  // keeps the pause button on either kind of device.
  const std::vector<Case> cases{
      {"no content scan", std::nullopt, true, kHidden},
      {"done and passed over cover the total", scan(P::scanning, 90, 100, std::nullopt, 0, 10), true,
       kHidden},
      {"running here",
       scan(P::scanning, 10, 100),
       true,
       {"running", "Looking at photos", std::nullopt, {B::pause}}},
      {"idle here", scan(P::idle, 10, 100), true, {"running", "Looking at photos", std::nullopt, {B::pause}}},
      {"left to the other devices",
       scan(P::scanning, 10, 100),
       false,
       {"waiting", elsewhere, std::nullopt, {}}},
      {"waiting for the charger here",
       scan(P::paused, 10, 100, kCharger),
       true,
       {"waiting", kCharger, std::nullopt, {B::runOnBattery, B::pause}}},
      {"waiting elsewhere, for no charger of its own",
       scan(P::paused, 10, 100, kCharger),
       false,
       {"waiting", elsewhere, std::nullopt, {}}},
      {"paused here", scan(P::off, 10, 100), true, {"paused", "Paused", std::nullopt, {B::pause}}},
      {"paused, left to the other devices",
       scan(P::off, 10, 100),
       false,
       {"paused", "Paused", std::nullopt, {B::pause}}},
      {"failed here",
       scan(P::failed, 10, 100),
       true,
       {"failed", "The scan stopped", std::nullopt, {B::pause}}},
      {"failed once everything was seen",
       scan(P::failed, 100, 100, "Out of memory"),
       true,
       {"failed", "Out of memory", std::nullopt, {B::pause}}},
  };
  // Copies each case, because the table is const and scan() leaves the here flag to be filled in.
  for (auto c : cases) {
    if (c.clip) c.clip->here = c.here;
    EXPECT_EQ(shownOf(clipWorkRow(c.clip)), c.shown) << c.name;
  }
  const auto row = clipWorkRow(scan(P::scanning, 3, 100));
  EXPECT_EQ(row->title, "What is in photos");
  EXPECT_EQ(row->location, "/search");
  EXPECT_FALSE(row->push);
}

TEST(NearWorkRow, ComparesAlongTheFaceScanAndOffersTheReviewWhenFinished) {
  // The phase stays scanning in every case, so a waiting row has to come from waitText and not
  // from a paused phase as in the other builders.
  auto near = [](int64_t done, int64_t total, int64_t groups,
                 std::optional<std::string> wait = std::nullopt) {
    ScanSnapshot snapshot = scan(P::scanning, done, total);
    snapshot.groups = groups;
    snapshot.waitText = std::move(wait);
    return snapshot;
  };
  struct Case {
    const char* name;
    std::optional<ScanSnapshot> near;
    std::optional<ScanSnapshot> face;
    Shown shown;
  };
  // A finished comparison hides only when it found no groups: 40 of 40 with 0 groups is hidden, 1
  // of 1 with 2 groups stays as done with the review button. The face snapshot changes the status
  // only while that scan is running; idle at 9 of 9 counts as over. No row here offers pause.
  const std::vector<Case> cases{
      {"no near-duplicate scan", std::nullopt, std::nullopt, kHidden},
      {"finished without groups", near(40, 40, 0), std::nullopt, kHidden},
      {"finished, 1 photo and 2 groups",
       near(1, 1, 2),
       std::nullopt,
       {"done", "1 photo checked, 2 groups to review", std::nullopt, {B::review}}},
      {"finished, many",
       near(12'000, 12'000, 1),
       std::nullopt,
       {"done", "12,000 photos checked, 1 group to review", std::nullopt, {B::review}}},
      {"comparing", near(10, 40, 0), std::nullopt, {"running", "Comparing photos", std::nullopt, {}}},
      {"comparing while faces are found",
       near(10, 40, 3),
       scan(P::scanning, 1, 9),
       {"running", "Along with the face scan", "3 groups so far", {}}},
      {"comparing after the face scan",
       near(10, 40, 1),
       scan(P::idle, 9, 9),
       {"running", "Comparing photos", "1 group so far", {}}},
      {"waiting for the charger",
       near(10, 40, 0, kCharger),
       std::nullopt,
       {"waiting", kCharger, std::nullopt, {B::runOnBattery}}},
      {"waiting for uploads",
       near(10, 40, 0, "Waiting for uploads to finish"),
       std::nullopt,
       {"waiting", "Waiting for uploads to finish", std::nullopt, {}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(shownOf(nearWorkRow(c.near, c.face)), c.shown) << c.name;
  const auto row = nearWorkRow(near(1, 1, 2), std::nullopt);
  EXPECT_EQ(row->title, "Near duplicates");
  EXPECT_EQ(row->location, "/duplicates");
  EXPECT_TRUE(row->push);
  EXPECT_EQ(workFooter(*row, std::nullopt), "");
}

TEST(PauseForm, FollowsTheRowsState) {
  EXPECT_EQ(pauseForm(S::failed), PauseForm::tryAgain);
  EXPECT_EQ(pauseForm(S::paused), PauseForm::resume);
  EXPECT_EQ(pauseForm(S::done), PauseForm::none);
  EXPECT_EQ(pauseForm(S::running), PauseForm::pause);
  EXPECT_EQ(pauseForm(S::waiting), PauseForm::pause);
}

TEST(WorkFooter, JoinsTheCountsTheDetailAndTheTimeLeft) {
  WorkRow row;
  row.done = 1'234;
  row.total = 56'789;
  EXPECT_EQ(workFooter(row, std::nullopt), "1,234 of 56,789");
  row.detail = "12 faces";
  EXPECT_EQ(workFooter(row, std::string("about 15 min")), "1,234 of 56,789 · 12 faces · about 15 min left");
  // The done state alone empties the footer; both counts are still set, and the progress below
  // still reads them.
  row.state = S::done;
  row.detail.reset();
  EXPECT_EQ(workFooter(row, std::nullopt), "");
  EXPECT_DOUBLE_EQ(workProgress(row), 1'234.0 / 56'789.0);
  // A total of 0 has to give 0, not the result of a division by zero.
  row.total = 0;
  EXPECT_DOUBLE_EQ(workProgress(row), 0);
}

TEST(WorkTimeLeft, WaitsForFiveItemsAndTwentySecondsAndStartsAgainWhenTheRowStops) {
  WorkRow row;
  row.total = 1'000;
  WorkStart start;
  struct Step {
    const char* name;
    WorkState state;
    int64_t done;
    int64_t atSeconds;
    std::optional<std::string> shown;
  };
  // The start moves only when the count drops below it. 454 is less than the 470 before it but
  // more than the start of 450, so the start stays and 500 is still measured from second 0. After
  // the wait, 520 at 300 s is the new start: 100 items in 40 s with 380 left make 152 s, shown as
  // 2 min. Then 100 is below 520 and becomes the start: 200 items in 100 s with 700 left make 350
  // s, shown as 5 min.
  const std::vector<Step> steps{
      {"the first build remembers the start", S::running, 450, 0, std::nullopt},
      {"19 seconds", S::running, 470, 19, std::nullopt},
      {"only 4 items", S::running, 454, 60, std::nullopt},
      // 50 in 100 s with 500 left: 1000 s.
      {"50 items in 100 seconds", S::running, 500, 100, "about 15 min"},
      {"waiting forgets the start", S::waiting, 520, 200, std::nullopt},
      {"running again starts anew", S::running, 520, 300, std::nullopt},
      {"measured from the new start", S::running, 620, 340, "about 2 min"},
      {"the count went back", S::running, 100, 400, std::nullopt},
      {"from the count that went back", S::running, 300, 500, "about 5 min"},
  };
  // Each step depends on the start left by the one before, so steps cannot be reordered or run
  // alone.
  for (const auto& step : steps) {
    row.state = step.state;
    row.done = step.done;
    // The table counts in seconds, the function in milliseconds.
    EXPECT_EQ(workTimeLeft(row, step.atSeconds * 1000, start), step.shown) << step.name;
  }
  row.state = S::paused;
  // Called for its effect on the start, which the last step left set; a paused row has to clear it
  // to the default value.
  workTimeLeft(row, 600'000, start);
  EXPECT_EQ(start, WorkStart{});
}

}  // namespace
}  // namespace ombrel::background
