/*
 * Runs the Check files screen: it walks dropped paths, has the engine check the files on a worker,
 * and then moves, puts back, backs up or replaces what the user picks. The screen reads one
 * CheckFilesState, which publish replaces whole, while the CheckBook inside it is shared and
 * changed in place. Runs are coroutines, so after an await they test the alive flag before
 * touching members and the generation before publishing. Drops and rechecks that arrive during a
 * check wait in waiting_ and recheck_, which drainWaiting works off.
 */
#include "features/cleanup/screens/check_files_controller.h"

#include <algorithm>

#include "core/async/ui_hop.h"
#include "core/async/worker.h"
#include "core/log/log.h"
#include "core/ui/count_format.h"
#include "core/ui/size_format.h"
#include "core_base/src/log.h"
#include "features/cleanup/check/check_walk.h"

namespace ombrel::cleanup {
namespace {

constexpr std::string_view kCheckScope = "cleanup.check";

// Inside a catch: the phrase and the error's type.
void logCaught(LogLevel level, const std::string& phrase) {
  logMessage(level, kCheckScope, phrase + " (" + LogError::of(std::current_exception()).typeName + ")");
}

// Adapts the engine to the CheckRunner interface that the controller uses. It shares ownership of
// the engine, so a worker holding the runner keeps the engine alive as well.
class EngineCheckRunner final : public CheckRunner {
 public:
  explicit EngineCheckRunner(std::shared_ptr<const FreeSpaceEngine> engine) : engine_(std::move(engine)) {}
  FreeRunResult checkContent(const std::vector<FreeItem>& items, const ShouldStop& shouldStop,
                             const OnProgress& onProgress) const override {
    return engine_->checkContent(items, shouldStop, onProgress);
  }
  FreeRunResult moveContent(const std::vector<FreeItem>& items, const ShouldStop& shouldStop,
                            const OnProgress& onProgress) const override {
    return engine_->moveContent(items, shouldStop, onProgress);
  }
  std::vector<FreedRecord> freedOutside(const std::vector<std::string>& watched,
                                        const std::set<std::string>& present) const override {
    // Accepts paths that lie under none of the watched folders. The character after the prefix
    // must be a slash, so /w covers /w/a.jpg but not /work/a.jpg. Folders are therefore expected
    // without a trailing slash.
    return engine_->freedRecords(
        [&watched](const std::string& path) {
          return std::none_of(watched.begin(), watched.end(), [&](const std::string& folder) {
            return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                   path[folder.size()] == '/';
          });
        },
        present);
  }

