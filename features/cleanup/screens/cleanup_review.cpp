/*
 * Drives the review from survey to removal and back. load() and refresh() survey on a worker and
 * publish the split list, run() moves the ticked files and keeps an outcome for each, and undo()
 * puts the moved ones back and loads again. State changes on the UI thread by copying state_,
 * editing the copy and handing it to publish(). Since the object can die or the list can be
 * replaced during any co_await, coroutines keep their own copy of alive_ and compare generation_
 * before they publish a survey. The stop and lock flags are shared atomics, so workers can read
 * them.
 */
#include "features/cleanup/screens/cleanup_review.h"

#include <algorithm>
#include <map>
#include <set>

#include "core/async/ui_hop.h"
#include "core/async/worker.h"
#include "core/log/log.h"
#include "core_base/src/log.h"
#include "features/cleanup/check/check_texts.h"
#include "features/cleanup/check/check_walk.h"

namespace ombrel::cleanup {
namespace {

constexpr std::string_view kReviewScope = "cleanup.device";

// Call this only inside a catch block, as it reads the current exception. Only the exception's
// type name is added to the phrase, not its message.
void logReviewError(const std::string& phrase) {
  logMessage(LogLevel::warning, kReviewScope,
             phrase + " (" + LogError::of(std::current_exception()).typeName + ")");
}

class EngineReviewRunner final : public ReviewRunner {
 public:
  explicit EngineReviewRunner(std::shared_ptr<const FreeSpaceEngine> engine) : engine_(std::move(engine)) {}
  std::vector<FreeItem> listRemoved() const override { return engine_->listRemoved(); }
  FreeRunResult checkRemoved(const std::vector<FreeItem>& items,
                             const ShouldStop& shouldStop) const override {
    return engine_->checkRemoved(items, shouldStop);
  }
  FreeRunResult moveRemoved(const std::vector<FreeItem>& items, const ShouldStop& shouldStop,
                            const OnProgress& onProgress) const override {
    return engine_->moveRemoved(items, shouldStop, onProgress);
  }

