/*
 * Runs the folder watch engine against a fake clock, fake folder events and a scan that answers on
 * the spot, so timing rules can be checked to the second. A test builds a rig, hands its folder
 * list to the engine, sends changes and moves the clock; timers fire during the advance and the
 * rig records the scans and states that follow. Real folders in a temporary directory back the
 * bookmarks, which lets renaming or deleting one exercise the reachability logic. The callbacks
 * and the test share the rig's plain members, so flags such as `busy` must be set before the clock
 * passes the moment they should affect.
 */
#include "features/folder_import/watch/folder_watch_engine.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "core_base/src/base64.h"
#include "features/folder_import/scan/folder_access.h"
#include "testing/src/fake_ui_timers.h"
#include "testing/src/temp_dir.h"

namespace ombrel::folder_import {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Folder events as the test sends them; `start` answers at once.
class FakeEvents final : public FolderEventSource {
 public:
  bool answer = true;
  std::vector<std::string> started;
  std::vector<std::string> stopped;

  void start(const std::string& id, const std::string&, std::function<void(bool)> done) override {
    // Only accepted starts are recorded, so an empty `started` does not by itself prove that no
    // start was asked for.
    if (answer) started.push_back(id);
    done(answer);
  }
  void stop(const std::string& id) override { stopped.push_back(id); }
  std::shared_ptr<void> listen(std::function<void(const FolderChange&)> onChange) override {
    listener_ = std::move(onChange);
    // The handle points at nothing, but a shared_ptr built with a deleter runs it even for null.
    // Dropping the last copy therefore clears the listener, and later sends do nothing. The
    // deleter uses this object, so the handle must go before it does.
    return std::shared_ptr<void>(nullptr, [this](void*) { listener_ = nullptr; });
  }
  void send(const FolderChange& change) {
    if (listener_) listener_(change);
  }

 private:
  std::function<void(const FolderChange&)> listener_;
};

// One call of the scan callback. An empty `scope` means the whole folder, and `announce` stays
// false unless the engine reports the scan as finished.
struct ScanCall {
  int64_t atSeconds;
  std::optional<ScanScope> scope;
  bool announce = false;
};

// One engine over a fake clock, fake events and a scan that answers at once as the test says.
class WatchRig {
 public:
  explicit WatchRig(int folders = 1) {
    for (int i = 0; i < folders; ++i) {
      WatchedFolder folder;
      folder.id = "f" + std::to_string(i);
      folder.path = (dir.path() / ("Folder" + std::to_string(i))).string();
      folder.displayName = "Folder" + std::to_string(i);
      fs::create_directories(folder.path);
      // Minted while the folder exists, so the bookmark can still find it after a rename. It is
      // stored as base64 and decoded again in the resolve callback.
      folder.bookmark = base64Encode(mintFolderBookmark(folder.path));
      // Scanned a moment ago: no full check unless a test asks for one.
      folder.lastScanMs = timers.nowMs();
      list.push_back(folder);
    }
    FolderWatchEngine::Callbacks callbacks;
    callbacks.resolve = [this](const WatchedFolder& folder) {
      return access.resolve(*base64Decode(*folder.bookmark), "watch:" + folder.id).path;
    };
    // Uses the same "watch:" key as resolve, which is what lets the tests count holds per folder.
    callbacks.release = [this](const WatchedFolder& folder) { access.release("watch:" + folder.id); };
    callbacks.canScan = [this](const std::string&) { return canScan; };
    callbacks.scan = [this](const std::string&, std::optional<ScanScope> scope,
                            std::function<bool(const struct stat&)> settled,
                            FolderWatchEngine::ScanDone done) {
      lastSettled = settled;
      // Recorded before the outcome is chosen, so busy and failed attempts show up in `scanTimes`
      // too.
      scans.push_back({elapsedSeconds(), scope, false});
      // No result and no error is how a scan says the folder was busy; a failure carries an
      // exception instead.
      if (busy) return done(std::nullopt, nullptr);
      if (fail) return done(std::nullopt, std::make_exception_ptr(ScanFailure("The scan failed.")));
      ScanResult result;
      result.queued = 1;
      result.heldDirs = nextHeld;
      // Held folders are reported once; otherwise each follow-up scan would hold them again and
      // the rescans would not end.
      nextHeld.clear();
      done(result, nullptr);
    };
    callbacks.onScanned = [this](const WatchedFolder&, const ScanResult&, bool announce) {
      // The last entry is the right one because the scan answers inside its own call, before
      // another can be added.
      scans.back().announce = announce;
    };
    callbacks.onStates = [this](const FolderWatchStates& states) { published = states; };
    engine = std::make_unique<FolderWatchEngine>(events, callbacks, WatchTimings{}, timers);
  }
  // The engine goes first, by hand: members declared after it, such as `scans` and `published`,
  // would otherwise be destroyed before it while its callbacks still refer to them.
  ~WatchRig() { engine.reset(); }

