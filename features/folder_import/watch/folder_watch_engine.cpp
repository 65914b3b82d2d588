/*
 * Turns folder changes into scans and keeps a state for each watched folder. New folder lists,
 * sweeps, root checks and shutdown are steps in a chain, where one begins after the one before has
 * called done. Changes collect in a Watch and become one scan after a delay, while first checks
 * and rechecks wait in a queue that scans one folder at a time. Both ways meet in runScan, which
 * records the outcome and puts held folders back as pending. Late callbacks test a weak alive_
 * token, and current() tells whether a watch was replaced while they waited.
 */
#include "features/folder_import/watch/folder_watch_engine.h"

#include <algorithm>
#include <filesystem>

#include "core_base/src/log.h"
#include "features/folder_import/scan/folder_access.h"
#include "features/folder_import/scan/scan_rules.h"

namespace ombrel::folder_import {
namespace {

using std::chrono::milliseconds;

// More pending paths than this make one scan of the whole folder instead of many small walks.
constexpr size_t kMostPendingPaths = 48;

// The error_code overload does not throw, so a path that cannot be examined counts as no folder.
bool isFolder(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_directory(path, error);
}

}  // namespace

// Callbacks share ownership, so a watch may outlive its place in watches_.
struct FolderWatchEngine::Watch {
  WatchedFolder folder;
  // Empty while a start waits for its answer; states() leaves the folder out until then.
  std::optional<FolderWatchState> state;
  // True while the host watches and the resolved path is held, so stopNative gives back both just
  // once.
  bool started = false;
  std::set<std::string> dirs;
  std::set<std::string> trees;
  // Once set, the next scan covers the whole folder and the collected paths no longer matter.
  bool whole = false;
  // Marks the first change since the last clearing, which bounds how long further changes can put
  // the scan off.
  std::optional<int64_t> firstChangeAt;
  std::unique_ptr<OneShotTimer> timer;
  bool scanning = false;
  // The last scan left files that were too recently modified, so the next one waits at least the
  // settle time.
  bool heldLast = false;
  std::optional<int64_t> lastScanAt;