 private:
  // Shared ownership: a worker that holds the runner keeps the engine alive until its call
  // returns.
  std::shared_ptr<const FreeSpaceEngine> engine_;
};

}  // namespace

std::shared_ptr<ReviewRunner> reviewRunnerOf(std::shared_ptr<const FreeSpaceEngine> engine) {
  return std::make_shared<EngineReviewRunner>(std::move(engine));
}

CleanupReview::CleanupReview(Parts parts) : parts_(std::move(parts)) {
  if (!parts_.clock) parts_.clock = &SystemClock::instance();
  *locked_ = parts_.unlocked && !parts_.unlocked();
}

// alive_ is cleared first, so a coroutine that resumes later returns before it touches a member.
// The stop flag then tells a worker still running to end early.
CleanupReview::~CleanupReview() {
  *alive_ = false;
  stopWatch();
  *stopRequested_ = true;
  if (held_) held_->release();
}

void CleanupReview::startWatch() {
  // Watches only while a list is up with its folder access held and the library unlocked. A second
  // call while a watch is on does nothing.
  if (!parts_.watch || watch_ || state_.phase != ReviewPhase::review || !held_ || *locked_) return;
  // The weak pointer lets the callback find out that the review is gone without keeping anything
  // alive.
  watch_ = parts_.watch([this, alive = std::weak_ptr<bool>(alive_)] {
    auto live = alive.lock();
    if (!live || !*live) return;
    auto task = refresh();
    (void)task;
  });
}

QCoro::Task<> CleanupReview::refresh() {
  if (state_.phase != ReviewPhase::review || !held_) co_return;
  // Changes that arrive during a survey are folded into one further round: five calls while one
  // runs lead to a single extra survey, not five.
  if (refreshing_) {
    refreshAgain_ = true;
    co_return;
  }
  auto alive = alive_;
  refreshing_ = true;
  do {
    refreshAgain_ = false;
    const int64_t mine = generation_;
    auto originals = held_;
    try {
      auto engine = parts_.engine();
      auto folders = parts_.folders ? parts_.folders() : std::vector<library::OriginalsFolder>{};
      Split split = co_await onWorker([engine, originals, folders] {
        auto found = survey(*engine, *originals, folders);
        originals->hold(found.items, folders);
        return found;
      });
      if (!*alive) co_return;
      // A load, reset or run since then has the list: this survey is dropped.
      if (generation_ != mine || state_.phase != ReviewPhase::review || held_ != originals) break;
      // Copied after the await, so ticks, filter and sort changed while the worker ran are kept;
      // only the two lists are replaced.
      ReviewState next = state_;
      next.items = std::move(split.items);
      next.left = std::move(split.left);
      publish(std::move(next));
    } catch (...) {
      if (!*alive) co_return;
      logReviewError("review refresh failed");
    }
  } while (refreshAgain_ && state_.phase == ReviewPhase::review && held_);
  refreshing_ = false;
}

void CleanupReview::publish(ReviewState state) {
  state_ = std::move(state);
  Q_EMIT stateChanged();
}

ShouldStop CleanupReview::stopTest() const {
  // Captures the shared flags rather than this, so the test can still be asked after the review is
  // destroyed. A cancel and a lock both stop the work.
  return [stop = stopRequested_, locked = locked_] { return stop->load() || locked->load(); };
}

CleanupReview::Split CleanupReview::survey(const ReviewRunner& engine, library::MacOriginals& originals,
                                           const std::vector<library::OriginalsFolder>& folders) {
  auto here = withPartnerStays(originals.check(engine.listRemoved(), folders));
  Split split;
  // An item with a reason stays on the computer; one without may go. Both lists keep the survey's
  // order.
  for (auto& item : here)
    (item.reason ? split.left : split.items).push_back(std::move(item));
  return split;
}

QCoro::Task<> CleanupReview::load(bool again) {
  if (state_.phase == ReviewPhase::running) co_return;
  // A load during an undo would survey files that are still being put back. It is only noted here,
  // and undo() loads once it is done.
  if (undoing_) {
    reloadWanted_ = true;
    co_return;
  }
  if (!again && state_.phase == ReviewPhase::finished) co_return;
  auto alive = alive_;
  // Takes the turn from every load or refresh still waiting on its worker; when those resume,
  // their number no longer matches and their result is dropped.
  const int64_t mine = ++generation_;
  left_ = false;
  stopWatch();
  {
    // Built from scratch, so old items, ticks and results go, while the age limit, sort and filter
    // stay. A notice is carried over only from idle, where reset() or a locked run may have left
    // it for the user to read.
    ReviewState next;
    next.phase = ReviewPhase::loading;
    next.olderThanDays = state_.olderThanDays;
    next.sort = state_.sort;
    next.filter = state_.filter;
    if (state_.phase == ReviewPhase::idle) next.notice = state_.notice;
    publish(std::move(next));
  }
  *stopRequested_ = false;
  // Reuses the access already held, so overlapping loads share one object.
  auto originals = held_ ? held_ : std::make_shared<library::MacOriginals>("cleanup");
  held_ = originals;
  // A load that lost its turn gives back what it opened once the review was let go.
  auto endStale = [this, originals] {
    if (!left_) return;
    originals->release();
    if (held_) held_->release();
    held_.reset();
  };
  try {
    auto engine = parts_.engine();
    if (parts_.pushFirst) co_await parts_.pushFirst();
    if (!*alive) co_return;
    auto folders = parts_.folders ? parts_.folders() : std::vector<library::OriginalsFolder>{};
    Split split = co_await onWorker([engine, originals, folders] {
      auto found = survey(*engine, *originals, folders);
      originals->hold(found.items, folders);
      return found;
    });
    if (!*alive) co_return;
    // sessionChanged() resets the review when the lock comes during a load, which changes the
    // generation. The lock with an unchanged generation therefore means it was already set when
    // this load began.
    if (*locked_ && generation_ == mine) {
      reset();
      co_return;
    }
    if (generation_ != mine) {
      endStale();
      co_return;
    }
    ReviewState next = state_;
    next.phase = ReviewPhase::review;
    next.items = std::move(split.items);
    next.left = std::move(split.left);
    publish(std::move(next));
    startWatch();
  } catch (...) {
    if (!*alive) co_return;
    if (generation_ != mine) {
      endStale();
      co_return;
    }
    // A failed load, including an engine refused because the library is locked, still ends in the
    // review phase, with a block in place of the list, so the page doesn't stay on loading.
    logReviewError("review failed");
    ReviewState next = state_;
    next.phase = ReviewPhase::review;
    next.blocks = {std::string(kReviewFailedBlock)};
    publish(std::move(next));
  }
}

// Runs on a worker in two passes: paired files are checked again before anything moves, then the
// rest is moved. The outcomes are merged back in the order of `list`. With A, B and C, where the
// check holds back the pair A and B, only C goes to moveRemoved, yet the result lists all three.
FreeRunResult CleanupReview::runOnMac(const ReviewRunner& engine, const std::vector<FreeItem>& list,
                                      const ShouldStop& stop, const OnProgress& onProgress) const {
  std::vector<FreeItem> paired;
  for (const auto& item : list)
    if (item.pairId) paired.push_back(item);
  std::map<std::string, FreeOutcome> early;
  if (!paired.empty()) {
    auto checked = engine.checkRemoved(paired, stop);
    std::vector<FreeItem> judged;
    for (const auto& outcome : checked.outcomes) {
      FreeItem item = outcome.item;
      item.reason = outcome.reason;
      judged.push_back(std::move(item));
    }
    // Partners are judged together once the fresh reasons are in, since one half's new reason can
    // decide what happens to the other.
    for (const auto& item : withPartnerStays(std::move(judged)))
      if (item.reason) early[item.path] = FreeOutcome{.item = item, .reason = item.reason};
  }
  std::vector<FreeItem> toMove;
  for (const auto& item : list)
    if (!early.count(item.path)) toMove.push_back(item);
  FreeRunResult moved;
  if (!toMove.empty()) moved = engine.moveRemoved(toMove, stop, onProgress);
  std::map<std::string, FreeOutcome> byPath;
  for (auto& outcome : moved.outcomes)
    byPath[outcome.item.path] = std::move(outcome);
  FreeRunResult result;
  result.stopMessage = moved.stopMessage;
  for (const auto& item : list) {
    if (auto it = early.find(item.path); it != early.end())
      result.outcomes.push_back(it->second);
    else if (auto found = byPath.find(item.path); found != byPath.end())
      result.outcomes.push_back(found->second);
    else
      result.outcomes.push_back(FreeOutcome{.item = item, .reason = FreeReason::notReached});
  }
  return result;
}

QCoro::Task<> CleanupReview::run(std::vector<FreeItem> chosen) {
  if (state_.phase == ReviewPhase::running) co_return;
  std::set<std::string> chosenPaths;
  for (const auto& item : chosen)
    chosenPaths.insert(item.path);
  std::vector<FreeItem> candidates;
  // The caller's items serve only as a set of paths. What runs is the current selection cut down
  // to them, so a file no longer ticked or listed is left out.
  for (auto& item : selected())
    if (chosenPaths.count(item.path)) candidates.push_back(std::move(item));
  if (candidates.empty()) co_return;
  auto alive = alive_;
  // Files whose pair is only partly chosen are kept out of the run but still reported. Three
  // candidates with one such file give a progress total of 2 and a result of 3 outcomes.
  const auto partial = partialPairs(candidates, state_.items);
  std::vector<FreeItem> list;
  for (const auto& item : candidates)
    if (!partial.count(item.path)) list.push_back(item);
  stopWatch();
  // Kept so that a failed run can put the list and its ticks back as they were.
  const ReviewState before = state_;
  auto folders = parts_.folders ? parts_.folders() : std::vector<library::OriginalsFolder>{};
  if (held_) held_->hold(list, folders);
  {
    ReviewState next = state_;
    next.phase = ReviewPhase::running;
    next.progress = FreeProgress{};
    next.progress.total = static_cast<int64_t>(list.size());
    for (const auto& item : list)
      next.progress.bytesTotal += item.size;
    next.cancelling = false;
    next.result.reset();
    next.notice.reset();
    publish(std::move(next));
  }
  *stopRequested_ = false;
  try {
    auto engine = parts_.engine();
    auto stop = stopTest();
    const UiHop hop = uiHopWhile(alive);
    // The engine reports from the worker, so each report hops to the UI thread. One that lands
    // after the run has ended is dropped, or it would overwrite the final state's progress.
    const OnProgress onProgress = [this, hop](const FreeProgress& progress) {
      hop([this, progress] {
        if (state_.phase != ReviewPhase::running) return;
        ReviewState next = state_;
        next.progress = progress;
        publish(std::move(next));
      });
    };
    FreeRunResult ran;
    // With nothing left to move the engine isn't called, but the run still finishes and shows why
    // each file stayed.
    if (!list.empty())
      ran = co_await onWorker(
          [this, engine, list, stop, onProgress] { return runOnMac(*engine, list, stop, onProgress); });
    if (!*alive) co_return;
    std::map<std::string, FreeOutcome> byPath;
    for (auto& outcome : ran.outcomes)
      byPath[outcome.item.path] = std::move(outcome);
    FreeRunResult result;
    result.stopMessage = ran.stopMessage;
    std::vector<EmptyFolder> movedFiles;
    for (const auto& item : candidates) {
      if (auto it = byPath.find(item.path); it != byPath.end()) {
        result.outcomes.push_back(it->second);
        // Only files that really moved, and whose root is known, can have left an empty folder
        // behind.
        if (it->second.moved && it->second.item.root)
          movedFiles.push_back({item.path, *it->second.item.root});
      } else {
        result.outcomes.push_back(FreeOutcome{
            .item = item,
            .reason = partial.count(item.path) ? FreeReason::partnerStays : FreeReason::notReached});
      }
    }
    // sessionChanged() doesn't reset a running review, so the run lets go of the folder access
    // itself. The notice is left in the idle state, from where the next load carries it on.
    if (*locked_) {
      if (held_) held_->release();
      held_.reset();
      ReviewState idle;
      idle.sort = state_.sort;
      idle.notice = std::string(kReviewLockedRun);
      publish(std::move(idle));
    } else {
      auto emptied = co_await onWorker([movedFiles] { return findEmptyFolders(movedFiles); });
      if (!*alive) co_return;
      ReviewState next = state_;
      next.phase = ReviewPhase::finished;
      // The stop message is read before the next line moves `result` away.
      next.notice = result.stopMessage;
      next.result = std::move(result);
      next.emptyFolders = std::move(emptied);
      next.undoNote.reset();
      next.cancelling = false;
      publish(std::move(next));
    }
  } catch (...) {
    if (!*alive) co_return;
    logReviewError("cleanup run failed");
    ReviewState back = before;
    back.notice = std::string(kReviewRunFailed);
    publish(std::move(back));
  }
  // Reached after a finished, locked or failed run alike, as files may have moved in each case.
  // startWatch() takes effect only if a failure brought the review phase back; its own guard
  // refuses the other phases.
  if (parts_.originalsChanged) parts_.originalsChanged();
  startWatch();
}

QCoro::Task<> CleanupReview::undo() {
  if (!state_.result || state_.phase == ReviewPhase::running || undoing_ || !parts_.extras) co_return;
  std::vector<FreeOutcome> moved;
  for (const auto& outcome : state_.result->outcomes)
    if (outcome.moved) moved.push_back(outcome);
  if (moved.empty()) co_return;
  auto alive = alive_;
  // While this is set, load() waits and a second undo returns at once. Every way out that leaves
  // the object alive has to clear it.
  undoing_ = true;
  reloadWanted_ = false;
  {
    ReviewState next = state_;
    next.undoNote = puttingBackNote(static_cast<int>(moved.size()));
    publish(std::move(next));
  }
  int back = 0, failures = 0;
  try {
    for (const auto& outcome : moved) {
      // The lock is tested between files, so a put-back already started is completed first.
      if (*locked_) break;
      std::optional<std::string> refusal;
      // Without its place in the Trash or its root a file can't be put back, so it counts as
      // refused and the loop goes on.
      if (!outcome.trashPath || !outcome.item.root)
        refusal = "unknown_place";
      else
        refusal = co_await parts_.extras->putBack(*outcome.trashPath, outcome.item.path, *outcome.item.root);
      if (!*alive) co_return;
      if (refusal) {
        ++failures;
        logMessage(LogLevel::info, kReviewScope, "putting a file back refused: " + *refusal);
        continue;
      }
      ++back;
      if (parts_.deleteKv) {
        // The file is already back at this point. A record that can't be dropped is logged and
        // doesn't turn the put-back into a failure.
        try {
          co_await parts_.deleteKv(std::string(kFreedFilePrefix) + outcome.item.path);
        } catch (...) {
          logReviewError("dropping a move record failed");
        }
        if (!*alive) co_return;
      }
    }
  } catch (...) {
    undoing_ = false;
    reloadWanted_ = false;
    if (parts_.originalsChanged) parts_.originalsChanged();
    throw;
  }
  undoing_ = false;
  const bool reload = std::exchange(reloadWanted_, false);
  if (parts_.originalsChanged) parts_.originalsChanged();
  // Stops quietly when the library is locked, or when the user left the review and didn't ask for
  // it again.
  if (*locked_ || (left_ && !reload)) co_return;
  // Refusals keep the result page up with a note: of 5 moved files with 2 refused, the note is
  // made from 3 back and 2 failed. With no refusal, or a load asked for meanwhile, the list is
  // loaded again.
  if (failures > 0 && !reload) {
    ReviewState next = state_;
    next.undoNote = undoRefusalText(back, failures);
    publish(std::move(next));
    co_return;
  }
  // `true` is needed because load() otherwise returns at once in the finished phase. The notice is
  // set afterwards, as load() starts from a fresh state and would lose it.
  co_await load(true);
  if (!*alive) co_return;
  ReviewState next = state_;
  next.notice = failures > 0 ? undoRefusalText(back, failures) : putBackDoneNotice(back);
  publish(std::move(next));
}

QCoro::Task<int> CleanupReview::trashEmptyFolders(std::vector<EmptyFolder> folders) {
  if (state_.phase == ReviewPhase::running || !parts_.extras) co_return 0;
  auto alive = alive_;
  // Longer paths go first, so "/r/a/b" is handled before "/r/a" and a parent can be empty by the
  // time its turn comes.
  std::stable_sort(folders.begin(), folders.end(),
                   [](const EmptyFolder& a, const EmptyFolder& b) { return a.path.size() > b.path.size(); });
  int moved = 0, stayed = 0;
  for (const auto& folder : folders) {
    // The folder must lie strictly below its root. The slash test matters: with root "/r/pics",
    // "/r/pics2" shares the prefix but is not inside, and the root itself is refused as well.
    const bool inside = folder.path.size() > folder.root.size() &&
                        folder.path.compare(0, folder.root.size(), folder.root) == 0 &&
                        folder.path[folder.root.size()] == '/';
    const std::string path = folder.path;
    // Looked at again just before the move, since files may have arrived after the run listed the
    // folder. The disk isn't touched for one outside its root.
    const bool empty = inside && co_await onWorker([path] { return isEmptyFolder(path, {}); });
    if (!*alive) co_return 0;
    TrashResult result = TrashRefused{"not_empty"};
    if (empty) result = co_await parts_.extras->trashEmptyFolder(folder.path, folder.root);
    if (!*alive) co_return 0;
    if (std::holds_alternative<Trashed>(result))
      ++moved;
    else
      ++stayed;
  }
  std::set<std::string> chosen;
  for (const auto& folder : folders)
    chosen.insert(folder.path);
  ReviewState next = state_;
  // Every folder that was tried leaves the list, moved or not; those that stayed are only counted
  // in the notice.
  std::erase_if(next.emptyFolders, [&](const EmptyFolder& f) { return chosen.count(f.path) > 0; });
  if (stayed > 0) next.notice = emptyFoldersStayedNotice(stayed);
  publish(std::move(next));
  co_return moved;
}

void CleanupReview::reset() {
  // A run still needs the held folder access, so it can't be reset from under it.
  if (state_.phase == ReviewPhase::running) return;
  ++generation_;
  left_ = true;
  reloadWanted_ = false;
  stopWatch();
  if (held_) held_->release();
  held_.reset();
  ReviewState idle;
  idle.sort = state_.sort;
  if (state_.phase == ReviewPhase::idle) idle.notice = state_.notice;
  publish(std::move(idle));
}

void CleanupReview::sessionChanged(bool unlocked) {
  *locked_ = !unlocked;
  if (unlocked) return;
  *stopRequested_ = true;
  // A run in progress sees the lock through its stop test and cleans up by itself when it ends.
  if (state_.phase != ReviewPhase::running) reset();
}

void CleanupReview::toggle(const FreeItem& item) {
  ReviewState next = state_;
  next.manual = toggled(state_, item);
  publish(std::move(next));
}

void CleanupReview::tickAll(bool value) {
  ReviewState next = state_;
  // Passes only the rows now shown, so a filter or age limit narrows what "all" means.
  next.manual = tickedAll(state_, shown(), value);
  publish(std::move(next));
}

void CleanupReview::setFilter(std::string text) {
  ReviewState next = state_;
  next.filter = std::move(text);
  publish(std::move(next));
}

void CleanupReview::setSort(ReviewSort sort) {
  ReviewState next = state_;
  next.sort = sort;
  publish(std::move(next));
}

void CleanupReview::setOlderThan(std::optional<int> days) {
  ReviewState next = state_;
  next.olderThanDays = days;
  publish(std::move(next));
}

// Only asks for the stop. The phase stays running until the worker returns, and run() then
// publishes the outcomes reached so far.
void CleanupReview::cancel() {
  if (state_.phase != ReviewPhase::running) return;
  *stopRequested_ = true;
  ReviewState next = state_;
  next.cancelling = true;
  publish(std::move(next));
}

}  // namespace ombrel::cleanup
