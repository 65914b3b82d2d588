/*
 * Gathers changes as flags and pending ratings, then works them off in a loop that spans
 * callbacks. drain() enters the loop unless it is already running, step() hands one computation to
 * the runner and returns, and finished() publishes the outcome and calls step() again, so changes
 * that came in meanwhile are taken up. Without a listener or a snapshot the changes just wait.
 */
#include "features/timeline/bursts/burst_runs_upkeep.h"

#include "core_sync/src/db/db_errors.h"

namespace ombrel::bursts {

BurstRunsUpkeep::BurstRunsUpkeep(sync::db::LibraryDb& db, UiTimers& timers, Runner runner, Emit publish,
                                 Warn warn)
    : finder_(std::make_shared<BurstFinder>(db)),
      timers_(timers),
      runner_(std::move(runner)),
      emit_(std::move(publish)),
      warn_(std::move(warn)) {}

BurstRunsUpkeep::~BurstRunsUpkeep() {
  *alive_ = false;
}

void BurstRunsUpkeep::snapshotChanged(const TimelineSnapshot::Ptr& snapshot) {
  if (!snapshot || snapshot == latest_) return;
  latest_ = snapshot;
  dirty_ = true;
  drain();
}

void BurstRunsUpkeep::printsChanged() {
  // A timer already waiting covers this write too, so the delay counts from the first write, not
  // the last.
  if (printTimer_) return;
  std::weak_ptr<bool> alive = alive_;
  printTimer_ = timers_.start(kPrintDelay, [this, alive] {
    if (alive.expired()) return;
    // Dropping the timer here would destroy the callable that runs: let it go after.
    auto fired = std::move(printTimer_);
    dirty_ = true;
    force_ = true;
    drain();
    (void)fired;
  });
}

void BurstRunsUpkeep::ratingsRead(const std::unordered_map<std::string, int64_t>& ratings) {
  if (ratings.empty()) return;
  // Ratings that arrive before the next step are merged; for the same id the later value wins.
  if (!pendingRatings_) pendingRatings_.emplace();
  for (const auto& [id, rating] : ratings)
    (*pendingRatings_)[id] = rating;
  drain();
}

void BurstRunsUpkeep::setListening(bool listening) {
  listening_ = listening;
  if (listening) drain();
}

void BurstRunsUpkeep::emitRuns(const BurstRuns& runs) {
  // Ratings are read for the frames of the finder's last good runs.
  frameIds_->set(finder_->runFrameIds());
  emit_(runs);
}

void BurstRunsUpkeep::drain() {
  if (draining_) return;
  draining_ = true;
  step();
}

void BurstRunsUpkeep::step() {
  while ((dirty_ || pendingRatings_) && listening_ && latest_) {
    // A due computation goes first; ratings wait for it, as the worker may be using the finder
    // until finished() runs.
    if (!dirty_) {
      auto ratings = std::move(*pendingRatings_);
      pendingRatings_.reset();
      // No computation runs now, so the finder is the UI thread's.
      if (auto runs = finder_->applyRatings(ratings)) emitRuns(*runs);
      continue;
    }
    auto snapshot = latest_;
    const bool forced = force_;
    // Cleared before the work starts, so a change during it sets them again and the next step sees
    // it.
    dirty_ = false;
    force_ = false;
    std::weak_ptr<bool> alive = alive_;
    auto finder = finder_;
    runner_([finder, snapshot, forced] { return finder->update(snapshot, forced); },
            [this, alive, snapshot, forced](std::optional<BurstRuns> runs, std::exception_ptr error) {
              if (alive.expired()) return;
              finished(std::move(runs), error, snapshot, forced);
            });
    // draining_ stays true here, which keeps drain() from starting a second computation.
    return;
  }
  draining_ = false;
}

void BurstRunsUpkeep::finished(std::optional<BurstRuns> runs, std::exception_ptr error,
                               TimelineSnapshot::Ptr snapshot, bool forced) {
  if (error) {
    if (sync::db::isIndexClosed(error)) {
      draining_ = false;
      return;
    }
    // Only force_ comes back, not dirty_: the next change that computes is forced, without an
    // immediate retry.
    if (forced) force_ = true;
    warn_("bursts not found", error);
    // The grid shows the snapshot unstacked; the last good runs stay for the next patch.
    emitRuns(BurstRuns::none(std::move(snapshot)));
  } else if (runs) {
    emitRuns(*runs);
  }
  step();
}

}  // namespace ombrel::bursts