 private:
  std::shared_ptr<const FreeSpaceEngine> engine_;
};

// These are the reasons for which uploadAgain may replace a stored copy. A file that could not be
// read locally has another reason and must not lead to a deletion.
bool isBadCopy(const std::optional<FreeReason>& reason) {
  return reason == FreeReason::objectMissing || reason == FreeReason::objectWrongSize ||
         reason == FreeReason::readBackFailed || reason == FreeReason::readBackMismatch;
}

std::string filesWord(int64_t n) {
  return std::to_string(n) + (n == 1 ? " file" : " files");
}

}  // namespace

std::shared_ptr<CheckRunner> checkRunnerOf(std::shared_ptr<const FreeSpaceEngine> engine) {
  return std::make_shared<EngineCheckRunner>(std::move(engine));
}

// A missing clock falls back to the system clock. Without an unlocked callback the controller
// starts as not locked.
CheckFilesController::CheckFilesController(Parts parts) : parts_(std::move(parts)) {
  if (!parts_.clock) parts_.clock = &SystemClock::instance();
  *locked_ = parts_.unlocked && !parts_.unlocked();
}

// Workers and suspended coroutines hold their own shares of these flags and can outlive the
// controller. Clearing alive_ keeps them away from its members, and stopped_ ends the engine's
// work early. The undo entry captures this, so it has to leave the stack too.
CheckFilesController::~CheckFilesController() {
  *alive_ = false;
  *stopped_ = true;
  if (moveUndo_ && parts_.undo) parts_.undo->forget(moveUndo_);
}

// The returned test holds shared flags and not this, so a worker can call it even after the
// controller is gone. The remembered generation matters because a later run sets stopped_ back to
// false: a run from before the bump still sees that it must stop.
ShouldStop CheckFilesController::stopTest() const {
  const int64_t gen = generation_->load();
  return [gen, generation = generation_, stopped = stopped_, locked = locked_] {
    return stopped->load() || locked->load() || generation->load() != gen;
  };
}

std::shared_ptr<CheckRunner> CheckFilesController::runner() {
  return parts_.engine();
}

void CheckFilesController::publish(CheckFilesState state) {
  state_ = std::move(state);
  Q_EMIT stateChanged();
}

// For changes inside the shared book: state_ still holds the same pointer, so the signal is what
// tells the screen to read it again.
void CheckFilesController::republish() {
  Q_EMIT stateChanged();
}

void CheckFilesController::stopSpeed() {
  speedStartMs_.reset();
  speedBaseline_ = 0;
  if (parts_.activity) parts_.activity(std::nullopt);
}

// Progress of a stale run is dropped. The first report sets the start time and the byte baseline
// even if the 200 ms limit then keeps it off the screen.
void CheckFilesController::reportProgress(int64_t gen, const FreeProgress& progress, std::string_view label) {
  if (stale(gen)) return;
  const int64_t now = nowMs();
  if (!speedStartMs_) {
    speedStartMs_ = now;
    speedBaseline_ = progress.bytesDone;
  }
  if (now - statusMs_ < 200) return;
  statusMs_ = now;
  const double seconds = static_cast<double>(now - *speedStartMs_) / 1000.0;
  std::optional<double> speed;
  // No speed is given in the first two seconds, where a small divisor would make it jump. With a
  // baseline of 1'000'000 and 9'000'000 bytes done after 4 seconds it is 2'000'000 bytes per
  // second.
  if (seconds >= 2) speed = static_cast<double>(progress.bytesDone - speedBaseline_) / seconds;
  CheckFilesState next = state_;
  next.progress = progress;
  next.speed = speed;
  publish(std::move(next));
  if (parts_.activity) {
    // A failing status line is logged and swallowed, so it cannot break the run it describes.
    try {
      parts_.activity(checkStatusLine(label, progress.done, progress.total, speed));
    } catch (...) {
      logCaught(LogLevel::fine, "no status line");
    }
  }
}

// Raising the generation makes every run that remembers the old value stale. The undo entry and
// the queues go with it, because they belong to results that are being dropped. state_ is left
// alone, so the caller has to publish a new one.
void CheckFilesController::clearRun() {
  generation_->fetch_add(1);
  dropMoveUndo();
  backUps_.clear();
  waiting_.clear();
  recheck_.clear();
}

// Asks the run to stop and leaves the phase as it is; the running coroutine publishes the end
// itself. Waiting batches are dropped, while recheck_ keeps its paths for a later run to drain.
void CheckFilesController::cancel() {
  if (!state_.busy()) return;
  *stopped_ = true;
  waiting_.clear();
  CheckFilesState next = state_;
  next.cancelling = true;
  next.waitingBatches = 0;
  publish(std::move(next));
}

void CheckFilesController::sessionChanged(bool unlocked, bool locked) {
  // The exchange returns the old value, so the cleanup below runs on the step from unlocked to
  // locked and not on repeated calls.
  const bool wasLocked = locked_->exchange(!unlocked);
  if (unlocked || wasLocked) return;
  const CheckPhase phase = state_.phase;
  const bool hadResults = state_.hasResults();
  clearRun();
  *stopped_ = true;
  // The interrupted pass goes stale and returns before it removes its marker, so the marker is
  // removed here. Otherwise loadEarlierMoves would report this check as interrupted. The task gets
  // its own copy of parts_ because nobody waits for it and the controller may be gone before it
  // ends.
  if (phase == CheckPhase::walking || phase == CheckPhase::checking) {
    auto task = [](Parts parts) -> QCoro::Task<> {
      try {
        co_await parts.writeKv(std::string(kCheckRunKey), std::nullopt);
      } catch (...) {
        logCaught(LogLevel::fine, "a check marker stayed");
      }
    }(parts_);
    (void)task;
  }
  stopSpeed();
  CheckFilesState idle;
  // A session that ended without being locked gives an empty state and no notice.
  if (locked) idle.notice = lockNotice(phase, hadResults);
  publish(std::move(idle));
}

void CheckFilesController::setFilter(std::string text) {
  if (!state_.book) return;
  state_.book->setFilter(std::move(text));
  republish();
}

void CheckFilesController::setSort(CheckSort sort) {
  if (!state_.book) return;
  state_.book->setSort(sort);
  republish();
}

void CheckFilesController::setTicked(const std::vector<std::string>& paths, bool tick) {
  if (!state_.book) return;
  state_.book->setTicked(paths, tick);
  republish();
}

void CheckFilesController::tickAllSafe(bool tick) {
  if (!state_.book) return;
  state_.book->tickEverySafe(tick);
  republish();
}

void CheckFilesController::setTargets(const std::vector<std::string>& paths, BackUpTarget target) {
  if (!state_.book) return;
  state_.book->setTargets(paths, target);
  republish();
}

void CheckFilesController::toggleOpen(const CheckNode& node, CheckClass c) {
  if (!state_.book) return;
  state_.book->toggleOpen(node, c);
  republish();
}

void CheckFilesController::toggleFold(CheckClass c) {
  if (!state_.book) return;
  state_.book->toggleFold(c);
  republish();
}

// Closing the result of a move also takes its undo entry off the stack, since that entry can no
// longer match anything on the screen.
void CheckFilesController::dismissMove() {
  dropMoveUndo();
  CheckFilesState next = state_;
  next.lastMove.reset();
  publish(std::move(next));
}

void CheckFilesController::setQueueThrough(bool through) {
  if (!state_.book || through == state_.queueThrough) return;
  CheckFilesState next = state_;
  next.queueThrough = through;
  publish(std::move(next));
}

// Entries already marked as uploading are left out, so the caller gets just the paths for which no
// back up is under way.
std::vector<std::string> CheckFilesController::waitingPaths() const {
  std::vector<std::string> paths;
  if (!state_.book) return paths;
  for (const auto* entry : state_.book->entriesOf(CheckClass::waiting))
    if (!entry->uploading) paths.push_back(entry->path());
  return paths;
}

std::set<int64_t> CheckFilesController::backUpsInFlight() const {
  std::set<int64_t> ids;
  for (const auto& [id, paths] : backUps_)
    ids.insert(id);
  return ids;
}

// An operation counts as finished when it is absent from the map or has 0 left. With back ups 7
// and 9 in flight and a map holding 9 with 3 left, the paths of 7 are checked again and 9 stays.
void CheckFilesController::onOperations(const std::map<int64_t, int64_t>& unfinished) {
  std::vector<std::string> done;
  for (auto it = backUps_.begin(); it != backUps_.end();) {
    auto found = unfinished.find(it->first);
    if (found == unfinished.end() || found->second == 0) {
      done.insert(done.end(), it->second.begin(), it->second.end());
      // erase returns the next iterator, which is why the loop header does not advance.
      it = backUps_.erase(it);
    } else {
      ++it;
    }
  }
  if (done.empty()) return;
  // This callback does not wait for the check. If a run is on, checkAgain parks the paths in
  // recheck_.
  auto task = checkAgain(std::move(done));
  (void)task;
}

// Drops and choices.

QCoro::Task<> CheckFilesController::check(std::vector<std::string> paths) {
  // A drop is ignored while locked or while files are moving or coming back. During a walk or a
  // check it is queued, and in the other phases it starts at once.
  if (*locked_ || state_.phase == CheckPhase::moving || state_.phase == CheckPhase::undoing) co_return;
  if (state_.phase == CheckPhase::walking || state_.phase == CheckPhase::checking) {
    waiting_.push_back(std::move(paths));
    CheckFilesState next = state_;
    next.waitingBatches = static_cast<int>(waiting_.size());
    publish(std::move(next));
    co_return;
  }
  auto alive = alive_;
  CheckFilesState next = state_;
  // The phase is published before the first await, so a second drop arriving meanwhile sees a walk
  // and queues itself instead of starting a second run.
  next.phase = CheckPhase::walking;
  // An existing book is kept, so the new results join those of earlier drops.
  if (!next.book) next.book = std::make_shared<CheckBook>();
  next.blocks.clear();
  next.notice.reset();
  next.lostAccess = false;
  next.cancelling = false;
  *stopped_ = false;
  const int64_t gen = generation_->load();
  publish(std::move(next));
  if (parts_.bucketBlock)
    if (auto block = parts_.bucketBlock()) {
      // A blocked bucket ends the check before any file is read. The fresh state carries the
      // reason alone, so the phase returns to idle and earlier results leave the screen.
      CheckFilesState blocked;
      blocked.blocks = {*block};
      publish(std::move(blocked));
      co_return;
    }
  co_await checkDropped(std::move(paths), gen);
  if (!*alive) co_return;
  co_await drainWaiting(gen);
}

QCoro::Task<> CheckFilesController::choose() {
  if (state_.phase == CheckPhase::moving || state_.phase == CheckPhase::undoing || !parts_.choose) co_return;
  auto alive = alive_;
  // The generation is read before the picker opens. If the library locks or the screen is reset
  // while it is open, the choice is dropped.
  const int64_t gen = generation_->load();
  auto chosen = co_await parts_.choose();
  if (!*alive || chosen.empty() || stale(gen)) co_return;
  co_await check(std::move(chosen));
}

QCoro::Task<> CheckFilesController::checkDropped(std::vector<std::string> paths, int64_t gen) {
  auto alive = alive_;
  try {
    auto stop = stopTest();
    DroppedFiles walk = co_await onWorker([paths, stop] { return walkDropped(paths, stop); });
    if (!*alive || stale(gen)) co_return;
    // The list is copied because walk itself is moved into pass as well, where the book takes it
    // for recording the run. The dropped paths go along as names for the marker.
    auto files = walk.files;
    co_await pass(std::move(files), paths, std::move(walk), gen);
  } catch (...) {
    if (!*alive) co_return;
    logCaught(LogLevel::warning, "checking files failed");
    checkFailed(gen);
  }
}

// One full check: publish the start, leave a marker, push, let the engine check on a worker,
// record the outcomes in the book and publish the results. names and walk are given for dropped
// batches and absent for rechecks. Errors from the engine leave through the caller's catch, which
// calls checkFailed.
QCoro::Task<> CheckFilesController::pass(std::vector<FreeItem> items,
                                         std::optional<std::vector<std::string>> names,
                                         std::optional<DroppedFiles> walk, int64_t gen) {
  auto alive = alive_;
  {
    CheckFilesState next = state_;
    next.phase = CheckPhase::checking;
    next.progress = FreeProgress{};
    next.progress.total = static_cast<int64_t>(items.size());
    for (const auto& item : items)
      next.progress.bytesTotal += item.size;
    next.speed.reset();
    publish(std::move(next));
    if (parts_.activity)
      parts_.activity("Checking " + formatCount(static_cast<int64_t>(items.size())) + " files");
  }
  // The marker stays in the store if the app ends in the middle of the check, and loadEarlierMoves
  // turns it into a notice later. Failing to write it costs that notice and not the check.
  if (names) {
    try {
      co_await parts_.writeKv(std::string(kCheckRunKey),
                              checkRunMarker(*names, static_cast<int64_t>(items.size())));
    } catch (...) {
      logCaught(LogLevel::fine, "no marker for a check");
    }
    if (!*alive) co_return;
  }
  // A failed push does not stop the check; it is logged and the files are checked all the same.
  if (!stale(gen) && parts_.pushFirst) {
    try {
      co_await parts_.pushFirst();
    } catch (...) {
      logCaught(LogLevel::info, "pushing before a check failed");
    }
    if (!*alive) co_return;
  }
  if (stale(gen)) co_return;
  auto engine = runner();
  auto stop = stopTest();
  const UiHop hop = uiHopWhile(alive);
  // The engine reports from the worker, so each report goes through the hop before reportProgress
  // touches state_.
  const OnProgress onProgress = [this, hop, gen](const FreeProgress& progress) {
    hop([this, gen, progress] { reportProgress(gen, progress, "Checking"); });
  };
  FreeRunResult result = co_await onWorker(
      [engine, items, stop, onProgress] { return engine->checkContent(items, stop, onProgress); });
  // A stale run leaves without publishing, because whoever raised the generation has already
  // published a state of their own.
  if (!*alive || stale(gen)) co_return;
  stopSpeed();
  if (names) {
    try {
      co_await parts_.writeKv(std::string(kCheckRunKey), std::nullopt);
    } catch (...) {
      logCaught(LogLevel::fine, "a check marker stayed");
    }
    if (!*alive || stale(gen)) co_return;
  }
  auto book = state_.book ? state_.book : std::make_shared<CheckBook>();
  book->recordRun(std::move(result), walk ? &*walk : nullptr);
  // Starts from the earlier value, so one root without write access keeps the whole screen
  // read-only through later checks until the state is replaced. Once it is true, no further root
  // is asked.
  bool readOnly = state_.readOnly;
  if (parts_.canWrite) {
    std::set<std::string> roots;
    for (const auto& item : items)
      roots.insert(item.root.value_or(parentOf(item.path)));
    for (const auto& root : roots) {
      if (readOnly) break;
      if (!co_await parts_.canWrite(root)) readOnly = true;
      if (!*alive || stale(gen)) co_return;
    }
  }
  // The earlier list is the fallback: if reading the records fails, it stays on the screen and the
  // check still ends with results.
  std::vector<FreedRecord> freed = state_.freedEarlier;
  try {
    std::set<std::string> present;
    for (const auto* entry : book->allEntries())
      present.insert(entry->path());
    auto watched = parts_.watchedPaths ? parts_.watchedPaths() : std::vector<std::string>{};
    freed = co_await onWorker([engine, watched, present] { return engine->freedOutside(watched, present); });
  } catch (...) {
    logCaught(LogLevel::warning, "reading earlier moves failed");
  }
  if (!*alive || stale(gen)) co_return;
  // state_ is copied after the last await. A copy taken earlier would undo what changed in the
  // meantime, such as the number of waiting batches.
  CheckFilesState next = state_;
  next.phase = CheckPhase::results;
  next.book = book;
  next.readOnly = readOnly;
  next.queueThrough = false;
  next.cancelling = false;
  const auto& cantTell = book->entriesOf(CheckClass::cantTell);
  // A single file that could not be read on this device is enough to report lost access.
  next.lostAccess = std::any_of(cantTell.begin(), cantTell.end(), [](const CheckEntry* e) {
    return e->outcome->reason == FreeReason::localUnreadable;
  });
  next.freedEarlier = std::move(freed);
  next.notice = *stopped_ ? std::optional<std::string>(kCheckStoppedText) : result.stopMessage;
  publish(std::move(next));
}

// With entries in the book the screen goes back to those results and adds the notice. Without them
// there is nothing to return to, so a fresh idle state carries the notice.
void CheckFilesController::checkFailed(int64_t gen) {
  if (stale(gen)) return;
  stopSpeed();
  if (state_.book && !state_.book->isEmpty()) {
    CheckFilesState next = state_;
    next.phase = CheckPhase::results;
    next.cancelling = false;
    next.notice = std::string(kCheckFailedText);
    publish(std::move(next));
    return;
  }
  CheckFilesState idle;
  idle.notice = std::string(kCheckFailedText);
  publish(std::move(idle));
}

// Dropped batches go first, in the order they came, and collected rechecks follow as one run. The
// conditions are tested again after each run, so a cancel, a lock, a reset or another run that has
// taken over ends the loop.
QCoro::Task<> CheckFilesController::drainWaiting(int64_t gen) {
  auto alive = alive_;
  while (*alive && !*stopped_ && !stale(gen) && !*locked_ && !state_.busy()) {
    if (!waiting_.empty()) {
      auto paths = std::move(waiting_.front());
      waiting_.erase(waiting_.begin());
      CheckFilesState next = state_;
      // checkDropped does not set the phase itself, so it is published here. The count no longer
      // includes the batch that is starting.
      next.phase = CheckPhase::walking;
      next.waitingBatches = static_cast<int>(waiting_.size());
      next.cancelling = false;
      publish(std::move(next));
      co_await checkDropped(std::move(paths), gen);
    } else if (!recheck_.empty()) {
      std::vector<std::string> paths(recheck_.begin(), recheck_.end());
      // Emptied before the call, because checkAgain puts its paths back into recheck_ if it finds
      // a run going on.
      recheck_.clear();
      co_await checkAgain(std::move(paths));
    } else {
      break;
    }
  }
}

QCoro::Task<> CheckFilesController::checkAgain(std::vector<std::string> paths) {
  if (!state_.book) co_return;
  if (state_.busy()) {
    // The set merges paths that are asked for more than once while a run is on.
    recheck_.insert(paths.begin(), paths.end());
    co_return;
  }
  auto alive = alive_;
  auto book = state_.book;
  // The uploading mark goes first, so a file whose back up has ended shows its checked result and
  // not the old mark.
  book->markUploading(paths, false);
  std::vector<FreeItem> items;
  for (const auto& path : paths) {
    const CheckEntry* entry = book->entryAt(path);
    // A path that has left the book in the meantime, for instance through a move, is skipped.
    if (!entry) continue;
    FreeItem item = entry->outcome->item;
    // An item without a root is rebuilt from its path, its size and the root of the entry. Its
    // other fields fall back to their defaults.
    if (!item.root) item = FreeItem{.path = item.path, .size = item.size, .root = std::string(entry->root)};
    items.push_back(std::move(item));
  }
  const int64_t gen = generation_->load();
  if (items.empty()) co_return;
  // The size now: the file may have changed since.
  items = co_await onWorker([items]() mutable {
    // A file that is gone or gives an error keeps the size it had, and the check itself then
    // decides what to say about it.
    for (auto& item : items) {
      std::error_code error;
      if (std::filesystem::is_regular_file(item.path, error))
        if (auto size = std::filesystem::file_size(item.path, error); !error)
          item.size = static_cast<int64_t>(size);
    }
    return items;
  });
  if (!*alive || stale(gen)) co_return;
  *stopped_ = false;
  CheckFilesState next = state_;
  next.phase = CheckPhase::walking;
  next.lostAccess = false;
  next.cancelling = false;
  next.notice.reset();
  publish(std::move(next));
  try {
    // Without names no marker is written, so an interrupted recheck gives no notice later.
    co_await pass(std::move(items), std::nullopt, std::nullopt, gen);
  } catch (...) {
    if (!*alive) co_return;
    logCaught(LogLevel::warning, "checking again failed");
    checkFailed(gen);
  }
  if (!*alive) co_return;
  co_await drainWaiting(gen);
}

QCoro::Task<> CheckFilesController::checkClassAgain(CheckClass c) {
  if (!state_.book) co_return;
  std::vector<std::string> paths;
  for (const auto* entry : state_.book->entriesOf(c))
    paths.push_back(entry->path());
  co_await checkAgain(std::move(paths));
}

// Does nothing while a run is on. Raising the generation also drops a loadEarlierMoves that is
// still waiting, before a new one starts from the empty state.
QCoro::Task<> CheckFilesController::reset() {
  if (state_.busy()) co_return;
  clearRun();
  publish(CheckFilesState{});
  if (!*locked_) co_await loadEarlierMoves();
}

// Fills the idle screen with earlier moves and the notice of an interrupted check. The phase is
// tested after each await because a check that starts meanwhile does not raise the generation;
// without that test this late result could overwrite it.
QCoro::Task<> CheckFilesController::loadEarlierMoves() {
  if (state_.phase != CheckPhase::idle || *locked_) co_return;
  auto alive = alive_;
  const int64_t gen = generation_->load();
  try {
    auto engine = runner();
    auto watched = parts_.watchedPaths ? parts_.watchedPaths() : std::vector<std::string>{};
    auto freed = co_await onWorker([engine, watched] { return engine->freedOutside(watched, {}); });
    if (!*alive || stale(gen) || state_.phase != CheckPhase::idle) co_return;
    std::optional<std::string> notice;
    auto marker = co_await parts_.readKv(std::string(kCheckRunKey));
    if (!*alive || stale(gen) || state_.phase != CheckPhase::idle) co_return;
    if (marker) {
      // A damaged marker gives no notice, and goes all the same.
      co_await parts_.writeKv(std::string(kCheckRunKey), std::nullopt);
      if (!*alive || stale(gen) || state_.phase != CheckPhase::idle) co_return;
      notice = interruptedCheckNotice(*marker);
    }
    CheckFilesState next = state_;
    next.freedEarlier = std::move(freed);
    if (notice) next.notice = notice;
    publish(std::move(next));
  } catch (...) {
    if (!*alive) co_return;
    logCaught(LogLevel::warning, "reading earlier moves failed");
  }
}

// Moves and put backs.

void CheckFilesController::offerMoveUndo(const MoveSummary& summary) {
  if (!parts_.undo) return;
  auto entry = std::make_shared<UndoEntry>();
  entry->label = "Move to the Trash";
  entry->detail = summary.moved.size() == 1 ? "1 file" : std::to_string(summary.moved.size()) + " files";
  // The entry on the undo stack may outlive the controller, so its functions hold the flag weakly
  // and test it before they use this.
  std::weak_ptr<bool> alive = alive_;
  std::vector<std::string> movedPaths;
  for (const auto& file : summary.moved)
    movedPaths.push_back(file.entry.path());
  // A plain pointer, because the entry owns the functions that capture it. A shared pointer in
  // them would form a cycle and the entry would never be freed.
  UndoEntry* raw = entry.get();
  // Refuses unless the move on the screen lists the same paths in the same order. An undoNote
  // means a put back was already tried and left files behind, so the entry no longer describes the
  // whole move.
  entry->check = [this, alive, movedPaths, raw]() -> QCoro::Task<std::optional<std::string>> {
    auto held = alive.lock();
    if (!held || !*held) co_return std::string("that move is no longer on screen.");
    // From here on only the stack holds the entry.
    if (moveUndo_.get() == raw) moveUndo_.reset();
    std::vector<std::string> shown;
    if (state_.lastMove)
      for (const auto& file : state_.lastMove->moved)
        shown.push_back(file.entry.path());
    if (!state_.lastMove || shown != movedPaths || state_.lastMove->undoNote)
      co_return std::string("that move is no longer on screen.");
    if (state_.busy()) co_return std::string("Check files is still busy.");
    co_return std::nullopt;
  };
  entry->undo = [this, alive, raw]() -> QCoro::Task<> {
    auto held = alive.lock();
    if (!held || !*held) co_return;
    // putBack gives no result when it could not start or was interrupted, which has its own
    // message. With 2 back and 1 stuck the text reads 2 of 3 files put back. One is still in the
    // Trash. When nothing is stuck no message is set here.
    auto result = co_await putBack();
    if (!*held) co_return;
    if (!result)
      raw->undoneMessage = "Putting files back stopped. What did not come back is still in the Trash.";
    else if (result->back == 0 && result->stuck > 0)
      raw->undoneMessage = "The system did not let the app put anything back. It is all still in the Trash.";
    else if (result->stuck > 0)
      raw->undoneMessage =
          std::to_string(result->back) + " of " + std::to_string(result->back + result->stuck) +
          " files put back. " +
          (result->stuck == 1 ? std::string("One is") : std::to_string(result->stuck) + " are") +
          " still in the Trash.";
  };
  moveUndo_ = entry;
  parts_.undo->push(entry);
}

void CheckFilesController::dropMoveUndo() {
  auto entry = std::move(moveUndo_);
  moveUndo_.reset();
  if (entry && parts_.undo) parts_.undo->forget(entry);
}

QCoro::Task<> CheckFilesController::move(std::set<std::string> paths) {
  if (!state_.book || state_.busy()) co_return;
  std::vector<FreeItem> items;
  // A file has to be both ticked in the book and named in paths. A path that was unticked since
  // the caller built its set is therefore not moved.
  for (auto& item : state_.book->tickedItems())
    if (paths.count(item.path)) items.push_back(std::move(item));
  if (items.empty()) co_return;
  auto alive = alive_;
  const int64_t gen = generation_->load();
  std::vector<std::string> itemPaths;
  for (const auto& item : items)
    itemPaths.push_back(item.path);
  // The test comes before anything is dropped, so a refused move leaves the previous move and its
  // undo in place.
  if (parts_.scanRunning && parts_.scanRunning(itemPaths)) {
    CheckFilesState next = state_;
    next.notice = std::string(kScanRunningText);
    publish(std::move(next));
    co_return;
  }
  // The state below forgets the last move, so its undo entry must leave the stack first.
  dropMoveUndo();
  {
    CheckFilesState next = state_;
    next.phase = CheckPhase::moving;
    next.progress = FreeProgress{};
    next.progress.total = static_cast<int64_t>(items.size());
    for (const auto& item : items)
      next.progress.bytesTotal += item.size;
    next.speed.reset();
    next.cancelling = false;
    next.notice.reset();
    next.lastMove.reset();
    publish(std::move(next));
  }
  *stopped_ = false;
  if (parts_.activity)
    parts_.activity("Moving " + formatCount(static_cast<int64_t>(items.size())) + " files to the Trash");
  try {
    auto engine = runner();
    auto stop = stopTest();
    const UiHop hop = uiHopWhile(alive);
    const OnProgress onProgress = [this, hop, gen](const FreeProgress& progress) {
      hop([this, gen, progress] { reportProgress(gen, progress, "Moving"); });
    };
    FreeRunResult result = co_await onWorker(
        [engine, items, stop, onProgress] { return engine->moveContent(items, stop, onProgress); });
    if (!*alive) co_return;
    // Told before the stale test: files may be in the Trash already even if the library locked
    // meanwhile, and other parts of the app have to hear of it. The catch below does the same for
    // a run that failed halfway.
    if (parts_.originalsChanged) parts_.originalsChanged();
    if (stale(gen)) co_return;
    stopSpeed();
    auto book = state_.book;
    auto moved = book->applyMove(result);
    std::vector<EmptyFolder> movedFiles;
    for (const auto& file : moved)
      movedFiles.push_back({file.entry.path(), std::string(file.entry.root)});
    // The search for folders left empty reads the disk, so it runs on a worker, and after the
    // move, when the files are gone from them.
    auto emptied = co_await onWorker([movedFiles] { return findEmptyFolders(movedFiles); });
    if (!*alive || stale(gen)) co_return;
    int stayed = 0;
    bool refused = false;
    for (const auto& outcome : result.outcomes) {
      // Files the run did not reach do not count as having stayed. With 3 moved, 1 refused by the
      // trash and 1 not reached, stayed is 1 and refused is true.
      if (!outcome.moved && outcome.reason != FreeReason::notReached) ++stayed;
      if (outcome.reason == FreeReason::trashRefused) refused = true;
    }
    CheckFilesState next = state_;
    next.phase = CheckPhase::results;
    next.cancelling = false;
    next.lostAccess = refused;
    // The number of moved files is read here, before the list is moved into the summary below.
    next.notice = moveNotice(result.stopMessage, *stopped_, static_cast<int>(moved.size()), stayed);
    if (!moved.empty())
      next.lastMove = MoveSummary{std::move(moved), std::move(emptied), std::nullopt, stayed};
    publish(std::move(next));
    // Offered after publishing, because the entry's check compares its paths with the last move in
    // state_.
    if (state_.lastMove) offerMoveUndo(*state_.lastMove);
  } catch (...) {
    if (!*alive) co_return;
    logCaught(LogLevel::warning, "moving files failed");
    if (parts_.originalsChanged) parts_.originalsChanged();
    if (stale(gen)) co_return;
    stopSpeed();
    CheckFilesState next = state_;
    next.phase = CheckPhase::results;
    next.cancelling = false;
    next.notice = std::string(kMoveFailedText);
    publish(std::move(next));
  }
  if (!*alive || stale(gen)) co_return;
  co_await drainWaiting(gen);
}

// While the entry exists the undo goes through the stack, whose entry calls putBack, so the stack
// does not keep an undo that was already used. Without an entry the files are put back directly.
QCoro::Task<> CheckFilesController::undoMove() {
  if (moveUndo_ && parts_.undo) {
    co_await parts_.undo->undo(moveUndo_);
    co_return;
  }
  co_await putBack();
}

// Puts the files of the last move back one by one. An empty result means it could not start, the
// controller is gone or the session changed; otherwise the counts of returned and stuck files come
// back.
QCoro::Task<std::optional<CheckFilesController::Putback>> CheckFilesController::putBack() {
  if (!state_.book || !state_.lastMove || state_.busy() || !parts_.extras) co_return std::nullopt;
  auto alive = alive_;
  const int64_t gen = generation_->load();
  // A copy, since the awaits below let other calls replace state_ while the loop still reads the
  // list.
  const MoveSummary summary = *state_.lastMove;
  const int total = static_cast<int>(summary.moved.size());
  {
    CheckFilesState next = state_;
    next.phase = CheckPhase::undoing;
    next.progress = FreeProgress{};
    next.progress.total = total;
    next.speed.reset();
    next.notice.reset();
    publish(std::move(next));
  }
  if (parts_.activity) parts_.activity("Putting " + std::to_string(total) + " files back");
  std::vector<MovedFile> back, stuck;
  for (const auto& file : summary.moved) {
    // Stops between files when the session changes. Files already back are still reported through
    // originalsChanged after the loop.
    if (stale(gen)) break;
    std::optional<std::string> refusal;
    // Without a known place in the trash nothing can be fetched, so the file counts as stuck
    // without asking the system.
    if (!file.trashPath) {
      refusal = "unknown_place";
    } else {
      try {
        refusal =
            co_await parts_.extras->putBack(*file.trashPath, file.entry.path(), std::string(file.entry.root));
      } catch (...) {
        refusal = "unknown";
      }
      if (!*alive) co_return std::nullopt;
    }
    if (refusal) {
      logMessage(LogLevel::info, kCheckScope, "putting a file back refused: " + *refusal);
      stuck.push_back(file);
    } else {
      // The file itself is back at this point. If its move record cannot be dropped, that is
      // logged and the file still counts as returned.
      try {
        co_await parts_.writeKv(std::string(kFreedFilePrefix) + file.entry.path(), std::nullopt);
      } catch (...) {
        logCaught(LogLevel::warning, "dropping a move record failed");
      }
      if (!*alive) co_return std::nullopt;
      back.push_back(file);
    }
    if (!stale(gen)) {
      CheckFilesState next = state_;
      next.progress.done = static_cast<int64_t>(back.size() + stuck.size());
      publish(std::move(next));
    }
  }
  if (!back.empty() && parts_.originalsChanged) parts_.originalsChanged();
  if (stale(gen)) co_return std::nullopt;
  stopSpeed();
  auto book = state_.book;
  book->restoreMoved(back);
  CheckFilesState next = state_;
  next.phase = CheckPhase::results;
  if (stuck.empty()) {
    next.lastMove.reset();
    next.notice = putBackNotice(static_cast<int>(back.size()));
  } else {
    // The last move shrinks to the files that are still in the Trash. Of 3 moved files with 1
    // stuck, it lists that 1, and the note tells about both parts.
    MoveSummary left = summary;
    left.moved = stuck;
    left.undoNote = putBackUndoNote(static_cast<int>(back.size()), static_cast<int>(stuck.size()));
    next.lastMove = std::move(left);
    next.notice.reset();
  }
  publish(std::move(next));
  if (!back.empty()) {
    std::vector<std::string> paths;
    for (const auto& file : back)
      paths.push_back(file.entry.path());
    // Not awaited, so the caller gets its counts without waiting for the returned files to be
    // checked again.
    auto again = checkAgain(std::move(paths));
    (void)again;
  }
  co_return Putback{static_cast<int>(back.size()), static_cast<int>(stuck.size())};
}

QCoro::Task<int> CheckFilesController::trashEmptyFolders(std::vector<EmptyFolder> folders) {
  if (!state_.lastMove || state_.busy() || !parts_.extras) co_return 0;
  auto alive = alive_;
  const int64_t gen = generation_->load();
  // A folder's path is longer than its parent's, so children go first: /w/a/b is handled before
  // /w/a, which may be empty only after that.
  std::stable_sort(folders.begin(), folders.end(),
                   [](const EmptyFolder& a, const EmptyFolder& b) { return a.path.size() > b.path.size(); });
  std::set<std::string> moved;
  int stayed = 0;
  for (const auto& folder : folders) {
    // The folder must lie strictly below its root, so the root itself is never trashed. For a
    // folder outside, the test below stops before the disk is read.
    const bool inside = folder.path.size() > folder.root.size() &&
                        folder.path.compare(0, folder.root.size(), folder.root) == 0 &&
                        folder.path[folder.root.size()] == '/';
    const std::string path = folder.path;
    const bool empty = inside && co_await onWorker([path] { return isEmptyFolder(path, {}); });
    if (!*alive) co_return 0;
    if (!empty) {
      ++stayed;
      continue;
    }
    // Starts as refused, so a call that throws counts as a folder that stayed.
    TrashResult result = TrashRefused{"unknown"};
    try {
      result = co_await parts_.extras->trashEmptyFolder(folder.path, folder.root);
    } catch (...) {
    }
    if (!*alive) co_return 0;
    if (std::holds_alternative<Trashed>(result))
      moved.insert(folder.path);
    else
      ++stayed;
  }
  if (!stale(gen) && state_.lastMove) {
    std::set<std::string> chosen;
    for (const auto& folder : folders)
      chosen.insert(folder.path);
    CheckFilesState next = state_;
    // Every chosen folder leaves the list, also those that stayed; the notice gives the number of
    // the latter.
    std::erase_if(next.lastMove->emptyFolders,
                  [&](const EmptyFolder& f) { return chosen.count(f.path) > 0; });
    next.notice = stayed > 0 ? std::optional<std::string>(emptyFoldersStayedNotice(stayed)) : std::nullopt;
    publish(std::move(next));
  }
  co_return static_cast<int>(moved.size());
}

// Back ups, bad copies and the library's trash.

QCoro::Task<> CheckFilesController::backUp(std::vector<CheckClass> classes) {
  if (!state_.book || state_.busy()) co_return;
  co_await backUpEntries(state_.book->backUpEntries(classes));
}

// Starts a back up for the given entries and marks them as uploading. The phase does not change,
// so the screen stays usable, and onOperations checks the files again when the operation has
// finished.
QCoro::Task<> CheckFilesController::backUpEntries(std::vector<const CheckEntry*> entries) {
  if (!state_.book || entries.empty() || !parts_.backUp) co_return;
  auto alive = alive_;
  auto book = state_.book;
  const int64_t gen = generation_->load();
  std::vector<BackUpFile> files;
  // Paths and roots are copied before the await, because the entry pointers belong to the book,
  // which may change while the back up starts.
  std::vector<std::pair<std::string, std::string>> pathRoots;
  for (const auto* entry : entries) {
    BackUpFile file{entry->path(), std::nullopt, book->targetOf(entry->path()) == BackUpTarget::files};
    // A root is passed along when it is one of the book's own roots; otherwise the file goes
    // without one.
    if (book->roots().count(entry->root)) file.root = entry->root;
    files.push_back(std::move(file));
    pathRoots.emplace_back(entry->path(), entry->root);
  }
  const int64_t n = static_cast<int64_t>(files.size());
  BackUpStart start;
  try {
    start = co_await parts_.backUp(std::move(files), filesWord(n) + " from Check files");
  } catch (...) {
    if (!*alive) co_return;
    logCaught(LogLevel::warning, "backing up failed");
    if (stale(gen)) co_return;
    CheckFilesState next = state_;
    next.notice = "The back up could not start.";
    publish(std::move(next));
    co_return;
  }
  if (!*alive || stale(gen)) co_return;
  if (start.error) {
    CheckFilesState next = state_;
    next.notice = start.error;
    publish(std::move(next));
    co_return;
  }
  std::vector<std::string> marked;
  // Files under a skipped root are not being uploaded, so they get no mark. Such roots also set
  // lostAccess below.
  for (const auto& [path, root] : pathRoots)
    if (!start.skippedRoots.count(root)) marked.push_back(path);
  book->markUploading(marked);
  // Remembers which files belong to the operation, which is how onOperations knows what to check
  // again. With nothing marked there is nothing to remember.
  if (start.operationId && !marked.empty()) backUps_[*start.operationId].insert(marked.begin(), marked.end());
  CheckFilesState next = state_;
  next.lostAccess = !start.skippedRoots.empty();
  next.notice =
      start.waited > 0 ? std::optional<std::string>(backUpWaitedNotice(start.waited)) : std::nullopt;
  publish(std::move(next));
}

// Replaces stored copies that failed the check: check the files a second time, delete the copies
// that failed both times, then back the files up again. A file needs a known hash and at least one
// failed library id to take part.
QCoro::Task<> CheckFilesController::uploadAgain(std::set<std::string> paths) {
  if (!state_.book || state_.busy() || !parts_.deleteForGood) co_return;
  auto alive = alive_;
  auto book = state_.book;
  const int64_t gen = generation_->load();
  std::vector<FreeItem> items;
  std::map<std::string, FreeOutcome> before;
  for (const auto* entry : book->backUpEntries({CheckClass::bucketBad})) {
    if (!paths.count(entry->path()) || !entry->outcome->hash || entry->outcome->failedFileIds.empty())
      continue;
    items.push_back(entry->outcome->item);
    // The first outcome is copied as the baseline for the second check, independent of later
    // changes to the book.
    before[entry->path()] = *entry->outcome;
  }
  // A bad copy is deleted only when it fails again: one wrong read through a flaky proxy must not cost an
  // entry its albums, tags and captions. The second check also hashes the local file again.
  std::set<std::string> ids;
  std::vector<std::string> kept;
  FreeRunResult again;
  if (!items.empty()) {
    try {
      auto engine = runner();
      auto stop = stopTest();
      // No progress callback is passed and the phase is not changed, so this second check runs
      // without a progress display.
      again = co_await onWorker([engine, items, stop] { return engine->checkContent(items, stop, nullptr); });
    } catch (...) {
      if (!*alive) co_return;
      logCaught(LogLevel::warning, "looking up bad copies failed");
      if (stale(gen)) co_return;
      CheckFilesState next = state_;
      next.notice = "The bad copies could not be looked up.";
      publish(std::move(next));
      co_return;
    }
    if (!*alive || stale(gen)) co_return;
    for (const auto& outcome : again.outcomes) {
      const auto& first = before[outcome.item.path];
      // The copy must be bad again and the local file must have the same hash. A changed file is
      // no proof against the stored copy and could not stand in for it.
      if (!isBadCopy(outcome.reason) || outcome.hash != first.hash) continue;
      std::vector<std::string> bad;
      // Keeps the ids that failed in both checks. If the first check failed a and b and the second
      // b and c, just b is deleted.
      for (const auto& id : outcome.failedFileIds)
        if (std::find(first.failedFileIds.begin(), first.failedFileIds.end(), id) !=
            first.failedFileIds.end())
          bad.push_back(id);
      if (bad.empty()) continue;
      ids.insert(bad.begin(), bad.end());
      kept.push_back(outcome.item.path);
    }
    // What reads back whole now, or changed, shows as it stands.
    FreeRunResult settled;
    // Files kept for replacement are left out here, so their entries still show the first outcome.
    for (const auto& outcome : again.outcomes)
      if (std::find(kept.begin(), kept.end(), outcome.item.path) == kept.end())
        settled.outcomes.push_back(outcome);
    if (!settled.outcomes.empty()) book->recordRun(std::move(settled));
  }
  if (kept.empty()) {
    CheckFilesState next = state_;
    next.notice =
        "Nothing was replaced. These files changed, could not be read, or their bad copies are gone already.";
    publish(std::move(next));
    co_return;
  }
  try {
    co_await parts_.deleteForGood(std::vector<std::string>(ids.begin(), ids.end()));
  } catch (...) {
    // When the deletion fails the method ends here, so no new back up is started for these files.
    if (!*alive) co_return;
    logCaught(LogLevel::warning, "removing bad copies failed");
    if (stale(gen)) co_return;
    CheckFilesState next = state_;
    next.notice = "The bad copies could not be removed.";
    publish(std::move(next));
    co_return;
  }
  if (!*alive || stale(gen)) co_return;
  // The entries are looked up again by path, because the book was updated above and may have
  // changed during the awaits. Paths no longer in the book are skipped.
  std::vector<const CheckEntry*> entries;
  for (const auto& path : kept)
    if (const auto* entry = book->entryAt(path)) entries.push_back(entry);
  co_await backUpEntries(std::move(entries));
}

QCoro::Task<> CheckFilesController::restoreInLibrary() {
  if (!state_.book || state_.busy() || !parts_.restoreContents) co_return;
  std::vector<std::string> hashes, paths;
  // Restoring goes by content hash, so an entry without one cannot be restored, but its path is
  // still checked again afterwards if others were.
  for (const auto* entry : state_.book->entriesOf(CheckClass::libraryTrash)) {
    paths.push_back(entry->path());
    if (entry->outcome->hash) hashes.push_back(*entry->outcome->hash);
  }
  if (hashes.empty()) co_return;
  auto alive = alive_;
  const int64_t gen = generation_->load();
  try {
    co_await parts_.restoreContents(std::move(hashes));
  } catch (...) {
    if (!*alive) co_return;
    logCaught(LogLevel::warning, "restoring failed");
    if (stale(gen)) co_return;
    CheckFilesState next = state_;
    next.notice = "That could not be restored.";
    publish(std::move(next));
    co_return;
  }
  if (!*alive || stale(gen)) co_return;
  // The restore changed the library and not the book, so the files are checked again to move them
  // to the class they belong to now.
  co_await checkAgain(std::move(paths));
}

}  // namespace ombrel::cleanup
