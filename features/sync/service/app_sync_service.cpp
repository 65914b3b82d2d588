/*
 * Runs sync rounds one at a time and turns their course into SyncStatus values for listeners.
 * Timer ticks, lifecycle changes and callers put turns in a queue; pump() takes the front one and
 * runTurn() awaits it. A round opens the engine, works through SyncWork, closes with endRound()
 * and then sets its outcome as a whole new status. Meanwhile engine reports are queued to the UI
 * thread, feed bar_ and pace_, and become the shown activity. The service must be owned by a
 * shared_ptr, since runTurn() and other coroutines keep it alive through shared_from_this().
 */
#include "features/sync/service/app_sync_service.h"

#include <QTimer>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "core/log/log.h"
#include "core_storage/src/common/store_errors.h"

namespace ombrel {
namespace {

using std::chrono::milliseconds;

const ScopedLog syncLog("sync");

constexpr milliseconds kSyncAutoPeriod{15'000};
constexpr milliseconds kSyncTickerPeriod{1'000};
constexpr milliseconds kSyncJustFinishedFor{2'500};
constexpr milliseconds kSyncSettleLimit{5'000};
// While the app is hidden one tick in 20 syncs: 20 x 15 s makes a round every 5 minutes.
constexpr int kSyncAwayTicks = 20;
constexpr int64_t kSyncDayMs = 86'400'000;
constexpr int64_t kSyncLastOkRewriteMs = 600'000;
constexpr int64_t kSyncClockWarnMs = 300'000;

std::string syncErrorType(std::exception_ptr error) {
  return LogError::of(std::move(error)).typeName;
}

// Accepts a text only when strtoll reads it to its end: "1200" gives 1200, while "12x", an empty
// text and an overflowing number give none. errno is cleared first because strtoll sets it on
// overflow but never resets it. Negative numbers pass, so callers check the sign.
std::optional<int64_t> storedSyncMs(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(text->c_str(), &end, 10);
  if (errno != 0 || end != text->c_str() + text->size()) return std::nullopt;
  return static_cast<int64_t>(value);
}

// Tells whether the phase has a known, non-zero total, so that a fraction means something. The
// conditions match those under which track() feeds bar_.
bool countedPhase(const sync::SyncProgress& p) {
  switch (p.phase) {
    case sync::SyncPhase::loadingSnapshot:
      return p.snapshotParts > 0;
    case sync::SyncPhase::catchingUp:
      return !p.counting && p.batchesFound > 0;
    case sync::SyncPhase::pushing:
      return p.batchesToPush > 0;
    default:
      return false;
  }
}

}  // namespace

// timers_ is initialised from parts_, so parts_ must stay declared before it in the class.
AppSyncService::AppSyncService(Parts parts)
    : parts_(std::move(parts)), timers_(parts_.timers ? *parts_.timers : UiTimers::system()) {}

AppSyncService::~AppSyncService() {
  QObject::disconnect(lifecycleConnection_);
}

// ---- Status.

void AppSyncService::setStatus(SyncStatus status) {
  status_ = std::move(status);
  if (statusClosed_ || listeners_.empty()) return;
  // Delivered later, so that listeners never run inside a status change.
  QPointer<QObject> guard(this);
  // The status is copied at this moment, so two quick changes reach listeners as two separate
  // values, not as the last one twice.
  QTimer::singleShot(0, this, [this, guard, copy = status_] {
    if (!guard || statusClosed_) return;
    // Loops over a copy, because a listener may add or drop listeners while it runs. The count
    // check skips one that an earlier listener has just removed.
    auto listeners = listeners_;
    for (auto& [id, listener] : listeners)
      if (listeners_.count(id)) listener(copy);
  });
}

// The handle holds a null pointer and works only through its deleter, which runs when the last
// copy goes. Callers must keep it to go on listening, and must not test it as a boolean, which
// gives false. It may outlive the service.
std::shared_ptr<void> AppSyncService::listen(std::function<void(const SyncStatus&)> onStatus) {
  const int id = nextListener_++;
  listeners_[id] = std::move(onStatus);
  QPointer<AppSyncService> guard(this);
  return std::shared_ptr<void>(nullptr, [guard, id](void*) {
    if (guard) guard->listeners_.erase(id);
  });
}

void AppSyncService::closeStatus() {
  statusClosed_ = true;
  listeners_.clear();
}

// ---- Start and stop.

void AppSyncService::start() {
  if (started_) return;
  started_ = true;
  // Forgets the last write, so the first good round after a start stores its time even when
  // nothing changed.
  lastOkWrite_.reset();
  // Starts from an empty status: results and errors from before an earlier stop are not carried
  // over.
  SyncStatus fresh;
  fresh.started = true;
  setStatus(fresh);
  if (parts_.lifecycle)
    lifecycleConnection_ = QObject::connect(parts_.lifecycle, &AppLifecycle::changed, this,
                                            [this](AppLifecycleState state) { onLifecycle(state); });
  QPointer<AppSyncService> guard(this);
  outboxWatch_ = parts_.work->watchPending(
      [guard](int64_t count) {
        if (!guard || !guard->started_ || count == guard->status_.pendingOps) return;
        SyncStatus next = guard->status_;
        next.pendingOps = count;
        guard->setStatus(next);
      },
      [](std::exception_ptr error) { syncLog.w("outbox watch failed", error); });
  scheduleTick();
  // The task is not awaited: a QCoro task starts at once and runs on by itself, so a slow read
  // does not hold up the first round.
  loadEarlierSuccess();
  syncNow();
  syncLog.i("started");
}

// Does not empty the queue or break off a running round. Full rounds still queued find started_
// false at their turn and complete without working; a caller that wants to wait for this awaits
// settle() afterwards.
void AppSyncService::stop() {
  if (!started_) return;
  started_ = false;
  SyncStatus next = status_;
  next.started = false;
  setStatus(next);
  QObject::disconnect(lifecycleConnection_);
  autoTimer_.reset();
  justFinishedTimer_.reset();
  outboxWatch_.reset();
  syncLog.i("stopped");
}

QCoro::Task<> AppSyncService::loadEarlierSuccess() {
  auto self = shared_from_this();
  try {
    auto reading = parts_.work->readKv("lastSyncOkMs");
    const auto stored = storedSyncMs(co_await std::move(reading));
    // A round may have succeeded while the read was under way; its time is newer, so the stored
    // one is then ignored.
    if (stored && *stored >= 0 && !status_.lastSuccessMs) {
      SyncStatus next = status_;
      next.earlierSuccessMs = *stored;
      setStatus(next);
    }
  } catch (...) {
    syncLog.d("no last sync time: " + syncErrorType(std::current_exception()));
  }
}

// ---- What starts a round.

void AppSyncService::scheduleTick() {
  // The timer fires once, so each tick arms the next before doing its own work. The chain ends
  // when a tick finds the service stopped.
  QPointer<AppSyncService> guard(this);
  autoTimer_ = timers_.start(kSyncAutoPeriod, [guard] {
    if (!guard || !guard->started_) return;
    guard->scheduleTick();
    guard->onAutoTick();
  });
}

// In front, with no known state, or while held, each tick syncs. An inactive app also syncs at
// each tick, a hidden one at every 20th, and in the remaining states ticks do nothing.
void AppSyncService::onAutoTick() {
  const auto state = parts_.lifecycle ? parts_.lifecycle->state() : std::nullopt;
  if (state && *state != AppLifecycleState::resumed && !held_) {
    if (*state == AppLifecycleState::inactive) {
      syncNow();
    } else if (*state == AppLifecycleState::hidden) {
      awayTicks_ = (awayTicks_ + 1) % kSyncAwayTicks;
      if (awayTicks_ == 0) syncNow();
    }
    return;
  }
  syncNow();
}

void AppSyncService::onLifecycle(AppLifecycleState state) {
  if (state != AppLifecycleState::resumed) return;
  // The ticker renews lastTick_ about once a second during a round, so a gap of more than 5 s
  // means the loop was not running. This catches it when the return to the front is handled before
  // the late tick.
  if (inRound_ && lastTick_ && timers_.steadyMs() - *lastTick_ > 5'000) markStoodStill();
  if (started_) syncNow();
}

// ---- The turn queue.

AppSyncService::Future AppSyncService::enqueue(Turn turn) {
  Future result = turn.result;
  // Turns run in order, so the future of the newest one also stands for those queued before it;
  // settle() relies on this.
  tail_ = result;
  queue_.push_back(std::move(turn));
  // The first turn starts from the event loop, never inside its caller.
  QPointer<AppSyncService> guard(this);
  QTimer::singleShot(0, this, [guard] {
    if (guard) guard->pump();
  });
  return result;
}

void AppSyncService::pump() {
  if (running_ || queue_.empty()) return;
  Turn turn = std::move(queue_.front());
  queue_.pop_front();
  // Must be set before runTurn(), which starts at once and may finish without suspending. Set
  // afterwards, it would overwrite the reset there and block the queue for good.
  running_ = true;
  runTurn(std::move(turn));
}

QCoro::Task<> AppSyncService::runTurn(Turn turn) {
  auto self = shared_from_this();
  // Once its turn begins, a round no longer takes in new requests: a syncNow() from here on queues
  // another round, which sees changes this one may already have passed.
  if (turn.kind == Kind::full && pendingRound_ && pendingRound_->sameAs(turn.result)) pendingRound_.reset();
  std::exception_ptr failure;
  try {
    // Exclusive actions run regardless of state. Rounds run while started; push-only and pull-only
    // rounds also run while stopped if the library is unlocked. A turn that may not run still
    // completes normally, so nobody waits on it forever.
    const bool run =
        turn.kind == Kind::exclusive || started_ || (!turn.requireStarted && parts_.work->unlocked());
    if (run) co_await turn.action();
  } catch (...) {
    failure = std::current_exception();
    if (turn.kind != Kind::exclusive) syncLog.w("sync round failed", failure);
  }
  // Cleared before the result completes, so code woken by the result finds the queue free.
  running_ = false;
  // The rounds catch their own errors and report them through the status, so the future of a
  // failed round normally completes. This failure is mostly that of an exclusive action.
  if (failure)
    turn.result.fail(failure);
  else
    turn.result.complete(Done{});
  QPointer<AppSyncService> guard(this);
  QTimer::singleShot(0, this, [guard] {
    if (guard) guard->pump();
  });
}

AppSyncService::Future AppSyncService::syncNow() {
  if (pendingRound_) return *pendingRound_;
  // The action captures a bare this, which holds because runTurn() keeps the service alive while
  // the action runs.
  Future round = enqueue(Turn{Kind::full, [this] { return fullRound(); }, Future(), true});
  pendingRound_ = round;
  return round;
}

AppSyncService::Future AppSyncService::requestSync() {
  if (!started_) return Future::ready(Done{});
  // Set before anything is published: it lets computeActivity() show a round in its first second,
  // when it would otherwise stay silent. endRound() clears it.
  userAsked_ = true;
  if (!status_.syncing) {
    SyncStatus next = status_;
    next.justFinished = false;
    next.activity = sync::SyncProgress::activity(sync::SyncProgress{}, false);
    setStatus(next);
  } else {
    publishActivity();
  }
  return syncNow();
}

// Unlike syncNow(), each call queues a turn of its own and does not fold into a waiting one.
AppSyncService::Future AppSyncService::pushOnly() {
  return enqueue(Turn{Kind::pushOnly, [this] { return pushRound(); }, Future(), false});
}

AppSyncService::Future AppSyncService::pullOnly() {
  return enqueue(Turn{Kind::pullOnly, [this] { return pullRound(); }, Future(), false});
}

AppSyncService::Future AppSyncService::runExclusive(std::function<QCoro::Task<>()> action) {
  return enqueue(Turn{Kind::exclusive, std::move(action), Future(), false});
}

QCoro::Task<> AppSyncService::settle() {
  auto self = shared_from_this();
  // A separate future, completed by the last turn or by the time limit, so the outcome of that
  // turn is not passed on to the caller. Turns queued after this point are not waited for.
  Future waited;
  tail_.onDone([waited]() mutable { waited.complete(Done{}); });
  auto limit = timers_.start(kSyncSettleLimit, [waited]() mutable { waited.complete(Done{}); });
  co_await waited;
}

// ---- Rounds.

QCoro::Task<> AppSyncService::lookForHomeMove() {
  // A failed look is only logged; the round goes on to open the engine.
  try {
    co_await parts_.work->lookForHomeMove();
  } catch (...) {
    syncLog.d("no look for a move of the home: " + syncErrorType(std::current_exception()));
  }
}

QCoro::Task<> AppSyncService::publishDeviceRecordIfDue() {
  try {
    auto reading = parts_.work->readKv("deviceRecordWrittenMs");
    const int64_t written = storedSyncMs(co_await std::move(reading)).value_or(-1);
    const int64_t now = timers_.nowMs();
    // Due when no readable time is stored (-1), when a day has passed, or when the clock now
    // stands before the stored time. Without the middle check a clock set back would hold the
    // record off until it caught up.
    if (written >= 0 && now >= written && now - written < kSyncDayMs) co_return;
    co_await parts_.work->publishDeviceRecord();
    // Written only after the record went out, so a failed attempt is tried again in the next
    // round.
    auto writing = parts_.work->writeKv("deviceRecordWrittenMs", std::to_string(now));
    co_await std::move(writing);
  } catch (...) {
    syncLog.d("device record not written: " + syncErrorType(std::current_exception()));
  }
}

QCoro::Task<> AppSyncService::noteLastSync(bool changed) {
  const int64_t now = timers_.nowMs();
  // With nothing changed the time is stored at most every 10 minutes, instead of at each of the 40
  // rounds that 15 s ticks start in that time. A clock set back makes it write again.
  if (!changed && lastOkWrite_ && now - *lastOkWrite_ < kSyncLastOkRewriteMs && now >= *lastOkWrite_)
    co_return;
  try {
    auto writing = parts_.work->writeKv("lastSyncOkMs", std::to_string(now));
    co_await std::move(writing);
    lastOkWrite_ = now;
  } catch (...) {
    syncLog.d("last sync time not kept: " + syncErrorType(std::current_exception()));
  }
}

void AppSyncService::checkClock() {
  if (clockWarned_) return;
  const auto offset = parts_.work->serverOffsetMs();
  // An offset of exactly 300,000 ms is still accepted. The warning comes once in the life of the
  // service; a stop and start does not renew it.
  if (!offset || std::llabs(*offset) <= kSyncClockWarnMs) return;
  clockWarned_ = true;
  syncLog.w("device clock is " + std::to_string(*offset / 1000) + " s off server time");
}

void AppSyncService::roundFailed(const char* what, std::exception_ptr error, bool finishedARound) {
  syncLog.w(what, error);
  // Also reached when opening failed before beginRound(); endRound() copes with a round that never
  // began.
  endRound(false);
  SyncStatus next = status_;
  next.syncing = false;
  next.activity.reset();
  if (finishedARound) next.finishedARound = true;
  next.lastError = storage::errorMessage(error, std::string("sync"));
  setStatus(next);
}

void AppSyncService::markSyncing() {
  SyncStatus next = status_;
  next.syncing = true;
  setStatus(next);
}

QCoro::Task<> AppSyncService::openRound(bool lookForMove) {
  if (lookForMove) co_await lookForHomeMove();
  auto opening = parts_.work->open(progressSink());
  co_await std::move(opening);
  // Until this sets inRound_, onProgress() drops reports, so the progress shown starts only once
  // the engine is open.
  beginRound();
  co_await publishDeviceRecordIfDue();
}

QCoro::Task<> AppSyncService::fullRound() {
  markSyncing();
  std::exception_ptr failure;
  try {
    co_await openRound(true);
    const sync::SyncReport pulled = co_await parts_.work->pull();
    const sync::SyncReport pushed = co_await parts_.work->push();
    // Pull errors come first, so the status shows the first of them when both halves failed.
    std::vector<std::string> errors = pulled.errors;
    errors.insert(errors.end(), pushed.errors.begin(), pushed.errors.end());
    // Expired trash is purged only after a pull without errors. If anything was purged, a second
    // push follows in the same round, before the pending changes are counted.
    if (pulled.ok()) {
      const int64_t purged = co_await parts_.work->purgeExpiredTrash();
      if (purged > 0) {
        syncLog.i("purged " + std::to_string(purged) + " expired trash items");
        co_await parts_.work->push();
      }
    }
    const int64_t pending = co_await parts_.work->pendingOps();
    const bool shown = shown_;
    endRound(errors.empty());
    // Copied only after the last wait for the engine: the outbox watch or stop() may have changed
    // status_ during the round, and an earlier copy would undo that.
    SyncStatus next = status_;
    next.syncing = false;
    next.activity.reset();
    next.finishedARound = true;
    next.lastOpsApplied = pulled.applied;
    next.pendingOps = pending;
    if (errors.empty()) {
      next.lastSuccessMs = timers_.nowMs();
      next.lastError.reset();
      // Only a round whose activity was prominent announces that it finished; a short background
      // round ends without a sign.
      next.justFinished = shown;
    } else {
      next.justFinished = false;
      next.lastError = errors.front();
    }
    setStatus(next);
    checkClock();
    const bool changed = pulled.applied > 0 || pushed.pushed > 0;
    if (errors.empty())
      co_await noteLastSync(changed);
    else
      syncLog.w("round finished with " + std::to_string(errors.size()) + " errors");
    parts_.work->roundEnded(changed);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) roundFailed("round failed", failure, true);
}

QCoro::Task<> AppSyncService::pushRound() {
  markSyncing();
  std::exception_ptr failure;
  try {
    co_await openRound(false);
    const sync::SyncReport report = co_await parts_.work->push();
    const int64_t pending = co_await parts_.work->pendingOps();
    // A push alone does not count as a successful sync: no "just finished", no new success time,
    // and an earlier lastError stays.
    endRound(false);
    SyncStatus next = status_;
    next.syncing = false;
    next.activity.reset();
    next.lastOpsApplied = 0;
    next.pendingOps = pending;
    if (!report.ok()) next.lastError = report.errors.front();
    setStatus(next);
    checkClock();
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) roundFailed("push failed", failure, false);
}

// A full round without push, purge and pending count. It sets the success time in the status but
// does not store it through noteLastSync().
QCoro::Task<> AppSyncService::pullRound() {
  markSyncing();
  std::exception_ptr failure;
  try {
    co_await openRound(true);
    const sync::SyncReport report = co_await parts_.work->pull();
    const bool shown = shown_;
    endRound(report.ok());
    SyncStatus next = status_;
    next.syncing = false;
    next.activity.reset();
    next.finishedARound = true;
    next.lastOpsApplied = report.applied;
    if (report.ok()) {
      next.lastSuccessMs = timers_.nowMs();
      next.lastError.reset();
      next.justFinished = shown;
    } else {
      next.justFinished = false;
      next.lastError = report.errors.front();
    }
    setStatus(next);
    checkClock();
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) roundFailed("pull failed", failure, true);
}

// ---- Round progress.

std::function<void(const sync::SyncProgress&)> AppSyncService::progressSink() {
  // The engine reports from its worker thread: the report travels to the UI thread.
  QPointer<AppSyncService> guard(this);
  return [guard](const sync::SyncProgress& p) {
    QObject* target = guard.data();
    if (!target) return;
    // The report is captured by value, since the engine's reference may be gone when the UI thread
    // gets to it. The guard is checked again there because the service may go while the call is
    // queued.
    QMetaObject::invokeMethod(
        target,
        [guard, p] {
          if (guard) guard->onProgress(p);
        },
        Qt::QueuedConnection);
  };
}

void AppSyncService::beginRound() {
  bulk_ = parts_.bulkPull ? parts_.bulkPull() : nullptr;
  inRound_ = true;
  roundStart_ = timers_.steadyMs();
  progress_.reset();
  lastPhase_.reset();
  bar_.reset();
  pace_.reset();
  shown_ = false;
  resumed_ = false;
  lastTick_ = roundStart_;
  // Drops the timer of the round before, which would otherwise fire in the middle of this one.
  justFinishedTimer_.reset();
  startTicker();
  SyncStatus next = status_;
  next.syncing = true;
  next.justFinished = false;
  // Needs inRound_ and roundStart_ set above. At this point almost no time has passed, so the
  // activity is usually none unless the person asked for the round.
  next.activity = computeActivity();
  setStatus(next);
}

void AppSyncService::endRound(bool ok) {
  parts_.work->close();
  // Runs for failed rounds too, so bulk mode never outlasts its round.
  if (bulk_) bulk_->setActive(false);
  bulk_.reset();
  ticker_.reset();
  const bool wasInRound = inRound_;
  inRound_ = false;
  progress_.reset();
  userAsked_ = false;
  resumed_ = false;
  // shown_ is left as it is until the next beginRound(). The timer takes back the justFinished
  // that the caller sets right after this call.
  if (wasInRound && ok && shown_) {
    QPointer<AppSyncService> guard(this);
    justFinishedTimer_ = timers_.start(kSyncJustFinishedFor, [guard] {
      if (!guard) return;
      SyncStatus next = guard->status_;
      next.justFinished = false;
      guard->setStatus(next);
    });
  }
}

void AppSyncService::startTicker() {
  QPointer<AppSyncService> guard(this);
  ticker_ = timers_.start(kSyncTickerPeriod, [guard] {
    if (guard && guard->inRound_) guard->onTicker();
  });
}

void AppSyncService::onTicker() {
  const auto previous = lastTick_;
  const int64_t now = timers_.steadyMs();
  lastTick_ = now;
  // Feeds the last report in again, so pace_ also gets samples while the engine is silent.
  if (progress_) track(*progress_, now);
  if (!previous || now - *previous <= 5'000)
    publishActivity();
  else
    markStoodStill();
  startTicker();
}

void AppSyncService::markStoodStill() {
  // Logged once for each standstill: resumed_ stays true until the next engine report or the end
  // of the round.
  if (!resumed_) syncLog.i("a round stood still while the app was away");
  resumed_ = true;
  publishActivity();
}

void AppSyncService::onProgress(const sync::SyncProgress& p) {
  if (!inRound_) return;
  progress_ = p;
  resumed_ = false;
  const auto phaseBefore = lastPhase_;
  const int64_t now = timers_.steadyMs();
  track(p, now);
  // Within one phase at most one report in 500 ms is published: after one at 0 ms, a report at 200
  // ms is skipped and one at 600 ms goes out. A phase change is published at once, so phaseBefore
  // has to be read before track() overwrites lastPhase_. The ticker makes up for skipped reports.
  if (phaseBefore == p.phase && now - lastPublish_ < 500) return;
  publishActivity();
}

void AppSyncService::track(const sync::SyncProgress& p, int64_t now) {
  if (lastPhase_ != p.phase) {
    lastPhase_ = p.phase;
    // Phases count in different units, such as photos and batches, so the bar and the pace start
    // over with each phase.
    bar_.reset();
    pace_.reset();
  }
  // Bulk mode is on while a snapshot loads or at least 20 batches have been found; a report from
  // another phase switches it off.
  if (bulk_)
    bulk_->setActive(p.phase == sync::SyncPhase::loadingSnapshot ||
                     (p.phase == sync::SyncPhase::catchingUp && p.batchesFound >= 20));
  switch (p.phase) {
    case sync::SyncPhase::loadingSnapshot:
      if (p.snapshotParts > 0) {
        // Counts in thousandths of a part, so the bar also moves within one. With snapshotPart 2
        // of 5 and half of the next loaded, q is 2500 and 2500 remain.
        const auto q = std::llround((static_cast<double>(p.snapshotPart) + p.partFraction) * 1000.0);
        bar_.update(q, p.snapshotParts * 1000 - q);
      }
      // The bar follows parts but the pace follows photos, the unit computeActivity() uses for the
      // time left.
      if (p.photosLoaded >= 1) pace_.sample(now, p.photosLoaded);
      break;
    case sync::SyncPhase::catchingUp:
      if (!p.counting && p.batchesFound > 0) {
        bar_.update(p.batchesApplied, p.batchesFound - p.batchesApplied);
        pace_.sample(now, p.batchesApplied);
      }
      break;
    case sync::SyncPhase::pushing:
      if (p.batchesToPush >= 1) bar_.update(p.batchesPushed, p.batchesToPush - p.batchesPushed);
      break;
    default:
      break;
  }
}

void AppSyncService::publishActivity() {
  if (!inRound_) return;
  auto activity = computeActivity();
  lastPublish_ = timers_.steadyMs();
  // The ticker comes here every second; an unchanged activity sets no status and wakes no
  // listener.
  if (activity != status_.activity) {
    SyncStatus next = status_;
    next.activity = std::move(activity);
    setStatus(next);
  }
}

// Decides whether the round shows and how strongly. Loading a snapshot is prominent at once;
// catching up, pushing and writing a snapshot after 1 s or from 20 batches; any phase after 3 s.
// Catching up on 3 batches gives none at 400 ms and a prominent activity at 1,000 ms.
std::optional<sync::SyncActivity> AppSyncService::computeActivity() {
  if (!inRound_) return std::nullopt;
  const int64_t now = timers_.steadyMs();
  const int64_t elapsed = now - roundStart_;
  const sync::SyncProgress p = progress_.value_or(sync::SyncProgress{});
  bool prominent = false;
  switch (p.phase) {
    case sync::SyncPhase::loadingSnapshot:
      prominent = true;
      break;
    case sync::SyncPhase::catchingUp:
    case sync::SyncPhase::pushing:
    case sync::SyncPhase::writingSnapshot:
      prominent = elapsed >= 1'000 || p.batchesFound >= 20;
      break;
    default:
      break;
  }
  if (elapsed >= 3'000) prominent = true;
  // Once prominent, a round stays so to its end, even when a later phase would not qualify by
  // itself.
  if (!prominent) prominent = shown_;
  if (!prominent && !userAsked_ && elapsed < 1'000) return std::nullopt;
  shown_ = shown_ || prominent;
  sync::SyncActivityOptions options;
  // Rounded down to a thousandth: 0.9996 shows as 0.999, not as finished, and smaller steps leave
  // the activity equal, so nothing is published.
  if (countedPhase(p)) options.fraction = std::floor(bar_.fraction() * 1000.0) / 1000.0;
  int64_t total = 0, done = 0;
  if (p.phase == sync::SyncPhase::loadingSnapshot) {
    total = p.photosTotal.value_or(0);
    done = p.photosLoaded;
  } else if (p.phase == sync::SyncPhase::catchingUp && !p.counting) {
    total = p.batchesFound;
    done = p.batchesApplied;
  }
  // Phases without a count here, pushing among them, pass a total of 0. An unknown photo total is
  // also taken as 0.
  if (auto left = pace_.timeLeft(now, total - done, total))
    options.timeLeft = std::chrono::duration_cast<milliseconds>(*left);
  options.unitsPerSecond = pace_.steadyRate();
  options.resumed = resumed_;
  sync::SyncActivity activity = sync::SyncProgress::activity(p, prominent, options);
  activity.prominent = activity.prominent || prominent;
  return activity;
}

}  // namespace ombrel
