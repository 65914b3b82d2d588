/*
 * Decides when files move between the stores of a library, and publishes what is running, what is
 * left and why a run waits. Arriving keys start a chain of ticks and two database watches; these,
 * a changed store list and the pause switch lead to run(), which hands a MoveJob to its own pool
 * and brings the job's callbacks back to the UI thread. running_ keeps runs and the removal of
 * emptied stores apart. Timers and coroutines hold weak copies of current_, renewed at each start,
 * and of life_, so late answers for an ended start are dropped. build() has to come first, as it
 * sets the container, the deps and the timers.
 */
#include "features/stores/move/move_controller.h"

#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <atomic>
#include <exception>

#include "core/async/worker.h"
#include "core/log/log.h"
#include "core/providers/core_providers.h"
#include "core/session/library_wiring.h"
#include "core_sync/src/db/db_errors.h"
#include "core_sync/src/db/queries.h"
#include "features/stores/check/store_check_controller.h"
#include "features/stores/placement/store_queries.h"
#include "features/stores/records/store_providers.h"
#include "features/upload/providers/upload_providers.h"

namespace ombrel::stores {

namespace {

const ScopedLog kMoveControllerLog("stores.move");

// Move runs block for up to half an hour: they get a pool of their own so the blocking pool stays free.
QThreadPool& movePool() {
  static QThreadPool* pool = &newPoolJoinedAtEnd(2);
  return *pool;
}

// A plain function, not a coroutine: the work is queued at the call, before the task is awaited.
// It is moved into the pool's closure, so it does not depend on the caller's frame, and the
// closure is mutable because a job changes itself while it runs.
template <class F>
auto onMovePool(F work) -> QCoro::Task<std::invoke_result_t<F&>> {
  using R = std::invoke_result_t<F&>;
  auto future =
      QtConcurrent::run(&movePool(), [work = std::move(work)]() mutable { return runCatching<R>(work); });
  return awaitWorker<R>(std::move(future));
}

// A locked library or a closed index is an ordinary way for work to end here, so callers leave
// these two out of the log.
bool quietFailure(std::exception_ptr error) {
  return isLockedError(error) || sync::db::isIndexClosed(error);
}

std::string typeOf(std::exception_ptr error) {
  return LogError::of(error).typeName;
}

// Whatever holds a run back, as the job's threads read it.
struct MoveHolds {
  std::atomic<bool> stop{false};  // ended, paused or gated
};

// The seam the store checks see, answered by the controller.
class ControllerMoveActivity final : public MoveActivity {
 public:
  explicit ControllerMoveActivity(ProviderContainer* container) : container_(container) {}
  // An error while asking counts as not running, so a store check never fails because the
  // controller cannot be reached.
  bool running() const override {
    try {
      return container_->notifier(moveControllerProvider).busy();
    } catch (...) {
      return false;
    }
  }
  void soon() override {
    try {
      container_->notifier(moveControllerProvider).soon();
    } catch (...) {
    }
  }

