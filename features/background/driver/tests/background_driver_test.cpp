// The driver against a small host on the same channel registry, on a clock the test moves.
#include "features/background/driver/background_driver.h"

#include <gtest/gtest.h>

#include "core/log/log.h"
#include "features/background/screens/tests/fake_scanner.h"
#include "testing/src/fake_ui_timers.h"
#include "testing/src/spin_until.h"

namespace ombrel::background {
namespace {

using ombrel::testing::spinUntil;
// The driver's clock counts microseconds; tests speak in seconds.
constexpr int64_t kSecond = 1'000'000;

// Plays the driver's surroundings: the host end of the channel, the sources and the timers. A test
// sets the fields, calls make(), moves the clock with tickAt() and then reads calls_ or the
// driver. The sources read the fields at each call, so a change after make() is seen at the next
// step.
class BackgroundDriverTest : public ::testing::Test {
 protected:
  BackgroundDriverTest() {
    configureLogging();
    // The log buffer outlives a single test, so entries of an earlier one would otherwise show up
    // in backgroundLines().
    Log::buffer().clear();
    // Each call is recorded before it is answered, so calls_ also holds those a silent host leaves
    // open. route_ is not cleared by "takeRoute": the same route is handed out again until the
    // test changes it.
    host_.setCallHandler([this](const MethodCall& call, const ChannelResult& result) {
      calls_.push_back(call);
      if (silent_) return kept_.push_back({call.method, result});
      if (call.method == "update") return result.success(answer_);
      if (call.method == "takeRoute") return route_ ? result.success(*route_) : result.success();
      result.success();
    });
  }

  void make() {
    BackgroundDriver::Sources sources;
    sources.nowUs = [this] { return now_; };
    sources.inFront = [this] { return inFront_; };
    sources.session = [this] { return unlocked_ ? SessionStateKind::Unlocked : SessionStateKind::Locked; };
    sources.uploads = [this] { return view_; };
    sources.openRoute = [this](const std::string& route) { opened_.push_back(route); };
    sources.setHeld = [this](bool held) { held_ = held; };
    sources.imports = [this] { return imports_; };
    sources.moves = [this] { return moves_; };
    // Hands on the current status before it returns, as the driver's Sources ask. The call comes
    // before the move, since a moved-from function can't be relied on. Only a weak reference to
    // the handle stays here, so syncHandle_ expires as soon as the driver drops its own.
    sources.syncStatuses = [this](std::function<void(const SyncStatus&)> onStatus) {
      onStatus(sync_);
      syncListener_ = std::move(onStatus);
      auto handle = std::make_shared<int>(0);
      syncHandle_ = handle;
      return StreamHandle(handle);
    };
    sources.faceScanner = [this] { return face_; };
    sources.textScanner = [this] { return text_; };
    // Ticks come from the test only.
    driver_ = std::make_unique<BackgroundDriver>(registry_, sources, std::chrono::hours(1), &timers_);
    settle();
    // The driver already calls "stop" and "takeRoute" at its start; dropping them lets a test
    // compare methods() with just the calls its own steps cause.
    calls_.clear();
  }
  // Replies come through the registry's mailbox: a few rounds of the event loop deliver them and theirs.
  void settle() {
    for (int round = 0; round < 4; ++round)
      QCoreApplication::processEvents();
  }
  // The seconds are a point in time, not a step: tickAt(70) after tickAt(0) is one step with 70 s
  // between. It leaves timers_ alone, so waits for the host run out only through
  // timers_.advance().
  void tickAt(int64_t seconds) {
    now_ = seconds * kSecond;
    driver_->tick();
    settle();
  }
  // busy follows pending, so uploading(0, n) means both nothing left and nothing running. done is
  // the worker's running total, not the count of one hold.
  void uploading(int64_t pending, int64_t done, int64_t failed = 0) {
    UploadStatusView view;
    view.busy = pending > 0;
    view.pending = pending;
    view.done = done;
    view.failed = failed;
    view_ = view;
  }
  std::vector<std::string> methods() const {
    std::vector<std::string> out;
    for (const auto& call : calls_)
      out.push_back(call.method);
    return out;
  }
  // Searches from the back for the newest call, null when there is none. The pointer leads into
  // calls_, so it must not be used after another call has been recorded.
  const MethodCall* last(const std::string& method) const {
    for (auto it = calls_.rbegin(); it != calls_.rend(); ++it)
      if (it->method == method) return &*it;
    return nullptr;
  }

