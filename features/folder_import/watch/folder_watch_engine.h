#pragma once

#include <sys/stat.h>

#include <chrono>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/async/ui_timers.h"
#include "features/folder_import/scan/folder_scanner.h"

namespace ombrel::folder_import {

inline constexpr const char* kWatchLogScope = "folder_import.watch";

enum class FolderWatchState { watching, unreachable, moved };
using FolderWatchStates = std::map<std::string, FolderWatchState>;

// One report of the host: what changed under a watched folder, relative to it ("." is the folder).
struct FolderChange {
  std::string id;
  std::vector<std::string> dirs;
  std::vector<std::string> trees;
  bool whole = false;
  bool rootChanged = false;
};

// The watch's delays.
struct WatchTimings {
  using ms = std::chrono::milliseconds;
  ms quiet{3'000};        // a change scan starts when no change came for this long
  ms maxWait{45'000};     // but no later than this after the first change still pending
  ms minGap{15'000};      // and no sooner than this after the folder's previous scan ended
  ms settle{10'000};      // files modified closer to now are held back; a scan that held some waits this long
  ms firstCheck{40'000};  // the full check after a watch starts
  ms retry{5'000};        // when a folder cannot be scanned now
  ms recheck{5'000};      // the full check of a folder that became reachable again
  ms sweepEvery{30'000};  // the reachability sweep
  ms fresh{120'000};      // a folder scanned this recently gets no full check at start
};

// Where folder events come from: the host's inotify channel in the app, a fake in tests.
class FolderEventSource {
 public:
  virtual ~FolderEventSource() = default;
  // `done` gets true when events will flow for the folder (on the UI thread, possibly later).
  virtual void start(const std::string& id, const std::string& path, std::function<void(bool)> done) = 0;
  virtual void stop(const std::string& id) = 0;
  // Every change until the handle goes.
  virtual std::shared_ptr<void> listen(std::function<void(const FolderChange&)> onChange) = 0;
};

// Keeps the watched folders under folder events and turns bursts of changes into quiet scans of only the
// folders that changed; checks each folder fully a while after its watch starts, and notices folders that
// go away or come back. A folder that goes away is only reported: nothing of it in the library is touched.
class FolderWatchEngine {
 public:
  using ScanDone = std::function<void(std::optional<ScanResult> result, std::exception_ptr error)>;
  struct Callbacks {
    // The folder's current path through its bookmark, held under "watch:<id>"; throws UnresolvableBookmark.
    std::function<std::string(const WatchedFolder&)> resolve;
    std::function<void(const WatchedFolder&)> release;
    // False while another task holds the folder.
    std::function<bool(const std::string& id)> canScan;
    // One quiet scan; `done` gets its result, nothing when the folder was busy, or a ScanFailure.
    std::function<void(const std::string& id, std::optional<ScanScope> scope,
                       std::function<bool(const struct stat&)> settled, ScanDone done)>
        scan;
    std::function<void(const WatchedFolder&, const ScanResult&, bool announce)> onScanned;
    std::function<void(const FolderWatchStates&)> onStates;
  };

  FolderWatchEngine(FolderEventSource& events, Callbacks callbacks, WatchTimings timings, UiTimers& timers);
  ~FolderWatchEngine();
  FolderWatchEngine(const FolderWatchEngine&) = delete;
  FolderWatchEngine& operator=(const FolderWatchEngine&) = delete;

  void setFolders(std::vector<WatchedFolder> folders);
  // Stops every watch; nothing is published afterwards.
  void dispose();

  FolderWatchStates states() const;
  // No folder events in this build: scans are manual.
  bool noEvents() const { return noEvents_; }

 private:
  struct Watch;
  using WatchPtr = std::shared_ptr<Watch>;
  using Step = std::function<void(std::function<void()> done)>;
  enum class Outcome { busy, done, failed };

  void enqueue(Step step);
  void runNext();
  void apply(std::vector<WatchedFolder> folders, std::function<void()> done);
  void startWatch(const WatchPtr& watch, std::function<void()> then);
  void stopNative(Watch& watch);
  void drop(const std::string& id);
  void check(const WatchPtr& watch, std::function<void()> then);
  void checkAll(std::function<void()> done);
  void armSweep();
  void onChange(const FolderChange& change);
  void scheduleScan(const WatchPtr& watch, std::optional<std::chrono::milliseconds> atLeast = std::nullopt);
  void onDebounce(const WatchPtr& watch);
  void rescheduleIfPending(const WatchPtr& watch);
  void queueCheck(const WatchPtr& watch, std::chrono::milliseconds delay, bool evenIfFresh = false);
  void runChecks();
  void nextCheck();
  void runScan(const WatchPtr& watch, std::optional<ScanScope> scope, bool announce,
               std::function<void(Outcome)> then);
  bool current(const WatchPtr& watch) const;
  void publish();
  int64_t now() const { return timers_.nowMs(); }

  FolderEventSource& events_;
  Callbacks callbacks_;
  WatchTimings timings_;
  UiTimers& timers_;
  std::map<std::string, WatchPtr> watches_;
  std::deque<std::string> checkQueue_;
  std::unique_ptr<OneShotTimer> checkTimer_;
  std::unique_ptr<OneShotTimer> sweepTimer_;
  bool checking_ = false;
  bool stopped_ = false;
  bool noEvents_ = false;
  std::deque<Step> chain_;
  bool chainRunning_ = false;
  std::shared_ptr<void> subscription_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ombrel::folder_import