  bool pending() const { return whole || !dirs.empty() || !trees.empty(); }
  void clearPending() {
    dirs.clear();
    trees.clear();
    whole = false;
    firstChangeAt.reset();
  }
};

FolderWatchEngine::FolderWatchEngine(FolderEventSource& events, Callbacks callbacks, WatchTimings timings,
                                     UiTimers& timers)
    : events_(events), callbacks_(std::move(callbacks)), timings_(timings), timers_(timers) {
  std::weak_ptr<bool> alive = alive_;
  subscription_ = events_.listen([this, alive](const FolderChange& change) {
    if (alive.lock()) onChange(change);
  });
}

FolderWatchEngine::~FolderWatchEngine() {
  *alive_ = false;
  subscription_.reset();
  for (auto& [id, watch] : watches_) {
    watch->timer.reset();
    stopNative(*watch);
  }
}

// With an idle chain the step runs at once, inside this call; otherwise it waits its turn.
void FolderWatchEngine::enqueue(Step step) {
  chain_.push_back(std::move(step));
  if (!chainRunning_) runNext();
}

void FolderWatchEngine::runNext() {
  if (chain_.empty()) {
    chainRunning_ = false;
    return;
  }
  chainRunning_ = true;
  Step step = std::move(chain_.front());
  chain_.pop_front();
  std::weak_ptr<bool> alive = alive_;
  // A step may call done and then throw, or call it twice. The shared flag makes only the first
  // call advance the chain, so two steps never run side by side.
  auto finished = std::make_shared<bool>(false);
  auto done = [this, alive, finished] {
    if (*finished || !alive.lock()) return;
    *finished = true;
    runNext();
  };
  try {
    step(done);
  } catch (const std::exception& error) {
    logMessage(LogLevel::warning, kWatchLogScope, "changing what is watched failed", error.what());
    // A step that throws must still advance the chain, or every later folder list and the shutdown
    // would wait forever.
    done();
  }
}

void FolderWatchEngine::setFolders(std::vector<WatchedFolder> folders) {
  enqueue([this, folders = std::move(folders)](std::function<void()> done) { apply(folders, done); });
}

void FolderWatchEngine::apply(std::vector<WatchedFolder> folders, std::function<void()> done) {
  if (stopped_ || noEvents_) return done();
  std::map<std::string, WatchedFolder> wanted;
  std::vector<std::string> order;
  for (auto& folder : folders) {
    // One-time folders and those not watched automatically are left out of the wanted list, so
    // switching the setting off drops a running watch below.
    if (folder.oneTime || !folder.watchAutomatically) continue;
    order.push_back(folder.id);
    wanted.emplace(folder.id, std::move(folder));
  }
  std::vector<std::string> gone;
  for (auto& [id, watch] : watches_) {
    auto it = wanted.find(id);
    // The host watches the old path, so a folder whose path changed is dropped here and comes back
    // below as a fresh watch. With the same path only the settings are refreshed.
    if (it == wanted.end() || it->second.path != watch->folder.path)
      gone.push_back(id);
    else
      watch->folder = it->second;
  }
  for (const auto& id : gone)
    drop(id);
  auto fresh = std::make_shared<std::vector<WatchPtr>>();
  // Starts follow the order of the list, not of the map. An id listed twice keeps its first entry,
  // and the second pass finds it in watches_ already.
  for (const auto& id : order) {
    if (watches_.count(id)) continue;
    auto watch = std::make_shared<Watch>();
    watch->folder = wanted.at(id);
    watches_[id] = watch;
    fresh->push_back(watch);
  }
  // Each new watch starts after the one before it has answered.
  auto next = std::make_shared<std::function<void(size_t)>>();
  std::weak_ptr<bool> alive = alive_;
  *next = [this, alive, fresh, next, done](size_t index) {
    if (!alive.lock()) return;
    // The loop ends by dropping itself: nothing it holds is used after that.
    if (noEvents_) {
      auto finish = done;
      *next = nullptr;
      return finish();
    }
    if (index == fresh->size()) {
      armSweep();
      publish();
      auto finish = done;
      *next = nullptr;
      return finish();
    }
    auto watch = (*fresh)[index];
    if (!current(watch)) return (*next)(index + 1);
    startWatch(watch, [this, watch, next, index] {
      if (!noEvents_) queueCheck(watch, timings_.firstCheck);
      if (*next) (*next)(index + 1);
    });
  };
  (*next)(0);
}

// Resolves the folder, compares it with the recorded path and asks the host to watch it. Each
// outcome ends in `then`, with the result left in watch->state. The sweep calls this again for
// folders that are not being watched, so a moved or unplugged folder can recover.
void FolderWatchEngine::startWatch(const WatchPtr& watch, std::function<void()> then) {
  watch->state.reset();
  std::string path;
  try {
    path = callbacks_.resolve(watch->folder);
  } catch (const UnresolvableBookmark&) {
    watch->state = FolderWatchState::unreachable;
    return then();
  }
  const std::string& recorded = watch->folder.path;
  // A bookmark recorded for /a/Pics that now resolves to an existing /b/Pics gives moved; if
  // /b/Pics is no folder either, it gives unreachable. The path was resolved, so it is released
  // before leaving.
  if (path != recorded || !isFolder(path)) {
    callbacks_.release(watch->folder);
    watch->state =
        path != recorded && isFolder(path) ? FolderWatchState::moved : FolderWatchState::unreachable;
    return then();
  }
  std::weak_ptr<bool> alive = alive_;
  events_.start(watch->folder.id, path, [this, alive, watch, then](bool started) {
    if (!alive.lock()) return;
    // The answer can arrive after dispose() has set stopped_. A watch the host did start is then
    // ended again and its path released.
    if (started && current(watch) && !stopped_) {
      watch->started = true;
      watch->state = FolderWatchState::watching;
      return then();
    }
    if (started) events_.stop(watch->folder.id);
    callbacks_.release(watch->folder);
    if (!started) {
      if (!noEvents_)
        logMessage(LogLevel::info, kWatchLogScope, "no folder events in this build: scans are manual");
      noEvents_ = true;
      std::vector<std::string> all;
      for (const auto& [id, each] : watches_)
        all.push_back(id);
      // One refusal counts for the whole host, so all other watches go as well. This one is erased
      // by hand, because it never started and its path was released above.
      for (const auto& id : all)
        if (watches_.at(id) != watch) drop(id);
      watches_.erase(watch->folder.id);
      checkQueue_.clear();
    }
    then();
  });
}

void FolderWatchEngine::stopNative(Watch& watch) {
  // The flag is cleared before the calls, so dropping a watch after its folder vanished does not
  // stop or release it twice.
  if (!watch.started) return;
  watch.started = false;
  events_.stop(watch.folder.id);
  callbacks_.release(watch.folder);
}

void FolderWatchEngine::drop(const std::string& id) {
  auto it = watches_.find(id);
  if (it == watches_.end()) return;
  WatchPtr watch = it->second;
  watches_.erase(it);
  // The queue holds ids, not watches, so the id must go too, or a later watch with the same id
  // would take over the old check.
  std::erase(checkQueue_, id);
  watch->timer.reset();
  stopNative(*watch);
}

// Compares the object and not just the id: a folder dropped and added again has a new watch under
// the old id, and callbacks of the old one must not act on it.
bool FolderWatchEngine::current(const WatchPtr& watch) const {
  auto it = watches_.find(watch->folder.id);
  return it != watches_.end() && it->second == watch;
}

void FolderWatchEngine::check(const WatchPtr& watch, std::function<void()> then) {
  if (!current(watch)) return then();
  if (watch->state == FolderWatchState::watching) {
    // Gone or unplugged: only reported; its files in the library stay as they are.
    if (!isFolder(watch->folder.path)) {
      stopNative(*watch);
      watch->state = FolderWatchState::unreachable;
      watch->clearPending();
      watch->timer.reset();
      std::erase(checkQueue_, watch->folder.id);
    }
    return then();
  }
  startWatch(watch, [this, watch, then] {
    // Changes made while the folder was away brought no events, so a recovered folder gets a full
    // scan even if its last one is recent.
    if (watch->state == FolderWatchState::watching) queueCheck(watch, timings_.recheck, true);
    then();
  });
}

void FolderWatchEngine::checkAll(std::function<void()> done) {
  // Works on a copy of the list, since a refused start during the walk empties watches_.
  auto all = std::make_shared<std::vector<WatchPtr>>();
  for (const auto& [id, watch] : watches_)
    all->push_back(watch);
  auto next = std::make_shared<std::function<void(size_t)>>();
  std::weak_ptr<bool> alive = alive_;
  *next = [this, alive, all, next, done](size_t index) {
    if (!alive.lock()) return;
    if (index == all->size() || stopped_) {
      publish();
      auto finish = done;
      *next = nullptr;
      return finish();
    }
    check((*all)[index], [next, index] {
      if (*next) (*next)(index + 1);
    });
  };
  (*next)(0);
}

void FolderWatchEngine::armSweep() {
  if (sweepTimer_ || stopped_) return;
  std::weak_ptr<bool> alive = alive_;
  sweepTimer_ = timers_.start(timings_.sweepEvery, [this, alive] {
    if (!alive.lock()) return;
    sweepTimer_.reset();
    // The sweep joins the chain and so cannot overlap with a folder list being applied. The next
    // sweep is armed at once, without waiting for this one to end.
    enqueue([this](std::function<void()> done) { checkAll(done); });
    armSweep();
  });
}

void FolderWatchEngine::onChange(const FolderChange& change) {
  auto it = watches_.find(change.id);
  if (it == watches_.end() || it->second->state != FolderWatchState::watching) return;
  WatchPtr watch = it->second;
  if (change.rootChanged) {
    enqueue([this, watch](std::function<void()> done) {
      check(watch, [this, done] {
        publish();
        done();
      });
    });
    return;
  }
  const bool filesFolder = watch->folder.content == FolderContent::files;
  const std::string& root = watch->folder.path;
  // The host names paths relative to the root: under /home/u/Pics, "2024/May" becomes
  // /home/u/Pics/2024/May, and "." is the root itself.
  auto absolute = [&](const std::string& relative) { return relative == "." ? root : root + "/" + relative; };
  std::vector<std::string> dirs;
  std::vector<std::string> trees;
  for (const auto& relative : change.dirs)
    if (isReachableName(relative, filesFolder)) dirs.push_back(absolute(relative));
  for (const auto& relative : change.trees)
    if (isReachableName(relative, filesFolder)) trees.push_back(absolute(relative));
  // When every path was filtered out and the change is not for the whole folder, no scan is due.
  if (!change.whole && dirs.empty() && trees.empty()) return;
  watch->dirs.insert(dirs.begin(), dirs.end());
  watch->trees.insert(trees.begin(), trees.end());
  // Directories and trees are counted together: 48 pending paths still make a limited scan, and
  // the 49th turns it into a whole one.
  if (change.whole || watch->dirs.size() + watch->trees.size() > kMostPendingPaths) watch->whole = true;
  scheduleScan(watch);
}

// Replaces the running timer, so each new change starts the quiet time over, but no further than
// maxWait after the first change. With a quiet time of 5 s and a longest wait of 60 s, a change 58
// s after the first leaves a delay of 2 s. The gap since the last scan and `atLeast` can only
// lengthen that.
void FolderWatchEngine::scheduleScan(const WatchPtr& watch, std::optional<milliseconds> atLeast) {
  const int64_t nowMs = now();
  if (!watch->firstChangeAt) watch->firstChangeAt = nowMs;
  int64_t delay =
      std::min<int64_t>(timings_.quiet.count(), *watch->firstChangeAt + timings_.maxWait.count() - nowMs);
  // The inner minimum caps the wait at one gap. Without it, a clock set back after the last scan
  // would put the next one off by the whole difference.
  if (watch->lastScanAt)
    delay = std::max(delay, std::min<int64_t>(timings_.minGap.count(),
                                              *watch->lastScanAt + timings_.minGap.count() - nowMs));
  if (atLeast) delay = std::max<int64_t>(delay, atLeast->count());
  std::weak_ptr<bool> alive = alive_;
  std::weak_ptr<Watch> weak = watch;
  watch->timer.reset();
  watch->timer = timers_.start(milliseconds(std::max<int64_t>(delay, 0)), [this, alive, weak] {
    if (!alive.lock()) return;
    if (auto watch = weak.lock()) onDebounce(watch);
  });
}

void FolderWatchEngine::onDebounce(const WatchPtr& watch) {
  // A scan already running needs no new timer here: what is pending stays in the watch and is
  // scheduled when that scan ends.
  if (!current(watch) || watch->state != FolderWatchState::watching || watch->scanning || !watch->pending())
    return;
  // The pending paths are kept and only the attempt is put off.
  if (!callbacks_.canScan(watch->folder.id)) return scheduleScan(watch, timings_.retry);
  const bool whole = watch->whole;
  auto dirs = watch->dirs;
  auto trees = watch->trees;
  // Cleared before the scan starts, so that changes arriving during it are collected for the next
  // one instead of being wiped at its end.
  watch->clearPending();
  std::optional<ScanScope> scope;
  if (!whole) scope = ScanScope{dirs, trees, {}, {}};
  runScan(watch, scope, false, [this, watch, whole, dirs, trees](Outcome outcome) {
    if (outcome == Outcome::busy && current(watch)) {
      // A busy answer means nothing was scanned, so the taken paths go back beside those that
      // arrived meanwhile.
      watch->whole = watch->whole || whole;
      watch->dirs.insert(dirs.begin(), dirs.end());
      watch->trees.insert(trees.begin(), trees.end());
      return scheduleScan(watch, timings_.retry);
    }
    rescheduleIfPending(watch);
  });
}

void FolderWatchEngine::rescheduleIfPending(const WatchPtr& watch) {
  if (!current(watch) || !watch->pending()) return;
  scheduleScan(watch, watch->heldLast ? std::optional(timings_.settle) : std::nullopt);
}

void FolderWatchEngine::queueCheck(const WatchPtr& watch, milliseconds delay, bool evenIfFresh) {
  if (watch->state != FolderWatchState::watching) return;
  const std::string& id = watch->folder.id;
  if (!evenIfFresh) {
    // A first check that cannot run now is given up, not put off; later changes still lead to
    // scans.
    if (!callbacks_.canScan(id)) return;
    // The distance is absolute, so a last scan stamped slightly in the future counts as recent
    // too.
    if (watch->folder.lastScanMs && std::llabs(now() - *watch->folder.lastScanMs) < timings_.fresh.count())
      return;
  }
  if (std::find(checkQueue_.begin(), checkQueue_.end(), id) == checkQueue_.end()) checkQueue_.push_back(id);
  // A running timer or check round takes the new id along, so the delay given here applies only
  // when it starts the timer.
  if (checkTimer_ || checking_) return;
  std::weak_ptr<bool> alive = alive_;
  checkTimer_ = timers_.start(delay, [this, alive] {
    if (!alive.lock()) return;
    checkTimer_.reset();
    runChecks();
  });
}

// checking_ stays true through the waits between attempts, which keeps queueCheck from starting a
// second round beside this one.
void FolderWatchEngine::runChecks() {
  if (checking_) return;
  checking_ = true;
  nextCheck();
}

void FolderWatchEngine::nextCheck() {
  if (stopped_ || checkQueue_.empty()) {
    checking_ = false;
    return;
  }
  const std::string id = checkQueue_.front();
  auto it = watches_.find(id);
  if (it == watches_.end() || it->second->state != FolderWatchState::watching) {
    checkQueue_.pop_front();
    return nextCheck();
  }
  WatchPtr watch = it->second;
  std::weak_ptr<bool> alive = alive_;
  auto waitAndGoOn = [this, alive] {
    checkTimer_ = timers_.start(timings_.retry, [this, alive] {
      if (!alive.lock()) return;
      checkTimer_.reset();
      nextCheck();
    });
  };
  if (watch->scanning || !callbacks_.canScan(id)) return waitAndGoOn();
  checkQueue_.pop_front();
  // The coming scan covers the whole folder, so its pending changes and their timer are no longer
  // needed. If the scan turns out busy, the id returns to the front of the queue.
  watch->timer.reset();
  watch->clearPending();
  runScan(watch, std::nullopt, true, [this, watch, id, waitAndGoOn](Outcome outcome) {
    if (outcome == Outcome::busy && current(watch)) {
      checkQueue_.push_front(id);
      return waitAndGoOn();
    }
    if (current(watch) && watch->pending())
      scheduleScan(watch, watch->heldLast ? std::optional(timings_.settle) : std::nullopt);
    nextCheck();
  });
}

void FolderWatchEngine::runScan(const WatchPtr& watch, std::optional<ScanScope> scope, bool announce,
                                std::function<void(Outcome)> then) {
  watch->scanning = true;
  const int64_t settleMs = timings_.settle.count();
  // The test takes the timers and a number instead of the engine, so it does not depend on the
  // engine's lifetime.
  UiTimers* timers = &timers_;
  // A file modified close to now (either way) may still be written: it waits for a later scan.
  auto settled = [timers, settleMs](const struct stat& status) {
    const int64_t modifiedMs = int64_t(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1'000'000;
    // With a settle time of 10 s, a file modified 4 s ago, or stamped 4 s ahead, is held back, and
    // one from 12 s ago is taken.
    return std::llabs(timers->nowMs() - modifiedMs) >= settleMs;
  };
  std::weak_ptr<bool> alive = alive_;
  callbacks_.scan(
      watch->folder.id, std::move(scope), settled,
      [this, alive, watch, announce, then](std::optional<ScanResult> result, std::exception_ptr error) {
        if (!alive.lock()) return;
        watch->scanning = false;
        if (result) {
          watch->lastScanAt = now();
          watch->heldLast = !result->heldDirs.empty();
          // Folders with held files become pending again; the caller's `then` sees that and
          // schedules the scan that picks them up.
          watch->dirs.insert(result->heldDirs.begin(), result->heldDirs.end());
          callbacks_.onScanned(watch->folder, *result, announce);
          return then(Outcome::done);
        }
        // Neither result nor error means the scan did not run, so lastScanAt stays as it was and
        // the minimum gap does not grow.
        if (!error) return then(Outcome::busy);
        try {
          std::rethrow_exception(error);
        } catch (const ScanFailure&) {
        } catch (const std::exception& other) {
          logMessage(LogLevel::warning, kWatchLogScope, "a watched folder's scan failed", other.what());
        }
        // A failed scan counts for the minimum gap as well, which spaces out attempts on a folder
        // that keeps failing.
        watch->lastScanAt = now();
        // The folder may be gone: look at it again.
        enqueue([this, watch](std::function<void()> done) {
          if (!current(watch)) return done();
          check(watch, [this, done] {
            publish();
            done();
          });
        });
        then(Outcome::failed);
      });
}

void FolderWatchEngine::publish() {
  // After dispose() nothing more is published; the controller clears the states itself.
  if (stopped_) return;
  if (callbacks_.onStates) callbacks_.onStates(states());
}

FolderWatchStates FolderWatchEngine::states() const {
  FolderWatchStates out;
  for (const auto& [id, watch] : watches_)
    if (watch->state) out[id] = *watch->state;
  return out;
}

void FolderWatchEngine::dispose() {
  if (stopped_) return;
  // Set before the step is queued, so steps already waiting end early and the cleanup gets its
  // turn sooner.
  stopped_ = true;
  enqueue([this](std::function<void()> done) {
    sweepTimer_.reset();
    checkTimer_.reset();
    checkQueue_.clear();
    // The ids are copied first because drop() erases from the map being walked.
    std::vector<std::string> all;
    for (const auto& [id, watch] : watches_)
      all.push_back(id);
    for (const auto& id : all)
      drop(id);
    done();
  });
  subscription_.reset();
}

}  // namespace ombrel::folder_import