  static std::vector<std::string> backgroundLines() {
    std::vector<std::string> lines;
    for (const auto& entry : Log::buffer().entries())
      if (entry.loggerName == "ombrel.background") lines.push_back(entry.message);
    return lines;
  }

  // Declared first and so destroyed last, after the channel ends that were built on it.
  ChannelRegistry registry_;
  MethodChannel host_{registry_, channelName("background_activity"), ChannelSide::Host};
  testing::FakeUiTimers timers_;
  std::vector<MethodCall> calls_;
  // A silent host keeps every call and answers none.
  bool silent_ = false;
  std::vector<std::pair<std::string, ChannelResult>> kept_;
  ChannelValue answer_ = "held";
  std::optional<std::string> route_;
  int64_t now_ = 0;
  bool inFront_ = false;
  bool unlocked_ = true;
  bool held_ = false;
  std::optional<UploadStatusView> view_;
  std::vector<std::string> opened_;
  std::optional<folder_import::ImportState> imports_;
  std::optional<std::pair<MoveLineInput, int64_t>> moves_;
  SyncStatus sync_;
  std::function<void(const SyncStatus&)> syncListener_;
  std::weak_ptr<void> syncHandle_;
  std::shared_ptr<testing::FakeScanner> face_, text_;
  // Declared last so that it is destroyed first, while the registry, the timers and the fields its
  // sources read still exist.
  std::unique_ptr<BackgroundDriver> driver_;
};

// Without a title the status says only that a round runs and carries no activity to make a line
// from.
SyncStatus syncing(std::optional<std::string> title = std::nullopt) {
  SyncStatus status;
  status.syncing = true;
  if (title) {
    sync::SyncActivity activity;
    activity.phase = sync::SyncPhase::pushing;
    activity.title = *title;
    activity.timeLeft = "About a minute left";
    status.activity = activity;
  }
  return status;
}

// No error stands for a round that ended well.
SyncStatus roundEnded(std::optional<std::string> error) {
  SyncStatus status;
  status.finishedARound = true;
  status.lastError = std::move(error);
  return status;
}

TEST_F(BackgroundDriverTest, AnUploadHoldShowsItsLineAndLeavesANoteWithTheAppAway) {
  make();
  uploading(10, 100);
  tickAt(0);  // big: ten files left
  EXPECT_EQ(methods(), std::vector<std::string>{"update"});
  EXPECT_TRUE(driver_->holding());
  EXPECT_TRUE(held_);
  ASSERT_TRUE(driver_->shown().has_value());
  EXPECT_EQ(driver_->shown()->text, "10 files left");
  const auto* update = last("update");
  // The badge travels as text, not as a number.
  EXPECT_EQ(update->arguments.map()->at("badge"), ChannelValue("10"));
  EXPECT_EQ(update->arguments.map()->at("uploads"), ChannelValue(true));

  uploading(5, 105);
  for (int s = 1; s <= 70; ++s)
    tickAt(s);
  EXPECT_TRUE(driver_->holding());
  // The hold began at a total of 100 and ends at 110, so the note must say 110 - 100 = 10 files
  // rather than the worker's total.
  uploading(0, 110);
  for (int s = 71; s <= 80; ++s)
    tickAt(s);
  EXPECT_FALSE(driver_->holding());
  EXPECT_FALSE(held_);
  ASSERT_NE(last("stop"), nullptr);
  const auto* finish = last("finish");
  ASSERT_NE(finish, nullptr);
  EXPECT_EQ(finish->arguments.map()->at("title"), ChannelValue("Upload finished, 10 files"));
  EXPECT_EQ(finish->arguments.map()->at("route"), ChannelValue("/uploads"));
}

TEST_F(BackgroundDriverTest, ASyncRoundHoldsWithItsLineAndEndsWithTheLibraryUpToDate) {
  // Set before the driver subscribes, because syncStatuses hands on the current status at that
  // moment.
  sync_ = syncing("Sending changes, 3 of 30");
  make();
  tickAt(0);
  ASSERT_EQ(driver_->lines().count(WorkKind::sync), 1u);
  EXPECT_FALSE(driver_->holding());  // small work settles first
  tickAt(5);
  ASSERT_TRUE(driver_->holding());
  EXPECT_EQ(driver_->shown()->title, "Sending changes");
  // The activity's title is split at its comma: the first part becomes the line's title, and the
  // rest is joined with the time left.
  EXPECT_EQ(driver_->shown()->text, "3 of 30, About a minute left");
  EXPECT_TRUE(held_);

  // Goes straight to the driver's listener, so the line disappears without a step. The hold itself
  // ends only in the steps that follow.
  syncListener_(roundEnded(std::nullopt));
  EXPECT_EQ(driver_->lines().count(WorkKind::sync), 0u);
  for (int s = 65; s <= 70; ++s)
    tickAt(s);
  EXPECT_FALSE(driver_->holding());
  ASSERT_NE(last("finish"), nullptr);
  EXPECT_EQ(last("finish")->arguments.map()->at("title"), ChannelValue("Your library is up to date"));

  // Locking lets go of the sync service; unlocking listens again.
  unlocked_ = false;
  tickAt(71);
  EXPECT_TRUE(syncHandle_.expired());
  unlocked_ = true;
  tickAt(72);
  EXPECT_FALSE(syncHandle_.expired());
}

TEST_F(BackgroundDriverTest, FailedSyncRoundsDuringAHoldCountUpToThreeRetryLines) {
  sync_ = syncing("Sending changes, 3 of 30");
  make();
  tickAt(0);
  tickAt(5);
  ASSERT_TRUE(driver_->holding());
  // None means there is no sync line at all. The text is the same for each retry, so the key,
  // which is the failure count, is what tells one retry line from the next.
  auto retryKey = [this]() -> std::optional<std::string> {
    auto it = driver_->lines().find(WorkKind::sync);
    if (it == driver_->lines().end()) return std::nullopt;
    EXPECT_EQ(it->second.text, "Could not finish, trying again in a minute");
    return it->second.key;
  };
  // Statuses arrive between the steps; no step runs until the end, so the hold stays.
  struct Status {
    SyncStatus status;
    std::optional<std::string> key;
  };
  // A failure counts once until a running round arms the count again: "offline" twice stays at 1,
  // and "offline", running, "offline" gives 2. A running round without an activity leaves no sync
  // line, hence the empty keys in between.
  const std::vector<Status> statuses = {
      {roundEnded("offline"), "1"},
      {roundEnded("offline"), "1"},  // the same failure seen again
      {syncing(), std::nullopt},
      {roundEnded("offline"), "2"},
      {syncing(), std::nullopt},
      {roundEnded(std::nullopt), std::nullopt},  // a good round starts the count again
      {roundEnded("offline"), "1"},
      {syncing(), std::nullopt},
      {roundEnded("offline"), "2"},
      {syncing(), std::nullopt},
      {roundEnded("offline"), "3"},
      {syncing(), std::nullopt},
      {roundEnded("offline"), std::nullopt},  // the fourth shows nothing
  };
  for (size_t i = 0; i < statuses.size(); ++i) {
    syncListener_(statuses[i].status);
    EXPECT_EQ(retryKey(), statuses[i].key) << "status " << i;
  }
  // The fourth failure left no line, so nothing keeps the hold and it closes with the note for a
  // failed sync.
  tickAt(70);
  EXPECT_FALSE(driver_->holding());
  ASSERT_NE(last("finish"), nullptr);
  EXPECT_EQ(last("finish")->arguments.map()->at("title"), ChannelValue("Sync stopped"));
}

TEST_F(BackgroundDriverTest, AFailedRoundOutsideAHoldShowsNoRetryLine) {
  // The same status that gives retry line "1" during a hold; here no hold has begun, so it must
  // give none.
  sync_ = roundEnded("offline");
  make();
  tickAt(0);
  EXPECT_EQ(driver_->lines().count(WorkKind::sync), 0u);
}

TEST_F(BackgroundDriverTest, AMoveRunBetweenStoresHasItsLineWhileItRuns) {
  MoveLineInput overview;
  overview.running = true;
  overview.progress = MoveLineInput::Progress{4, 4 << 20, 1, 1 << 20};
  moves_ = std::pair(overview, int64_t{1} << 20);
  make();
  tickAt(0);
  ASSERT_EQ(driver_->lines().count(WorkKind::move), 1u);
  EXPECT_EQ(driver_->lines().at(WorkKind::move).title, "Moving between stores");
  // The line must go in both cases: with an overview that no longer runs, and below with no
  // overview at all.
  moves_->first.running = false;
  tickAt(1);
  EXPECT_EQ(driver_->lines().count(WorkKind::move), 0u);
  moves_.reset();
  tickAt(2);
  EXPECT_TRUE(driver_->lines().empty());
}

TEST_F(BackgroundDriverTest, TheImportLineJoinsEveryImportAndTheCheckHasItsOwnLine) {
  // The activity map mixes folder imports with the check's entry, which must end up under readBack
  // and not among the imports. b-folder only waits, so it adds nothing to the import line.
  folder_import::ImportState state;
  state.activity = {{"a-folder", "Adding 1.200 of 4.000 files"},
                    {"cleanup:check", "Checking 2 of 8 files"},
                    {"b-folder", "Waiting for the library"}};
  state.scanning = {"a-folder", "c-folder"};
  state.reading = "Holiday";
  imports_ = state;
  make();
  tickAt(0);
  const auto& lines = driver_->lines();
  ASSERT_EQ(lines.count(WorkKind::import), 1u);
  // The adding text, then one "Reading" for the scan without a text and one for the folder being read.
  EXPECT_EQ(lines.at(WorkKind::import).title, "Adding files");
  // Three texts are joined, so the first is shown and 3 - 1 = 2 are named as more. The count is
  // also rewritten from "1.200" to "1,200".
  EXPECT_EQ(lines.at(WorkKind::import).text, "1,200 of 4,000 files, 2 more imports");
  EXPECT_EQ(lines.at(WorkKind::import).key, "Adding 1.200 of 4.000 files\nReading\nReading");
  EXPECT_TRUE(lines.at(WorkKind::import).big);
  ASSERT_EQ(lines.count(WorkKind::readBack), 1u);
  EXPECT_EQ(lines.at(WorkKind::readBack).text, "2 of 8 files");
  // Both hold; the check ranks first.
  EXPECT_TRUE(driver_->holding());
  EXPECT_EQ(driver_->shown()->title, "Checking files");

  // With its text gone, a-folder is still in the scanning set and now counts as "Reading", as
  // c-folder does. Two texts give the title "Reading files" and one more import.
  imports_->activity.erase("cleanup:check");
  imports_->activity.erase("a-folder");
  imports_->reading.reset();
  tickAt(1);
  EXPECT_EQ(driver_->lines().count(WorkKind::readBack), 0u);
  EXPECT_EQ(driver_->lines().at(WorkKind::import).title, "Reading files");
  EXPECT_EQ(driver_->lines().at(WorkKind::import).text, "1 more import");
  imports_.reset();
  tickAt(2);
  EXPECT_TRUE(driver_->lines().empty());
}

TEST_F(BackgroundDriverTest, TheScanLineIsTheFaceScansElseTheTextScans) {
  using testing::scanAt;
  face_ = std::make_shared<testing::FakeScanner>(scanAt(ScanPhase::scanning, 40, 1'200));
  text_ = std::make_shared<testing::FakeScanner>(scanAt(ScanPhase::scanning, 3, 4));
  make();
  tickAt(0);
  // Returns a copy, so a key saved from it stays as it was when the driver replaces its line.
  auto scan = [this]() -> std::optional<WorkLine> {
    auto it = driver_->lines().find(WorkKind::scan);
    return it == driver_->lines().end() ? std::nullopt : std::optional(it->second);
  };
  ASSERT_TRUE(scan());
  EXPECT_EQ(scan()->title, "Finding faces");
  EXPECT_EQ(scan()->text, "40 of 1,200 items");
  // Counts move the line at once, between steps.
  const auto key = scan()->key;
  face_->set(scanAt(ScanPhase::scanning, 41, 1'200));
  EXPECT_EQ(scan()->text, "41 of 1,200 items");
  face_->set(scanAt(ScanPhase::scanning, 41, 1'200, std::string("Regrouping faces")));
  EXPECT_EQ(scan()->title, "Grouping faces");
  EXPECT_EQ(scan()->text, "");
  EXPECT_NE(scan()->key, key);
  // The text scan has been running all along behind the face scan; its line comes up as soon as
  // the face scan stops, without a step.
  face_->set(scanAt(ScanPhase::idle, 1'200, 1'200));
  EXPECT_EQ(scan()->title, "Reading text in photos");
  // Paused is not scanning, so ScanWatch hands on no line, and the idle face scan has none to
  // offer either.
  text_->set(scanAt(ScanPhase::paused, 3, 4));
  EXPECT_EQ(scan(), std::nullopt);

  // A scanner that goes away takes its line with it.
  text_->set(scanAt(ScanPhase::scanning, 3, 4));
  ASSERT_TRUE(scan());
  // This drops only the test's pointer. The driver asks the source again at its next step, and
  // attaching none clears the line.
  text_.reset();
  tickAt(1);
  EXPECT_EQ(scan(), std::nullopt);
}

TEST_F(BackgroundDriverTest, AWorkerMadeAnewLeavesNoUploadNote) {
  make();
  uploading(10, 100);
  tickAt(0);
  // The worker started again: its counter is back at 2.
  uploading(8, 2);
  for (int s = 1; s <= 70; ++s)
    tickAt(s);
  // Counted from the hold's start this would be 2 - 100 = -98 files, so the driver must leave the
  // note out instead of showing a wrong number.
  uploading(0, 2);
  for (int s = 71; s <= 80; ++s)
    tickAt(s);
  EXPECT_FALSE(driver_->holding());
  EXPECT_EQ(last("finish"), nullptr);
}

TEST_F(BackgroundDriverTest, ARefusalEndsTheHoldWithoutAStop) {
  answer_ = "refused";
  make();
  uploading(10, 0);
  tickAt(0);
  EXPECT_FALSE(driver_->holding());
  // The host never took the hold, so there is nothing to stop and the one "update" stays the only
  // call.
  EXPECT_EQ(methods(), std::vector<std::string>{"update"});
  // Cooling down: no new hold for five minutes.
  answer_ = "held";
  // The host would accept by now, so the lack of a second "update" shows that the driver itself is
  // waiting.
  for (int s = 1; s <= 60; ++s)
    tickAt(s);
  EXPECT_EQ(methods(), std::vector<std::string>{"update"});
}

TEST_F(BackgroundDriverTest, TheHostStoppingForTimeEndsTheHoldWithItsNote) {
  make();
  uploading(10, 0);
  tickAt(0);
  tickAt(70);
  // From here calls_ holds only what follows the host's "stopped".
  calls_.clear();
  host_.invokeMethod("stopped", ChannelValue("time_limit"));
  settle();
  EXPECT_FALSE(driver_->holding());
  // The host has already ended the hold, so telling it to stop would be pointless; only the
  // closing note goes out.
  EXPECT_EQ(last("stop"), nullptr);
  ASSERT_NE(last("finish"), nullptr);
  EXPECT_EQ(last("finish")->arguments.map()->at("title"), ChannelValue("Stopped for now"));
}

TEST_F(BackgroundDriverTest, ANoteRouteOpensOnlyFromTheAllowedOnesAndWaitsForTheUnlock) {
  unlocked_ = false;
  make();
  // Set after make(), so the "takeRoute" at the driver's start found nothing and this route is
  // fetched because of "open".
  route_ = "/diagnostics/uploads";
  host_.invokeMethod("open");
  settle();
  // The route has been taken but is kept until a step sees the library unlocked.
  EXPECT_TRUE(opened_.empty());
  unlocked_ = true;
  tickAt(1);
  EXPECT_EQ(opened_, std::vector<std::string>{"/diagnostics/uploads"});

  // Begins like a path of the app but is not one of the note routes, so it must be dropped and
  // must not block the next one.
  route_ = "/album/../../secret";
  host_.invokeMethod("open");
  settle();
  route_ = "/settings/restore";
  host_.invokeMethod("open");
  settle();
  // With the library unlocked the second route opens on the answer alone, without a step.
  EXPECT_EQ(opened_, (std::vector<std::string>{"/diagnostics/uploads", "/settings/restore"}));
}

TEST_F(BackgroundDriverTest, TheTrayLineFollowsTheShownWorkAndItsEntryReachesTheUploads) {
  MethodChannel tray(registry_, channelName("menu_bar"), ChannelSide::Host);
  std::vector<ChannelValue> sent;
  tray.setCallHandler([&](const MethodCall& call, const ChannelResult& result) {
    sent.push_back(call.arguments);
    result.success();
  });
  int paused = 0;
  BackgroundDriver::Sources sources;
  sources.nowUs = [this] { return now_; };
  sources.session = [this] { return unlocked_ ? SessionStateKind::Unlocked : SessionStateKind::Locked; };
  sources.uploads = [this] { return view_; };
  sources.pauseUploads = [&] { ++paused; };
  // Built without make(), with several sources left empty and the system's timers, so the driver
  // must cope with a source that isn't set.
  driver_ = std::make_unique<BackgroundDriver>(registry_, sources, std::chrono::hours(1));
  uploading(10, 0);
  tickAt(0);
  tickAt(1);  // unchanged: sent once
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], (ChannelValue(ChannelMap{{"line", "Uploading, 10 files left"}, {"uploads", "pause"}})));
  tray.invokeMethod("pause");
  settle();
  EXPECT_EQ(paused, 1);
  unlocked_ = false;
  // view_ still has 10 files waiting, but menuBarStateFor returns on the locked session before it
  // looks at the uploads. The missing entry is sent as an empty value, not left out of the map.
  tickAt(2);
  EXPECT_EQ(sent.back(), (ChannelValue(ChannelMap{{"line", "Locked, uploads go on after you unlock"},
                                                  {"uploads", ChannelValue()}})));
  tray.invokeMethod("pause");
  settle();
  EXPECT_EQ(paused, 1);  // locked: nothing to pause
}

TEST_F(BackgroundDriverTest, WithoutAHostSideHoldsStopForGood) {
  // With no handler, calls on this channel are answered as not implemented, starting with those
  // the driver makes in its constructor.
  host_.setCallHandler({});
  make();
  uploading(10, 0);
  tickAt(0);
  EXPECT_FALSE(driver_->holding());
  // 400 s goes past the five minutes of cooling down after a refusal, so this tells a hold given
  // up for good from one that is merely put off.
  for (int s = 1; s <= 400; ++s)
    tickAt(s);
  EXPECT_FALSE(driver_->holding());
  // The lines still exist for the tray's menu.
  EXPECT_EQ(driver_->lines().count(WorkKind::upload), 1u);
}

TEST_F(BackgroundDriverTest, AHostThatNeverAnswersCostsEachCallItsBoundAndNoMore) {
  silent_ = true;
  make();  // the start's "stop" and "takeRoute" wait for 15 s
  uploading(10, 0);
  tickAt(0);
  EXPECT_EQ(methods(), std::vector<std::string>{"update"});
  // While the update waits, steps wait with it.
  uploading(9, 1);
  for (int s = 1; s <= 9; ++s)
    tickAt(s);
  EXPECT_EQ(methods(), std::vector<std::string>{"update"});
  EXPECT_TRUE(backgroundLines().empty());

  // An update is given up after 10 s. The two calls from the start, "stop" and "takeRoute", have 5
  // s left, so only one line is logged here.
  timers_.advance(std::chrono::seconds(10));
  EXPECT_EQ(backgroundLines(), std::vector<std::string>{"showing the line failed: Timeout"});
  EXPECT_FALSE(driver_->shown().has_value());
  // The hold goes on, and the next step sends the changed line.
  tickAt(10);
  // The timeout freed the steps again. This second "update" starts its own wait at 10 s on the
  // timers' clock.
  EXPECT_EQ(methods(), (std::vector<std::string>{"update", "update"}));
  // The timers now stand at 15 s: both calls from the start run out, while the second update still
  // has 5 s to go.
  timers_.advance(std::chrono::seconds(5));
  EXPECT_EQ(backgroundLines(),
            (std::vector<std::string>{"showing the line failed: Timeout", "background call failed: Timeout",
                                      "background call failed: Timeout"}));

  // The first update's answer after its wait ended changes nothing.
  auto first =
      std::find_if(kept_.begin(), kept_.end(), [](const auto& kept) { return kept.first == "update"; });
  ASSERT_NE(first, kept_.end());
  // kept_ is in the order of the calls, so this is the update whose wait ended at 10 s. Taking its
  // late answer would show a line that is no longer current.
  first->second.success("held");
  settle();
  EXPECT_FALSE(driver_->shown().has_value());
  // A host that answers again shows the line at the next update.
  timers_.advance(std::chrono::seconds(10));
  // The timers stand at 25 s and the second update ran out at 20 s, so the step at 40 is free to
  // send again.
  silent_ = false;
  uploading(8, 2);
  tickAt(40);
  EXPECT_TRUE(driver_->shown().has_value());
}

TEST_F(BackgroundDriverTest, WithoutTheChannelEveryLaterCallIsANoOp) {
  host_.setCallHandler([this](const MethodCall& call, const ChannelResult& result) {
    calls_.push_back(call);
    result.notImplemented();
  });
  make();  // the start's "stop" finds no native side
  // Work that starts and then finishes would normally bring "update", "stop" and a closing note,
  // so the empty calls_ below covers the whole course of a hold.
  uploading(10, 0);
  for (int s = 0; s <= 100; ++s)
    tickAt(s);
  uploading(0, 10);
  for (int s = 101; s <= 120; ++s)
    tickAt(s);
  // A note from other work and a host's "open", which otherwise leads to "takeRoute", must stop at
  // the same check.
  driver_->postNote(FinalNote{"Check finished", "Open Ombrel for the result.", "/settings/cleanup", {}});
  host_.invokeMethod("open");
  settle();
  EXPECT_TRUE(calls_.empty());
  EXPECT_FALSE(driver_->holding());
  // The driver makes two calls at its start, yet the lack of a host side is logged just once.
  EXPECT_EQ(backgroundLines(), std::vector<std::string>{"no native side, a full rebuild brings it"});
}

}  // namespace
}  // namespace ombrel::background