 private:
  ProviderContainer* container_;
};

}  // namespace

// The returned object keeps only the container's address and owns nothing, so it must not outlive
// the container.
std::shared_ptr<MoveActivity> moveActivityOf(ProviderContainer& container) {
  return std::make_shared<ControllerMoveActivity>(&container);
}

// Empty by default, and the controller fills each gap itself: system timers, the real upload
// worker, the app's support folder and no gate reason. An override therefore needs to set only
// what it replaces.
const Provider<MoveControllerDeps> moveControllerDepsProvider(
    "moveControllerDepsProvider", [](Ref&) { return MoveControllerDeps{}; }, Lifetime::keep);

// Counts, for each store in removing, the files that would have no copy in an open, staying store
// once it is gone. With A in removing, a file in A and open B is not counted. If B is closed or
// leaving, the file counts for A. If A and B are both in removing, it counts for both.
std::map<std::string, StoreHolding> onlyHereCounts(const std::vector<sync::PlacedFile>& files,
                                                   const LibraryStores& stores,
                                                   const std::set<std::string>& removing) {
  std::map<std::string, StoreHolding> counts;
  // Creates an entry for each id up front, so a store with nothing at risk is reported as zero
  // instead of being absent.
  for (const auto& id : removing)
    counts[id];
  for (const auto& file : files) {
    if (file.deleted) continue;
    bool elsewhere = false;
    std::vector<std::string> here;
    for (const auto& [storeId, present] : file.present) {
      if (!present) continue;
      if (removing.count(storeId)) {
        here.push_back(storeId);
        continue;
      }
      // A copy in a store that is missing from the list, closed or leaving does not make the file
      // held elsewhere, as it cannot be relied on after the removal.
      const auto* entry = stores.entryById(storeId);
      if (entry && entry->open() && !entry->leaving) elsewhere = true;
    }
    if (elsewhere) continue;
    for (const auto& id : here)
      counts[id].add(file.originalBytes);
  }
  return counts;
}

MoveOverview MoveController::build(Ref& ref) {
  // The fresh state, published first: what the listeners below publish at once goes onto it.
  setState(MoveOverview{});
  container_ = &ref.container();
  deps_ = ref.read(moveControllerDepsProvider);
  timers_ = deps_.timers ? deps_.timers : &UiTimers::system();
  ref.onDispose([this] { end(); });
  ref.listen(
      storeListProvider,
      [this](const AsyncValue<StoreList>& value) {
        if (!value.hasData() || !value.value() || !*value.value()) return;
        auto signature = storeListSignature(**value.value());
        // The first list only sets the signature to compare with. It is no change, and start()
        // already does the work a change would ask for.
        const bool changed = listSignature_ && *listSignature_ != signature;
        listSignature_ = signature;
        if (!changed || ended_) return;
        soon();
        (void)writeStoreColours();
      },
      true);
  ref.listen(
      libraryKeysProvider,
      [this](const KeysPtr& keys) {
        // Ends the old start for new keys as well as for none, so the timers and watches of two
        // starts never run side by side. Without keys the controller stays ended.
        end();
        if (keys) {
          ended_ = false;
          // Lets the first tick after an unlock run even if the last run finished within the quiet
          // time.
          wanted_ = true;
          start();
        }
      },
      true);
  return state();
}

// May be called at any time and more than once. running_ is left alone: a job still on the pool
// finishes first, and the coroutine that set the flag clears it.
void MoveController::end() {
  ended_ = true;
  if (holds_) holds_->store(true);  // a run under way stops at its next file
  current_.reset();
  tickTimer_.reset();
  soonTimer_.reset();
  gateTimer_.reset();
  rulesWatch_.reset();
  filesWatch_.reset();
  countTimer_.reset();
  watchedDb_.reset();
}

// Copies the state, changes the copy and sets it, without a lock. That holds only on one thread,
// which is why a job's callbacks are queued over before they publish.
void MoveController::publish(const std::function<void(MoveOverview&)>& change) {
  auto next = state();
  change(next);
  setState(std::move(next));
}

void MoveController::start() {
  // A fresh token for this start. Holders of the previous one see it expired, even though ended_
  // is false again by then.
  current_ = std::make_shared<bool>(true);
  if (!anchor_) anchor_ = std::make_unique<QObject>();
  std::weak_ptr<bool> current = current_;
  // A periodic tick from one-shot timers: each tick starts the next.
  auto startTick = std::make_shared<std::function<void()>>();
  *startTick = [this, current, weakStart = std::weak_ptr<std::function<void()>>(startTick)] {
    if (current.expired()) return;
    tickTimer_ = timers_->start(std::chrono::milliseconds(kMoveTickMs), [this, current, weakStart] {
      if (current.expired()) return;
      (void)tick();
      if (auto again = weakStart.lock()) (*again)();
    });
  };
  // Holds the only lasting strong reference to the tick closure. The closure refers to itself
  // weakly, since a strong reference would be a cycle that is never freed.
  tickStarter_ = startTick;
  (*startTick)();
  (void)writeStoreColours();
  try {
    auto db = container_->read(databaseProvider);
    // Not read here: at start-up the index thread may be busy with long counts, and the UI would wait.
    pausedRead_ = false;
    (void)readPausedSwitch();
    QPointer<QObject> anchor(anchor_.get());
    auto first = std::make_shared<std::atomic<bool>>(true);
    // Keeps the database alive as long as the watches on it; end() drops the watches first.
    watchedDb_ = db;
    // The query answers a constant, because only the fact that placement_rules changed matters.
    // The callback may come on another thread, so it touches no member and queues soon(), checking
    // there that this start still stands.
    rulesWatch_ = std::make_unique<sync::db::Subscription>(db->database().watch<int>(
        sync::db::TableSet{"placement_rules"}, [](sync::db::DbContext&) { return 0; },
        [this, anchor, current, first](const int&) {
          if (first->exchange(false)) return;  // the stream's first answer is no change
          QMetaObject::invokeMethod(
              anchor.data(),
              [this, current] {
                if (!current.expired()) soon();
              },
              Qt::QueuedConnection);
        },
        [](std::exception_ptr) {}));
    // New files (an upload, an arrival from another device) change what is left to move: without a
    // count of their own the last one stands until the next run, up to half an hour.
    auto firstFiles = std::make_shared<std::atomic<bool>>(true);
    // Unlike changed rules, changed files only lead to a new count and do not ask for a run.
    filesWatch_ = std::make_unique<sync::db::Subscription>(db->database().watch<int>(
        sync::db::TableSet{"files"}, [](sync::db::DbContext&) { return 0; },
        [this, anchor, current, firstFiles](const int&) {
          if (firstFiles->exchange(false)) return;
          QMetaObject::invokeMethod(
              anchor.data(),
              [this, current] {
                if (!current.expired()) countSoon();
              },
              Qt::QueuedConnection);
        },
        [](std::exception_ptr) {}));
  } catch (...) {
    auto error = std::current_exception();
    if (!quietFailure(error)) kMoveControllerLog.w("stores could not start", error);
    return;
  }
  (void)countLeft();
}

// No worker, or an error while asking, counts as idle: uploads that cannot be asked about must not
// hold the moves back for good.
bool MoveController::uploadsIdle() const {
  if (deps_.uploadsIdle) return deps_.uploadsIdle();
  try {
    auto worker = container_->read(uploadWorkerProvider);
    if (!worker) return true;
    auto progress = worker->progress();
    return progress.pending == 0 && progress.active == 0;
  } catch (...) {
    return true;
  }
}

// Works out the hold from all three reasons each time, so it can also lift it: if the gate opens
// again before the job looks at the flag, the run goes on.
std::optional<std::string> MoveController::checkGate() {
  gateReason_ = deps_.gateReason ? deps_.gateReason() : std::nullopt;
  if (holds_) holds_->store(ended_ || state().paused || gateReason_.has_value());
  return gateReason_;
}

// Adds up every call but shows the sum at most once a second. With calls at 0, 400 and 1000 ms the
// first and third are shown, and the third includes the bytes of the second. The steady clock
// keeps a changed system time from stalling this.
void MoveController::countBytes(int64_t n) {
  movedBytes_ += n;
  const int64_t now = timers_->steadyMs();
  if (!movedPublishedMs_ || now - *movedPublishedMs_ > 999) {
    movedPublishedMs_ = now;
    movedBytesShown_ = movedBytes_;
    if (onMovedBytes_) onMovedBytes_(movedBytesShown_);
  }
}

QCoro::Task<> MoveController::tick() {
  if (running_ || ended_) co_return;
  const int64_t now = timers_->nowMs();
  if (state().paused) {
    // Stores that have been emptied may leave even while moves are paused, once per quiet time. A
    // clock set back, with now before the last clean-up, counts as due, or the wait could grow
    // without limit.
    if (now < lastCleanUpMs_ || now - lastCleanUpMs_ >= kMoveQuietMs) {
      lastCleanUpMs_ = now;
      co_await dropEmptiedStores();
    }
  }
  const auto finished = state().lastFinishedMs;
  // After a finish at time F, ticks in [F, F + kMoveQuietMs) do nothing unless a run is wanted. A
  // now before F means the clock was set back, and the run goes ahead.
  if (!wanted_ && finished && now >= *finished && now < *finished + kMoveQuietMs) co_return;
  co_await run(false, std::nullopt);
}

void MoveController::countSoon() {
  // One count for a stream of changes: a timer already set is not set again.
  if (ended_ || countTimer_) return;
  std::weak_ptr<bool> current = current_;
  countTimer_ = timers_->start(std::chrono::milliseconds(kMoveCountSoonMs), [this, current] {
    if (current.expired()) return;
    // Queued so that countTimer_ is reset after the timer's own callback has returned, not from
    // inside it.
    QMetaObject::invokeMethod(
        anchor_.get(),
        [this, current] {
          if (current.expired()) return;
          countTimer_.reset();
          // A run counts at its end.
          if (!running_) (void)countLeft();
        },
        Qt::QueuedConnection);
  });
}

// Each call sets the timer anew, so a burst of changes leads to one run after the last of them.
// countSoon() instead keeps its first timer, so steady changes cannot put the count off.
void MoveController::soon() {
  if (ended_) return;
  wanted_ = true;
  std::weak_ptr<bool> current = current_;
  soonTimer_ = timers_->start(std::chrono::milliseconds(kMoveSoonMs), [this, current] {
    if (current.expired()) return;
    // The token and the controller are passed as parameters because those are copied into the
    // coroutine's frame. Captures would vanish with this temporary lambda at the first suspension.
    [](MoveController* self, std::weak_ptr<bool> current) -> QCoro::Task<> {
      // Comes before the count and the tick, so that both see the copies that are wanted again.
      co_await self->endWaits();
      if (current.expired()) co_return;
      (void)self->countLeft();
      // Asked for while a run or clean-up is under way, it comes once that ends.
      if (self->running_)
        self->tickWhenFree_ = true;
      else
        (void)self->tick();
    }(this, current);
  });
}

QCoro::Task<> MoveController::readPausedSwitch() {
  std::weak_ptr<bool> life = life_;
  // A read of an earlier start (the state was built anew since) answers for a switch that may have
  // changed: it is not taken.
  std::weak_ptr<bool> current = current_;
  // Remembers how often the switch was turned. If this is 3 and the user turns it during the read,
  // the counter is 4 when the answer comes and the stored value is ignored.
  const int64_t asked = pauseChanges_;
  try {
    auto db = container_->read(databaseProvider);
    auto reading =
        onWorker([db] { return sync::db::getKv(*db, kMovesPausedKey) == std::optional<std::string>("1"); });
    const bool paused = co_await std::move(reading);
    if (life.expired() || current.expired()) co_return;
    // A switch the user turned meanwhile stands.
    if (pauseChanges_ == asked) publish([&](MoveOverview& o) { o.paused = paused; });
  } catch (...) {
    if (life.expired() || current.expired()) co_return;
    auto error = std::current_exception();
    if (!quietFailure(error)) kMoveControllerLog.w("reading the moves' pause failed", error);
  }
  // Also reached when the read failed: the pause last published then stands, and runs are not held
  // up for good by one failed read.
  pausedRead_ = true;
}

// Raising the counter first makes a read under way lose to the user. If storing fails, the switch
// still holds for now, but the next start reads the old value.
void MoveController::setPaused(bool paused) {
  ++pauseChanges_;
  pausedRead_ = true;
  try {
    container_->read(databaseProvider)->putKv(kMovesPausedKey, paused ? "1" : "0");
  } catch (...) {
    kMoveControllerLog.w("pause not stored: " + typeOf(std::current_exception()));
  }
  publish([&](MoveOverview& o) {
    o.paused = paused;
    o.waiting = paused ? std::optional<std::string>(kPausedText) : std::nullopt;
  });
  // A job under way sees this through keepGoing, without waiting for the next gate check.
  if (holds_) holds_->store(ended_ || paused || gateReason_.has_value());
  // Resuming forces the run, which skips only the wait for uploads; the gate and a running mirror
  // still hold it back.
  if (!paused) (void)run(true, std::nullopt);
}

// Reads all it needs from the container at the call, so call it on the container's thread and hand
// only the result to a worker. The writer may be null where the job only looks, as for counting or
// asking what is due.
MoveJobSource moveJobSourceOf(ProviderContainer& container, std::shared_ptr<sync::OpWriter> writer,
                              std::string deviceId, Clock* clock) {
  MoveJobSource source;
  // The job's threads never touch the container: every pass of a run sees the list it started with.
  source.stores = [stores = container.read(libraryStoresProvider)] { return stores; };
  source.db = container.read(databaseProvider);
  source.crypto = container.read(cryptoBridgeProvider);
  source.writer = [writer] { return writer; };
  source.deviceId = std::move(deviceId);
  source.clock = clock;
  return source;
}

MoveJobSource MoveController::jobSource(std::shared_ptr<sync::OpWriter> writer, std::string deviceId) {
  return moveJobSourceOf(*container_, std::move(writer), std::move(deviceId), deps_.clock);
}

// Gives nothing when there are fewer than two stores, as there is nowhere to move to, and when the
// library is locked. Other errors go to the caller.
QCoro::Task<std::optional<MoveDue>> moveDueOf(ProviderContainer& container, Clock* clock) {
  try {
    if (container.read(libraryStoresProvider).entries.size() < 2) co_return std::nullopt;
  } catch (...) {
    if (isLockedError(std::current_exception())) co_return std::nullopt;
    throw;
  }
  auto source = moveJobSourceOf(container, nullptr, "", clock);
  co_return co_await onWorker([source] { return MoveJob::due(source); });
}

// Runs a job without the controller's state: pause, gate and uploads are not looked at here, so a
// caller that cares about them has to put them into the request's keepGoing.
QCoro::Task<std::optional<storage::MoveReport>> runMoveJob(ProviderContainer& container,
                                                           std::shared_ptr<MoveLease> lease, std::string name,
                                                           MoveRunRequest request, Clock* clock) {
  auto writer = co_await container.future(opWriterProvider);
  auto deviceId = co_await container.future(deviceIdProvider);
  MoveJob job(moveJobSourceOf(container, writer, deviceId, clock), std::move(lease), std::move(name));
  co_return co_await onMovePool([job = std::move(job), request]() mutable { return job.run(request); });
}

// Returns no report when the run is held back, fails or gets none from the job. The order of the
// checks decides which waiting text is shown: pause, then mirror, uploads and gate. leaveNowFrom
// is passed on to the job unchanged.
QCoro::Task<std::optional<storage::MoveReport>> MoveController::run(bool force,
                                                                    std::optional<std::string> leaveNowFrom) {
  if (running_ || ended_) co_return std::nullopt;
  if (!pausedRead_) {
    std::weak_ptr<bool> life = life_;
    // The wait lets other work in, so running_ and ended_ are looked at again after it.
    co_await readPausedSwitch();
    // Not known for this start (it ended or began anew meanwhile): no run on a guess.
    if (life.expired() || running_ || ended_ || !pausedRead_) co_return std::nullopt;
  }
  try {
    if (container_->read(libraryStoresProvider).entries.size() < 2) co_return std::nullopt;
  } catch (...) {
    if (isLockedError(std::current_exception())) co_return std::nullopt;
    throw;
  }
  auto setWaiting = [this](std::optional<std::string> text) {
    publish([&](MoveOverview& o) { o.waiting = text; });
  };
  if (state().paused) {
    setWaiting(kPausedText);
    co_return std::nullopt;
  }
  if (container_->read(mirrorActivityProvider)->runningId()) {
    setWaiting(kWaitingForMirrorText);
    co_return std::nullopt;
  }
  if (!force && !uploadsIdle()) {
    setWaiting(kWaitingForUploadsText);
    co_return std::nullopt;
  }
  if (auto reason = checkGate()) {
    setWaiting(*reason);
    co_return std::nullopt;
  }

  // No co_await lies between the last look at running_ and this line, so two calls on the UI
  // thread cannot both get through.
  running_ = true;
  // Cleared only past the checks: a run that was held back stays wanted, and the next tick tries
  // again without regard to the quiet time.
  wanted_ = false;
  movedBytes_ = 0;
  movedPublishedMs_.reset();
  movedBytesShown_ = 0;
  if (onMovedBytes_) onMovedBytes_(0);
  std::weak_ptr<bool> current = current_;
  std::weak_ptr<bool> life = life_;
  // One flag for each run. The job's closure shares it, so it stays valid on the pool after holds_
  // is reset.
  holds_ = std::make_shared<std::atomic<bool>>(false);
  auto holds = holds_;
  auto startGate = std::make_shared<std::function<void()>>();
  *startGate = [this, current, weak = std::weak_ptr<std::function<void()>>(startGate)] {
    // Asks the gate again at intervals during the run. The timer stops nothing itself; it sets the
    // flag that the job reads between steps.
    gateTimer_ = timers_->start(std::chrono::milliseconds(kMoveGateMs), [this, current, weak] {
      if (current.expired()) return;
      checkGate();
      if (auto again = weak.lock()) (*again)();
    });
  };
  (*startGate)();
  publish([](MoveOverview& o) {
    o.running = true;
    o.waiting.reset();
    o.progress = storage::MoveProgress{};
  });

  std::optional<storage::MoveReport> report;
  try {
    // Made at the first run and kept for later ones, so the runs of this controller share one
    // lease object.
    if (!lease_) {
      auto folder = deps_.supportFolder ? *deps_.supportFolder : container_->read(appDirsProvider).support();
      lease_ = std::make_shared<MoveLease>(folder, "app");
    }
    auto writer = co_await container_->future(opWriterProvider);
    auto deviceId = co_await container_->future(deviceIdProvider);
    // The library may have been locked during the two waits. Throwing leads through the catch to
    // the clean-up below; a plain return would leave running_ set and block later runs.
    if (current.expired()) throw LibraryLocked();
    MoveJob job(jobSource(writer, deviceId), lease_, "app");
    QPointer<QObject> anchor(anchor_.get());
    // The job calls back from a pool thread. This queues the work to the anchor's thread and drops
    // it there if the start has ended meanwhile.
    auto onUi = [anchor, current](std::function<void()> work) {
      QMetaObject::invokeMethod(
          anchor.data(),
          [current, work = std::move(work)] {
            if (!current.expired()) work();
          },
          Qt::QueuedConnection);
    };
    auto refusals = std::make_shared<std::set<std::string>>();
    MoveRunRequest request;
    std::function<bool()> idle =
        deps_.uploadsIdle ? deps_.uploadsIdle : std::function<bool()>([container = container_, life] {
          if (life.expired()) return false;
          try {
            auto worker = container->read(uploadWorkerProvider);
            if (!worker) return true;
            auto progress = worker->progress();
            return progress.pending == 0 && progress.active == 0;
          } catch (...) {
            return true;
          }
        });
    // Uploads that begin during a run stop it only if it was not forced; a hold stops either kind.
    request.keepGoing = [holds, force, idle] { return !holds->load() && (force || idle()); };
    request.leaveNowFrom = leaveNowFrom;
    request.onProgress = [this, onUi](const storage::MoveProgress& p) {
      onUi([this, p] { publish([&](MoveOverview& o) { o.progress = p; }); });
    };
    request.onBytes = [this, onUi](int64_t n) { onUi([this, n] { countBytes(n); }); };
    request.onReport = [this, onUi](const storage::MoveReport& r) {
      onUi([this, r] {
        publish([&](MoveOverview& o) {
          // tick() measures its quiet time from here. A run without a report leaves the earlier
          // time standing.
          o.lastFinishedMs = timers_->nowMs();
          o.leftFiles = r.leftFiles;
          o.leftBytes = r.leftBytes;
          o.last = r;
        });
        auto& refused = container_->notifier(storeRefusalsProvider);
        for (const auto& id : r.refused)
          refused.markRefused(id);
      });
    };
    report = co_await onMovePool([job = std::move(job), request]() mutable { return job.run(request); });
    if (life.expired()) co_return report;
    // Let the queued callbacks land before the outcome is read.
    if (!current.expired()) {
      if (!report) {
        setWaiting(kMovingInBackgroundText);
        // No report is shown as moves going on in the background. The wish is put back and a tick
        // set after kMoveRetryMs, since that work may end long before the next periodic tick.
        wanted_ = true;
        soonTimer_ = timers_->start(std::chrono::milliseconds(kMoveRetryMs), [this, current] {
          if (!current.expired()) (void)tick();
        });
      } else if (report->outcome == storage::MoveOutcome::busy) {
        setWaiting(kOtherDeviceMovingText);
      } else {
        const bool idleNow = uploadsIdle();
        const bool stopped = ended_ || state().paused || gateReason_ || (!force && !idleNow);
        // A hold that came only after the last file was done is not worth a waiting text, so it is
        // shown only while files are left.
        if (stopped && report->leftFiles > 0) {
          if (state().paused)
            setWaiting(kPausedText);
          else if (gateReason_)
            setWaiting(*gateReason_);
          else if (!idleNow)
            setWaiting(kWaitingForUploadsText);
          else
            setWaiting(std::nullopt);
        }
      }
    }
  } catch (...) {
    kMoveControllerLog.w("move run failed", std::current_exception());
    // A failed run ends like one without a report and goes on to the clean-up below, which frees
    // running_ for the next run.
    report.reset();
  }
  if (life.expired()) co_return report;
  gateTimer_.reset();
  holds_.reset();
  running_ = false;
  publish([](MoveOverview& o) {
    o.running = false;
    o.progress.reset();
  });
  // running_ is cleared even if the library was locked meanwhile, but the count and the follow-up
  // belong only to the start that began this run.
  if (!current.expired()) {
    (void)countLeft();
    // QCoro tasks run at once up to their first suspension, so this takes running_ again before
    // tickIfAsked() looks. A tick that was asked for then comes when the clean-up ends.
    if (report && report->outcome != storage::MoveOutcome::busy) (void)dropEmptiedStores();
    tickIfAsked();
  }
  co_return report;
}

// Called when a run or a clean-up gives running_ back. The wish is cleared before the tick, so
// however many were asked for meanwhile, one follows.
void MoveController::tickIfAsked() {
  if (!tickWhenFree_ || running_ || ended_) return;
  tickWhenFree_ = false;
  (void)tick();
}

// Only reads the ledger, so the job gets neither a writer nor a lease and can be built beside a
// running one. The sums are gathered apart and published in one step, so no half-counted state is
// seen.
QCoro::Task<> MoveController::countLeft() {
  std::weak_ptr<bool> current = current_;
  try {
    auto stores = container_->read(libraryStoresProvider);
    if (stores.entries.size() < 2) {
      publish([](MoveOverview& o) {
        o.leftFiles = 0;
        o.leftBytes = 0;
        o.incoming.clear();
        o.outgoing.clear();
        o.leaving.clear();
      });
      co_return;
    }
    MoveJob job(jobSource(nullptr, ""), nullptr, "app");
    auto ledger = job.ledgerOf(stores);
    auto items = co_await onWorker([ledger] { return ledger->items(); });
    if (current.expired()) co_return;
    const int64_t now = timers_->nowMs();
    MoveOverview counted;
    for (const auto& item : items) {
      // A resting file is not part of what is left now, but its copies still count as incoming,
      // outgoing or leaving below.
      if (!item.isResting(now)) {
        ++counted.leftFiles;
        counted.leftBytes += item.bytes;
      }
      for (const auto& target : item.targets)
        if (!item.present.count(target)) counted.incoming[target].add(item.bytes);
      for (const auto& store : item.present) {
        // A copy in a wanted store needs nothing. An unwanted copy without a mark is outgoing, and
        // one with a mark waits out its rest and counts as leaving.
        if (item.targets.count(store)) continue;
        auto mark = item.leaving.find(store);
        if (mark == item.leaving.end()) {
          counted.outgoing[store].add(item.bytes);
          continue;
        }
        // The rest runs from the mark. Copies marked at 100 and 500 give a first leave at 100 +
        // kLeavingRestMs and a last at 500 + kLeavingRestMs. The first file sets both times,
        // because a new summary has none to compare with.
        const int64_t ends = mark->second + storage::kLeavingRestMs;
        auto& summary = counted.leaving[store];
        summary.firstLeaveMs = summary.files == 0 ? ends : std::min(summary.firstLeaveMs, ends);
        summary.lastLeaveMs = summary.files == 0 ? ends : std::max(summary.lastLeaveMs, ends);
        ++summary.files;
        summary.bytes += item.bytes;
      }
    }
    publish([&](MoveOverview& o) {
      o.leftFiles = counted.leftFiles;
      o.leftBytes = counted.leftBytes;
      o.incoming = std::move(counted.incoming);
      o.outgoing = std::move(counted.outgoing);
      o.leaving = std::move(counted.leaving);
    });
  } catch (...) {
    auto error = std::current_exception();
    if (!quietFailure(error)) kMoveControllerLog.w("what is left to move not counted: " + typeOf(error));
  }
}

// Runs the ledger's endWaits on a worker and logs how many copies it changed. Failures are logged
// and not passed on, so soon() goes on to its count and tick either way.
QCoro::Task<> MoveController::endWaits() {
  try {
    auto stores = container_->read(libraryStoresProvider);
    if (stores.entries.size() < 2) co_return;
    auto writer = co_await container_->future(opWriterProvider);
    MoveJob job(jobSource(writer, ""), nullptr, "app");
    auto ledger = job.ledgerOf(stores);
    std::weak_ptr<bool> current = current_;
    const int ended = co_await onWorker([ledger] { return ledger->endWaits(); });
    if (current.expired()) co_return;
    if (ended > 0) kMoveControllerLog.i(std::to_string(ended) + " copies are wanted where they are again");
  } catch (...) {
    auto error = std::current_exception();
    if (!quietFailure(error)) kMoveControllerLog.w("waits to leave not ended: " + typeOf(error));
  }
}

// Takes a leaving store off the list in two steps: the time it was first seen leaving is noted in
// the database, and only after kLeavingSeenForMs, with no file held only there, does it go. The
// note outlives a restart, so the wait does not begin again.
QCoro::Task<> MoveController::dropEmptiedStores() {
  if (running_ || ended_) co_return;
  running_ = true;
  std::weak_ptr<bool> life = life_;
  std::weak_ptr<bool> current = current_;
  try {
    auto stores = container_->read(libraryStoresProvider);
    auto db = container_->read(databaseProvider);
    auto writer = co_await container_->future(opWriterProvider);
    const int64_t now = timers_->nowMs();
    std::vector<std::pair<std::string, bool>> leaving;  // id, keeps everything
    for (const auto& entry : stores.entries)
      if (entry.leaving) leaving.emplace_back(entry.id, entry.role == storage::StoreRole::library);
    auto dropped = co_await onWorker([db, writer, stores, leaving, now] {
      std::set<std::string> candidates;
      for (const auto& [id, keepsAll] : leaving) {
        const std::string key = kLeavingSeenPrefix + id;
        std::optional<int64_t> seen;
        if (auto text = sync::db::getKv(*db, key)) {
          char* end = nullptr;
          // The whole text must be a number of zero or more: "12x" or "-5" counts as unset. A
          // number too large becomes the largest value, which lies after now and is written anew.
          const long long value = std::strtoll(text->c_str(), &end, 10);
          if (!text->empty() && end && *end == '\0' && value >= 0) seen = value;
        }
        // With now at 5000, a note of 9000 comes from a clock that was ahead; it is replaced by
        // 5000, or the wait could last far too long.
        if (seen && *seen <= now) {
          if (now - *seen < kLeavingSeenForMs) continue;
          candidates.insert(id);
        } else {
          db->putKv(key, std::to_string(now));  // unset, garbage or later than now: seen from now on
        }
      }
      std::vector<std::pair<std::string, bool>> gone;
      if (candidates.empty()) return gone;
      // Loads the placed files only when a store has waited long enough. All candidates count as
      // being removed together, so if two of them hold the last copies of a file, both keep a
      // count above zero and neither goes.
      auto counts = onlyHereCounts(sync::PlacedFile::load(*db, stores.libraryId), stores, candidates);
      for (const auto& [id, keepsAll] : leaving) {
        if (!candidates.count(id) || counts[id].files > 0) continue;
        // The setting is written before the note is deleted. If the write throws, the note is
        // still there and the next clean-up can try again at once.
        writer->setLibrarySetting("store/" + id, "");
        sync::db::deleteKv(*db, kLeavingSeenPrefix + id);
        gone.emplace_back(id, keepsAll);
      }
      return gone;
    });
    if (life.expired()) co_return;
    for (const auto& [id, keepsAll] : dropped) {
      // Only stores with the library role are forgotten by the mirror activity; a store with
      // another role was no full copy.
      if (keepsAll) container_->read(mirrorActivityProvider)->forget(id);
      kMoveControllerLog.i("a store that was emptied left the list");
    }
  } catch (...) {
    auto error = std::current_exception();
    if (!quietFailure(error)) kMoveControllerLog.w("a store being removed did not leave: " + typeOf(error));
  }
  if (life.expired()) co_return;
  running_ = false;
  if (!current.expired()) tickIfAsked();
}

QCoro::Task<> MoveController::writeStoreColours() {
  // A call during a write is dropped, not queued, so two workers never save the same records at
  // once.
  if (coloursBusy_ || ended_) co_return;
  coloursBusy_ = true;
  std::weak_ptr<bool> life = life_;
  try {
    auto records = container_->read(storeRecordsProvider);
    const std::string homeId = container_->read(libraryStoresProvider).homeId;
    auto writer = co_await container_->future(opWriterProvider);
    if (!writer) throw std::logic_error("no op writer for the store colours");
    co_await onWorker([records, homeId, writer] {
      auto list = records->all();
      // Colours are worked out over the whole list, even for the home and for records that are not
      // saved below, so each choice can take the others into account.
      auto colours = assignStoreColors(homeId, list);
      for (const auto& entry : list) {
        if (!entry.record || entry.id == homeId || !isUsableRecord(*entry.record)) continue;
        auto colour = colours.find(entry.id);
        if (colour == colours.end()) continue;
        // Starts from what the record already has, so its other extra values survive the save. An
        // extra that is no object is replaced by an empty one.
        Json extra = entry.record->extra().is_object() ? entry.record->extra() : Json::object();
        auto had = extra.find("color");
        // A record that already has its colour is not saved, so once all are settled, later
        // changes of the list cause no writes here.
        if (had != extra.end() && had->is_number_integer() && had->get<int64_t>() == colour->second) continue;
        extra["color"] = colour->second;
        records->save(entry.record->copyWith(std::nullopt, extra), *writer);
      }
    });
  } catch (...) {
    // Kept from the unlock on, the controller starts as the keys arrive, which can be before the home is
    // known: the next change of the store list writes them.
    auto error = std::current_exception();
    if (!quietFailure(error)) kMoveControllerLog.w("store colours not written: " + typeOf(error));
  }
  if (!life.expired()) coloursBusy_ = false;
}

// Compares the chosen albums with the previous ones for this store, writes only the placements
// that differ, and returns how many albums changed.
QCoro::Task<int> MoveController::saveCollectionPlacement(std::set<std::string> chosen,
                                                         std::set<std::string> previous,
                                                         std::string storeId) {
  auto stores = container_->read(libraryStoresProvider);
  auto db = container_->read(databaseProvider);
  auto writer = co_await container_->future(opWriterProvider);
  const auto plan = storePlanOf(stores).withStore(storeId);
  const int changed = co_await onWorker([db, writer, plan, chosen, previous, storeId] {
    auto tree = sync::loadRuleTree(*db);
    auto changes = placementChanges(tree, plan, chosen, previous, storeId);
    for (const auto& [albumId, storesNow] : changes) {
      // No stores and an empty set are written alike, as a default StoreList.
      sync::StoreList list;
      if (storesNow && !storesNow->empty())
        list = std::vector<std::string>(storesNow->begin(), storesNow->end());
      writer->setCollectionPlacement(albumId, list);
    }
    return static_cast<int>(changes.size());
  });
  // Updates what is left at once; with nothing changed the last count still holds.
  if (changed > 0 && !ended_) (void)countLeft();
  co_return changed;
}

// Kept for the library's life: its timers drive the moves once something reads it.
const NotifierProvider<MoveController> moveControllerProvider("moveControllerProvider", Lifetime::keep);

}  // namespace ombrel::stores