  int64_t elapsedSeconds() const { return timers.steadyMs() / 1000; }
  void start() { engine->setFolders(list); }
  void change(std::vector<std::string> dirs, bool whole = false, int folder = 0) {
    events.send(FolderChange{list[folder].id, std::move(dirs), {}, whole, false});
  }
  // Takes a point on the rig's clock, not a duration: from second 9, `advanceTo(13)` moves 4 s.
  // The target must not lie in the past.
  void advanceTo(int64_t seconds) { timers.advance(std::chrono::seconds(seconds - elapsedSeconds())); }
  std::vector<int64_t> scanTimes() const {
    std::vector<int64_t> out;
    for (const auto& scan : scans)
      out.push_back(scan.atSeconds);
    return out;
  }
  std::string root(int folder = 0) const { return list[folder].path; }

  testing::TempDir dir;
  testing::FakeUiTimers timers;
  FakeEvents events;
  FolderAccess access;
  std::vector<WatchedFolder> list;
  std::unique_ptr<FolderWatchEngine> engine;
  std::vector<ScanCall> scans;
  FolderWatchStates published;
  std::function<bool(const struct stat&)> lastSettled;
  std::set<std::string> nextHeld;
  bool canScan = true;
  bool busy = false;
  bool fail = false;
};

// The expected times come from the default timings. Ten changes end at 9 and 3 quiet seconds give
// 12; changes that never pause hit the 45 s limit; a change at 8 would be due at 11, but the scan
// at 3 pushes it to 3 + 15 = 18.
TEST(FolderWatchEngine, ChangeScansFollowTheQuietMaxWaitAndMinGapTimes) {
  struct Case {
    const char* name;
    std::vector<int64_t> changesAt;
    std::vector<int64_t> scansAt;
  };
  std::vector<Case> cases{
      {"one change", {0}, {3}},
      {"ten changes a second apart", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {12}},
      {"a change every second for a minute", {}, {45}},
      {"a change 5 s after a scan ended", {0, 8}, {3, 18}},
      {"a change long after a scan", {0, 40}, {3, 43}},
  };
  for (int i = 0; i < 60; ++i)
    cases[2].changesAt.push_back(i);
  for (const auto& each : cases) {
    WatchRig rig;
    rig.start();
    for (int64_t at : each.changesAt) {
      rig.advanceTo(at);
      rig.change({"."});
    }
    rig.advanceTo(each.changesAt.back() + 1);
    // The last change can come after the last expected scan, as with 59 and 45, so the later of
    // the two times is used to keep the clock from being sent backwards.
    rig.advanceTo(std::max<int64_t>(each.scansAt.back() + 1, rig.elapsedSeconds()));
    std::vector<int64_t> firstScans = rig.scanTimes();
    // Scans beyond the expected ones are cut off, while a missing scan still fails because the
    // list stays shorter.
    firstScans.resize(std::min(firstScans.size(), each.scansAt.size()));
    EXPECT_EQ(firstScans, each.scansAt) << each.name;
    ASSERT_FALSE(rig.scans.empty()) << each.name;
    // The relative "." must arrive as the folder's own absolute path.
    EXPECT_EQ(rig.scans.front().scope->dirs, std::set<std::string>{rig.root()}) << each.name;
    EXPECT_FALSE(rig.scans.front().announce) << each.name;
  }
}

TEST(FolderWatchEngine, MoreThanFortyEightChangedPathsMakeOneWholeScan) {
  // Both sides of the limit: 48 paths still make a scoped scan, 49 drop the scope.
  for (int paths : {48, 49}) {
    WatchRig rig;
    rig.start();
    std::vector<std::string> dirs;
    for (int i = 0; i < paths; ++i)
      dirs.push_back("d" + std::to_string(i));
    rig.change(dirs);
    rig.advanceTo(5);
    ASSERT_EQ(rig.scans.size(), 1u) << paths;
    EXPECT_EQ(!rig.scans[0].scope, paths > 48) << paths;
    if (rig.scans[0].scope) {
      EXPECT_EQ(rig.scans[0].scope->dirs.size(), 48u);
    }
  }
  WatchRig overflow;
  overflow.start();
  // A report marked whole names no paths, yet it must lead to a scan without scope rather than to
  // none.
  overflow.change({}, true);
  overflow.advanceTo(5);
  ASSERT_EQ(overflow.scans.size(), 1u);
  EXPECT_FALSE(overflow.scans[0].scope);
}

TEST(FolderWatchEngine, ChangesUnderSkippedNamesScheduleNothing) {
  WatchRig rig;
  rig.start();
  rig.change({".thumbnails", "Trip/.cache", "Export.photoslibrary"});
  rig.advanceTo(60);
  EXPECT_TRUE(rig.scans.empty());
  // A skipped path must not take its neighbour with it: sent at 60, this report gives one scan at
  // 63 that covers only Trip.
  rig.change({"Trip/.cache", "Trip"});
  rig.advanceTo(64);
  ASSERT_EQ(rig.scans.size(), 1u);
  EXPECT_EQ(rig.scans[0].scope->dirs, std::set<std::string>{rig.root() + "/Trip"});
}

TEST(FolderWatchEngine, UnsettledFilesAreScannedAgainNoSoonerThanTheSettleTime) {
  WatchRig rig;
  rig.start();
  rig.nextHeld = {rig.root() + "/Day"};
  rig.change({"Day"});
  rig.advanceTo(40);
  // The held folder is ready after the settle time, at 3 + 10 = 13, but the minimum gap allows no
  // scan before 3 + 15 = 18, so the later limit decides.
  EXPECT_EQ(rig.scanTimes(), (std::vector<int64_t>{3, 18}));
  EXPECT_EQ(rig.scans[1].scope->dirs, std::set<std::string>{rig.root() + "/Day"});

  // The settled test: modified within 10 s of now, either way, is not settled.
  struct stat status {};
  const int64_t nowSeconds = rig.timers.nowMs() / 1000;
  // The offsets keep at least a second away from the 10 s border, so cutting the clock to whole
  // seconds cannot flip a result.
  for (auto [offset, settled] : std::vector<std::pair<int64_t, bool>>{{-2, false}, {9, false}, {-11, true}}) {
    status.st_mtim.tv_sec = nowSeconds + offset;
    EXPECT_EQ(rig.lastSettled(status), settled) << offset;
  }
}

TEST(FolderWatchEngine, ABusyFolderIsTriedAgainAndKeepsItsChanges) {
  WatchRig rig;
  rig.start();
  rig.canScan = false;
  rig.change({"A"});
  rig.advanceTo(9);
  // While `canScan` is false the scan callback is not even called. The try at 3 is put off by 5 s
  // to 8, and again to 13.
  EXPECT_TRUE(rig.scans.empty());
  rig.canScan = true;
  rig.busy = true;
  rig.advanceTo(13);
  EXPECT_EQ(rig.scanTimes(), (std::vector<int64_t>{13}));
  rig.busy = false;
  rig.change({"B"});
  rig.advanceTo(40);
  // The busy attempt at 13 does not count as a scan for the minimum gap, or the next one could not
  // come before 28.
  ASSERT_EQ(rig.scans.size(), 2u);
  // The new change replaces the retry timer with its own quiet time.
  EXPECT_EQ(rig.scans[1].atSeconds, 16);
  EXPECT_EQ(rig.scans[1].scope->dirs, (std::set<std::string>{rig.root() + "/A", rig.root() + "/B"}));
}

TEST(FolderWatchEngine, AFullCheckFollowsTheStartUnlessTheFolderWasScannedLately) {
  struct Case {
    int64_t scannedAgoSeconds;
    std::vector<int64_t> scansAt;
  };
  // The border is 120 s: scanned 60 s ago means no check, 121 s ago means one at 40, the delay
  // after the watch starts.
  for (const auto& each : std::vector<Case>{{60, {}}, {121, {40}}, {180, {40}}}) {
    WatchRig rig;
    rig.list[0].lastScanMs = rig.timers.nowMs() - each.scannedAgoSeconds * 1000;
    rig.start();
    rig.advanceTo(100);
    EXPECT_EQ(rig.scanTimes(), each.scansAt) << each.scannedAgoSeconds;
    for (const auto& scan : rig.scans) {
      // A full check has no scope and is announced, unlike the scans that changes cause.
      EXPECT_FALSE(scan.scope);
      EXPECT_TRUE(scan.announce);
    }
    EXPECT_EQ(rig.published.at("f0"), FolderWatchState::watching);
  }
}

TEST(FolderWatchEngine, AVanishedFolderIsOnlyReportedAndComesBackWithAFullCheck) {
  WatchRig rig(2);
  rig.start();
  fs::rename(rig.root(), rig.dir.path() / "Renamed");
  // Sent directly because the rig's `change` helper leaves `rootChanged` false.
  rig.events.send(FolderChange{"f0", {}, {}, false, true});
  EXPECT_EQ(rig.published.at("f0"), FolderWatchState::unreachable);
  EXPECT_EQ(rig.published.at("f1"), FolderWatchState::watching);
  EXPECT_EQ(rig.events.stopped, std::vector<std::string>{"f0"});
  EXPECT_EQ(rig.access.held("watch:f0"), 0);
  // The sweep finds it where it went.
  rig.advanceTo(30);
  EXPECT_EQ(rig.published.at("f0"), FolderWatchState::moved);
  // Changes of a folder that is not watched are ignored.
  rig.change({"."});
  rig.advanceTo(50);
  EXPECT_TRUE(rig.scans.empty());
  // Put back where it was: watched again at the next sweep, its full check 5 s later.
  fs::rename(rig.dir.path() / "Renamed", rig.root());
  rig.advanceTo(60);
  EXPECT_EQ(rig.published.at("f0"), FolderWatchState::watching);
  rig.advanceTo(70);
  // The sweep at 60 finds the folder and the check follows 5 s later. It runs although the
  // folder's last scan is under 120 s old, so the freshness rule does not apply to a return.
  EXPECT_EQ(rig.scanTimes(), (std::vector<int64_t>{65}));
  EXPECT_TRUE(rig.scans[0].announce);
}

TEST(FolderWatchEngine, AFailedScanLooksAtTheFolderAgain) {
  WatchRig rig;
  rig.start();
  rig.fail = true;
  fs::remove_all(rig.root());
  // An ordinary change, not a root change: the engine learns that the folder is gone only because
  // the scan at 3 fails.
  rig.change({"."});
  rig.advanceTo(5);
  EXPECT_EQ(rig.scanTimes(), (std::vector<int64_t>{3}));
  EXPECT_EQ(rig.published.at("f0"), FolderWatchState::unreachable);
  rig.advanceTo(200);
  // The failed scan is not retried while the folder stays away, even over several sweeps.
  EXPECT_EQ(rig.scans.size(), 1u);
}

TEST(FolderWatchEngine, NoFolderEventsMeansNoWatchesAtAll) {
  WatchRig rig(3);
  rig.events.answer = false;
  rig.start();
  EXPECT_TRUE(rig.engine->noEvents());
  EXPECT_TRUE(rig.engine->states().empty());
  // Events would be accepted from here on, but one refusal holds for the engine's lifetime, so a
  // new list starts nothing.
  rig.events.answer = true;
  rig.list.pop_back();
  rig.engine->setFolders(rig.list);
  rig.advanceTo(200);
  EXPECT_TRUE(rig.events.started.empty());
  EXPECT_TRUE(rig.scans.empty());
  EXPECT_EQ(rig.access.held("watch:f0"), 0);
}

TEST(FolderWatchEngine, FoldersLeavingTheListOrNotWatchedAutomaticallyStopTheirWatch) {
  WatchRig rig(3);
  rig.list[2].watchAutomatically = false;
  rig.start();
  EXPECT_EQ(rig.events.started, (std::vector<std::string>{"f0", "f1"}));
  EXPECT_EQ(rig.access.held("watch:f0"), 1);
  rig.list.erase(rig.list.begin());
  rig.engine->setFolders(rig.list);
  EXPECT_EQ(rig.events.stopped, std::vector<std::string>{"f0"});
  EXPECT_EQ(rig.access.held("watch:f0"), 0);
  EXPECT_EQ(rig.published.count("f0"), 0u);
  // Only f1 is still watched here. Disposing must stop it and give back its hold on the path, just
  // as leaving the list did for f0.
  rig.engine->dispose();
  EXPECT_EQ(rig.events.stopped, (std::vector<std::string>{"f0", "f1"}));
  EXPECT_EQ(rig.access.held("watch:f1"), 0);
  rig.change({"."}, false, 1);
  rig.advanceTo(100);
  EXPECT_TRUE(rig.scans.empty());
}

}  // namespace
}  // namespace ombrel::folder_import
