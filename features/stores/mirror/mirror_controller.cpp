/*
 * Keeps the mirror stores in step with the library's object store and publishes an overview of it.
 * A sweep timer or a newly listed mirror starts runDue(), which picks the stores that are due and
 * hands them to runMirrors(); mirrorStore() then runs the engine on a worker thread. Passes,
 * record edits and removals share `running_`, so one of them works at a time. The engine sees
 * uploads, the gate and a lock through the shared `flags_`, while coroutines check a weak copy of
 * `life_` after each wait before touching the controller again.
 */
#include "features/stores/mirror/mirror_controller.h"

#include <QPointer>
#include <coroutine>
#include <fstream>
#include <set>

#include "core/async/worker.h"
#include "core/log/log.h"
#include "core/providers/core_providers.h"
#include "core/ui/toast_state.h"
#include "core_storage/src/move/move_item.h"
#include "features/stores/mirror/mirror_stores.h"
#include "features/stores/records/store_providers.h"
#include "features/upload/providers/upload_gate.h"
#include "features/upload/providers/upload_providers.h"

namespace ombrel::stores {

using storage::FileMirrorStateStore;
using storage::MirrorOutcome;
using storage::MirrorReport;
using storage::MirrorState;
using storage::MirrorStateUnreadable;

namespace {

const ScopedLog kMirrorLog("mirror");

// A mirror is due when it has no finished pass, when its last one was cut off or when the interval
// has passed. A finish time in the future also counts: finished at 1,000 with the clock now at 900
// gives -100, which would otherwise hold the mirror back until the clock caught up.
bool isDue(const MirrorState& state, int64_t nowMs) {
  if (!state.lastFinishedMs || storage::cutOff(state)) return true;
  return *state.lastFinishedMs > nowMs || nowMs - *state.lastFinishedMs >= kMirrorDueAfterMs;
}

// Waits on the UI timers; a wait whose controller goes away never resumes.
struct TimerWait {
  // The awaiter owns the timer, so the timer lives in the waiting coroutine's frame. `timers` is
  // only referenced and must outlive the wait.
  UiTimers& timers;
  std::chrono::milliseconds delay;
  std::unique_ptr<OneShotTimer> timer = nullptr;
  // Suspends even for a delay of zero, so the caller gives way to the event loop.
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> waiting) {
    timer = timers.start(delay, [waiting] { waiting.resume(); });
  }
  void await_resume() const noexcept {}
};

void abortUploads(storage::ObjectStore& store, const MirrorState& state, const char* what) {
  for (const auto& [key, progress] : state.multipart) {
    // Each upload has its own try, so one that the store refuses to abort does not keep the others
    // from being aborted. The log gets the type of the error, not its text.
    try {
      store.abortMultipartUpload(key, progress.uploadId);
    } catch (const std::exception& error) {
      kMirrorLog.d(std::string(what) + typeid(error).name());
    }
  }
}

}  // namespace

// Empty deps select the real parts: system timers, the app's support folder, the upload worker and
// the upload gate. Each member that is set replaces one of them.
const Provider<MirrorControllerDeps> mirrorControllerDepsProvider(
    "mirrorControllerDepsProvider", [](Ref&) { return MirrorControllerDeps{}; }, Lifetime::keep);

std::optional<std::string> MirrorActivityHub::runningId() const {
  std::lock_guard lock(mutex_);
  return runningId_;
}

void MirrorActivityHub::forget(const std::string& storeId) {
  std::function<void(const std::string&)> call;
  {
    std::lock_guard lock(mutex_);
    // The callback is copied under the lock and called after it is released, so it can use the hub
    // itself without locking the mutex twice. With nothing bound the call does nothing.
    call = forget_;
  }
  if (call) call(storeId);
}

void MirrorActivityHub::bind(std::function<void(const std::string&)> forget) {
  std::lock_guard lock(mutex_);
  forget_ = std::move(forget);
}

void MirrorActivityHub::setRunning(std::optional<std::string> id) {
  std::lock_guard lock(mutex_);
  runningId_ = std::move(id);
}

MirrorOverview MirrorController::build(Ref& ref) {
  container_ = &ref.container();
  deps_ = ref.read(mirrorControllerDepsProvider);
  timers_ = deps_.timers ? deps_.timers : &UiTimers::system();
  // Queued calls are addressed to this object: they run on its thread, and Qt drops those still
  // pending when it is destroyed.
  anchor_ = std::make_unique<QObject>();
  hub_ = std::dynamic_pointer_cast<MirrorActivityHub>(ref.read(mirrorActivityProvider));
  if (hub_) {
    std::weak_ptr<bool> life = life_;
    // The hub's caller may be on another thread, so the work is queued to the anchor. The weak
    // token is checked when the call runs, not when it is queued, because the controller may be
    // disposed in between.
    hub_->bind([this, life](const std::string& storeId) {
      // The moves drop a store that held everything: its state goes with it.
      QMetaObject::invokeMethod(
          anchor_.get(),
          [this, life, storeId] {
            if (life.expired()) return;
            // The entry carries only the id. With no store in it, forget() has nothing to abort
            // uploads on and just removes the state file.
            StoreEntry entry;
            entry.id = storeId;
            (void)forgetQuietly(std::move(entry));
          },
          Qt::QueuedConnection);
    });
  }
  ref.onDispose([this] {
    // A running engine holds `flags_` through its `go` closure, so setting this ends its pass even
    // though the controller is going away.
    flags_->stopped = true;
    sweepTimer_.reset();
    gateTimer_.reset();
    if (hub_) {
      hub_->bind(nullptr);
      hub_->setRunning(std::nullopt);
    }
    // A new token instead of an empty one: weak copies taken earlier expire, while a later build
    // has a live token to hand out.
    life_ = std::make_shared<bool>(true);
  });
  ref.listen(
      mirrorTargetsProvider,
      [this](const std::vector<StoreEntry>& targets) {
        std::set<std::string> ids;
        for (const auto& entry : targets)
          ids.insert(entry.id);
        // An unset `knownTargets_` means that no list has come yet, so each store of the first one
        // counts as added. After that, going from {a, b} to {a, c} is both a change and an
        // addition, and going to {a} is only a change: it refreshes the overview but starts no
        // pass.
        bool added = false;
        for (const auto& id : ids)
          if (!knownTargets_ || !knownTargets_->count(id)) added = true;
        const bool changed = !knownTargets_ || *knownTargets_ != ids;
        knownTargets_ = ids;
        std::weak_ptr<bool> life = life_;
        // The stores load after the unlock's refresh: a mirror that shows up shows its recorded state
        // whether or not a pass is due, and one that left drops out.
        if (changed)
          QMetaObject::invokeMethod(
              anchor_.get(),
              [this, life] {
                if (!life.expired() && !flags_->stopped) (void)refresh();
              },
              Qt::QueuedConnection);
        // A store that becomes a mirror is mirrored at once, not at the next sweep.
        if (added)
          QMetaObject::invokeMethod(
              anchor_.get(),
              [this, life] {
                if (!life.expired()) (void)runDue();
              },
              Qt::QueuedConnection);
      },
      false);
  ref.listen(
      storesLibraryIdProvider,
      [this](const std::optional<std::string>& libraryId) {
        // Dropped before either branch: a locked library has no sweep, and another library starts
        // its interval from the beginning.
        sweepTimer_.reset();
        if (!libraryId) {
          // Stops a pass that is under way as well as new ones; unlocking clears the flag again.
          flags_->stopped = true;
          return;
        }
        flags_->stopped = false;
        startSweep();
        // Not while the controller builds: the refresh publishes.
        std::weak_ptr<bool> life = life_;
        QMetaObject::invokeMethod(
            anchor_.get(),
            [this, life] {
              if (!life.expired() && !flags_->stopped) (void)refresh();
            },
            Qt::QueuedConnection);
      },
      true);
  return {};
}

void MirrorController::startSweep() {
  std::weak_ptr<bool> life = life_;
  sweepTimer_ = timers_->start(std::chrono::milliseconds(kMirrorSweepMs), [this, life] {
    if (life.expired() || flags_->stopped) return;
    // The timer fires once, so it is set again here, before the pass starts. The sweep then goes
    // on whatever becomes of the pass, and runDue() returns at once if another is still running.
    startSweep();
    (void)runDue();
  });
}

// Changes a copy of the current overview and sets it as a whole. The hub learns the running id
// first, so whoever reacts to the new overview finds the hub in agreement with it.
void MirrorController::publish(const std::function<void(MirrorOverview&)>& change) {
  MirrorOverview next = state();
  change(next);
  if (hub_) hub_->setRunning(next.runningId);
  setState(std::move(next));
}

std::filesystem::path MirrorController::statePath(const std::string& storeId) const {
  auto folder = deps_.supportFolder ? *deps_.supportFolder : container_->read(appDirsProvider).support();
  return storage::mirrorStatePath(folder, storeId);
}

Bytes MirrorController::localBundle() const {
  auto folder = deps_.supportFolder ? *deps_.supportFolder : container_->read(appDirsProvider).support();
  // A file that cannot be opened gives empty bytes, not an error.
  std::ifstream in(folder / "keys_bundle.v1", std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Idle means nothing pending and nothing active. No upload worker, or a provider that throws,
// counts as idle, so mirrors are not held up where uploads are not set up.
bool MirrorController::uploadsIdle() const {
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

// Asks the gate afresh and stores the answer twice: the reason in `waitReason_` for the overview
// and this class, and plain flags for the `go` closures that the engine calls on the worker. A
// gate that is absent or throws leaves no reason to wait.
std::optional<std::string> MirrorController::checkGate() {
  if (deps_.gateReason) {
    waitReason_ = deps_.gateReason();
  } else {
    waitReason_.reset();
    try {
      if (auto gate = container_->read(uploadGateProvider)) waitReason_ = gate->waitReason();
    } catch (...) {
    }
  }
  flags_->gated = waitReason_.has_value();
  flags_->uploadsBusy = !uploadsIdle();
  return waitReason_;
}

// The engine sees only the flags, so during a run they are renewed on this timer. That is how an
// upload or a gate that closes midway reaches a pass already going. The chain ends by itself once
// `running_` is false.
void MirrorController::startGateTimer() {
  std::weak_ptr<bool> life = life_;
  gateTimer_ = timers_->start(std::chrono::milliseconds(kMirrorGateMs), [this, life] {
    if (life.expired() || !running_) return;
    checkGate();
    startGateTimer();
  });
}

// Clears the running id and the progress but leaves `hold` and the states, which describe the
// mirrors after the run too.
void MirrorController::endRun() {
  gateTimer_.reset();
  running_ = false;
  publish([](MirrorOverview& o) {
    o.runningId.reset();
    o.progress.reset();
  });
}

QCoro::Task<> MirrorController::runDue() {
  if (running_ || flags_->stopped) co_return;
  // Checked ahead of the gate: while uploads are going the overview says just that, and the last
  // hold reason is left as it was.
  if (!uploadsIdle()) {
    publish([](MirrorOverview& o) { o.waitingForUploads = true; });
    co_return;
  }
  auto reason = checkGate();
  publish([&](MirrorOverview& o) {
    o.hold = reason;
    o.waitingForUploads = false;
  });
  if (reason) co_return;
  std::weak_ptr<bool> life = life_;
  auto targets = container_->read(mirrorTargetsProvider);
  std::vector<std::pair<StoreEntry, std::filesystem::path>> candidates;
  for (auto& entry : targets)
    candidates.emplace_back(entry, statePath(entry.id));
  // The time is read here and passed along, so all stores are judged against the same moment and
  // the worker does not touch the timers.
  const int64_t now = timers_->nowMs();
  auto due = co_await onWorker([candidates, now] {
    std::vector<StoreEntry> out;
    for (const auto& [entry, path] : candidates) {
      try {
        if (isDue(FileMirrorStateStore(path).load(), now)) out.push_back(entry);
      } catch (const MirrorStateUnreadable&) {
        // An unreadable state counts as due. mirrorStore() then meets the same error, logs it and
        // leaves that store out.
        out.push_back(entry);
      }
    }
    return out;
  });
  if (life.expired()) co_return;
  co_await runMirrors(std::move(due), false);
}

QCoro::Task<> MirrorController::runMirrors(std::vector<StoreEntry> targets, bool force) {
  // Checked again although runDue() did so already, because another run may have started while the
  // worker read the states. No wait lies between this check and setting the flag, so two callers
  // on this thread cannot both get through.
  if (running_ || targets.empty()) co_return;
  running_ = true;
  std::weak_ptr<bool> life = life_;
  startGateTimer();
  try {
    auto reason = checkGate();
    publish([&](MirrorOverview& o) { o.hold = reason; });
    auto libraryId = container_->read(storesLibraryIdProvider);
    auto home = container_->read(homeStoreProvider);
    if (!reason && libraryId && home) {
      auto homeRecord = home->toRecord(*libraryId);
      Bytes bundle = localBundle();
      std::string deviceId = co_await container_->future(deviceIdProvider);
      if (life.expired()) co_return;
      auto flags = flags_;
      // `force` overrides only busy uploads. With uploads busy, a forced run goes on and a normal
      // one stops; a lock or a closed gate stops both.
      std::function<bool()> go = [flags, force] {
        return !flags->stopped && !flags->gated && (force || !flags->uploadsBusy);
      };
      for (auto& target : targets) {
        // Asked before each store, so a run that has to stop does not begin the next mirror just
        // to have the engine give up.
        if (flags_->stopped || waitReason_ || (!force && !uploadsIdle())) break;
        // A mirror at the same place as the home would be copied onto itself. Targets without a
        // usable record cannot be compared and go ahead.
        if (target.record && storage::isUsableStoreRecord(*target.record) &&
            target.record->samePlaceAs(homeRecord))
          continue;
        co_await mirrorStore(target, *libraryId, bundle, deviceId, go);
        if (life.expired()) co_return;
      }
      if (!force && !uploadsIdle()) publish([](MirrorOverview& o) { o.waitingForUploads = true; });
      publish([&](MirrorOverview& o) { o.hold = waitReason_; });
    }
  } catch (...) {
    if (life.expired()) co_return;
    kMirrorLog.w("mirror run failed", std::current_exception());
  }
  if (life.expired()) co_return;
  endRun();
}

// Runs the engine on one store until it is done or has to stop, publishing its state after each
// round. Gives nothing when either store is absent or the state file cannot be read. The caller
// has set `running_` and calls endRun() afterwards.
QCoro::Task<std::optional<MirrorReport>> MirrorController::mirrorStore(StoreEntry entry,
                                                                       std::string libraryId, Bytes bundle,
                                                                       std::string deviceId,
                                                                       std::function<bool()> go) {
  std::weak_ptr<bool> life = life_;
  publish([&](MirrorOverview& o) {
    o.runningId = entry.id;
    o.progress = storage::MirrorProgress{};
  });
  auto source = container_->read(objectStoreProvider);
  auto target = entry.store;
  if (!source || !target) co_return std::nullopt;
  QPointer<QObject> anchor(anchor_.get());
  std::optional<MirrorReport> report;
  while (true) {
    // Built anew for each round, since the settings are moved into the worker's call.
    storage::MirrorEngineSettings s;
    s.source = source.get();
    s.target = target.get();
    s.statePath = statePath(entry.id);
    s.libraryId = libraryId;
    s.bundle = bundle;
    s.holder = deviceId;
    s.go = go;
    s.onProgress = [this, anchor, life](const storage::MirrorProgress& p) {
      QMetaObject::invokeMethod(
          anchor.data(),
          [this, life, p] {
            // A report can still be queued when the run ends. Without the check on `running_` it
            // would put back the progress that endRun() has just cleared.
            if (life.expired() || !running_) return;
            publish([&](MirrorOverview& o) { o.progress = p; });
          },
          Qt::QueuedConnection);
    };
    s.warn = [](const std::string& text) { kMirrorLog.w(text); };
    s.clock = deps_.clock;
    try {
      // The engine works with raw pointers, so the lambda also holds `source` and `target` to keep
      // both stores alive, even if the controller is disposed meanwhile.
      report = co_await onWorker(
          [s = std::move(s), source, target]() mutable { return storage::MirrorEngine(std::move(s)).run(); });
    } catch (const MirrorStateUnreadable& error) {
      if (!life.expired())
        kMirrorLog.w(std::string("mirror pass skipped, its state file could not be read: ") + error.what());
      co_return std::nullopt;
    }
    if (life.expired()) co_return report;
    // Marks this state as newer than any refresh already under way. If a refresh took number 5 and
    // is still reading files, this pass gets 6, and the refresh then leaves the store as shown.
    ++refreshSeq_;
    stamps_[entry.id] = refreshSeq_;
    publish([&](MirrorOverview& o) { o.states[entry.id] = report->state; });
    // A partial outcome means there is more to do, so another round follows as long as `go` allows
    // it.
    if (report->outcome != MirrorOutcome::partial || !go()) break;
  }
  kMirrorLog.i(std::string("mirror pass ") + storage::mirrorOutcomeName(report->outcome) + ": " +
               std::to_string(report->state.missingObjects) + " objects left");
  co_return report;
}

// Copies to one store on request and tells how that ended. It waits for a pass under way, asking
// once a second for at most kMirrorCopyToRounds rounds. No outcome means it did not get its turn,
// was stopped or failed.
QCoro::Task<std::optional<MirrorOutcome>> MirrorController::copyTo(StoreEntry entry,
                                                                   std::function<bool()> go) {
  std::weak_ptr<bool> life = life_;
  for (int round = 0; running_ && !flags_->stopped && round < kMirrorCopyToRounds; ++round) {
    if (go && !go()) break;
    co_await TimerWait{*timers_, std::chrono::milliseconds(1000)};
    if (life.expired()) co_return std::nullopt;
  }
  // The loop also ends when its rounds are used up, so the pass may still be running here.
  if (running_ || flags_->stopped || (go && !go())) co_return std::nullopt;
  running_ = true;
  startGateTimer();
  std::optional<MirrorOutcome> outcome;
  try {
    auto reason = checkGate();
    publish([&](MirrorOverview& o) { o.hold = reason; });
    auto libraryId = container_->read(storesLibraryIdProvider);
    if (!reason && libraryId) {
      Bytes bundle = localBundle();
      std::string deviceId = co_await container_->future(deviceIdProvider);
      if (life.expired()) co_return std::nullopt;
      auto flags = flags_;
      // Busy uploads are not asked about: this copy was requested and goes on beside them.
      auto report = co_await mirrorStore(entry, *libraryId, bundle, deviceId, [flags, go] {
        return !flags->stopped && !flags->gated && (!go || go());
      });
      if (life.expired()) co_return std::nullopt;
      publish([&](MirrorOverview& o) { o.hold = waitReason_; });
      // A partial pass that the gate or the caller's `go` cut short is no result, so the outcome
      // stays empty. Other outcomes are passed on.
      if (report && !(report->outcome == MirrorOutcome::partial && (waitReason_ || (go && !go()))))
        outcome = report->outcome;
    }
  } catch (...) {
    if (life.expired()) co_return std::nullopt;
    kMirrorLog.w("mirror run failed", std::current_exception());
  }
  if (life.expired()) co_return std::nullopt;
  endRun();
  co_return outcome;
}

// Reads the recorded states from disk and merges them with what is shown. Passes and other
// refreshes can publish during the read, so the numbers in `stamps_` decide per store which state
// is newer.
QCoro::Task<> MirrorController::refresh() {
  std::weak_ptr<bool> life = life_;
  // Taken before the read, so whatever is published during it gets a higher number. An older
  // refresh that finishes late then loses to a newer one as well.
  const int64_t seq = ++refreshSeq_;
  auto targets = container_->read(mirrorTargetsProvider);
  std::vector<std::pair<std::string, std::filesystem::path>> paths;
  for (const auto& entry : targets)
    paths.emplace_back(entry.id, statePath(entry.id));
  struct Loaded {
    std::map<std::string, MirrorState> states;
    std::set<std::string> unreadable;
  };
  auto loaded = co_await onWorker([paths] {
    Loaded out;
    for (const auto& [id, path] : paths) {
      try {
        out.states[id] = FileMirrorStateStore(path).load();
      } catch (const MirrorStateUnreadable& error) {
        kMirrorLog.w(std::string("mirror state not read: ") + error.what());
        out.unreadable.insert(id);
      }
    }
    return out;
  });
  if (life.expired()) co_return;
  std::set<std::string> current;
  for (const auto& [id, path] : paths)
    current.insert(id);
  std::map<std::string, MirrorState> next;
  for (const auto& [id, loadedState] : loaded.states) {
    auto stamp = stamps_.find(id);
    // With number 5 here, a store stamped 6 is skipped and one stamped 4, or not at all, takes the
    // state from its file.
    if (stamp == stamps_.end() || stamp->second <= seq) next[id] = loadedState;
  }
  for (const auto& [id, shown] : state().states) {
    // A store that is no longer a mirror is not carried over, which is how it drops out of the
    // overview.
    if (!current.count(id)) continue;
    auto stamp = stamps_.find(id);
    // A pass published this store after the refresh began, or its file cannot be read: keep what shows.
    if ((stamp != stamps_.end() && stamp->second > seq) || loaded.unreadable.count(id)) next[id] = shown;
  }
  for (const auto& [id, loadedState] : loaded.states) {
    auto& stamp = stamps_[id];
    if (stamp <= seq) stamp = seq;
  }
  // Forgets the stamps of stores that are not shown any more, so the map does not grow as mirrors
  // come and go.
  for (auto it = stamps_.begin(); it != stamps_.end();)
    it = next.count(it->first) ? std::next(it) : stamps_.erase(it);
  publish([&](MirrorOverview& o) { o.states = std::move(next); });
}

QCoro::Task<> MirrorController::saveRecord(StoreEntry entry, storage::StoreRecord record, bool reset) {
  // The state file belongs to the pass while one runs, so the edit is refused, not queued. Setting
  // the flag next keeps passes away until the edit is done.
  if (running_) throw StateError(kPassRunning);
  running_ = true;
  std::weak_ptr<bool> life = life_;
  std::exception_ptr failure;
  try {
    // A reset comes before the record is saved, and a failure in it, such as an unreadable state,
    // leaves the record as it was. Open uploads are aborted while the old state still names them.
    if (reset) {
      auto path = statePath(entry.id);
      auto store = entry.store;
      co_await onWorker([path, store] {
        FileMirrorStateStore file(path);
        MirrorState old = file.load();
        if (store) abortUploads(*store, old, "abort on edit skipped: ");
        // Only the high-water mark and the source tails carry over. The finish time is gone with
        // the rest, so isDue() picks the store at the next chance.
        MirrorState fresh;
        fresh.highWaterFileObjects = old.highWaterFileObjects;
        fresh.sourceTails = old.sourceTails;
        file.save(fresh);
      });
      if (life.expired()) co_return;
    }
    co_await saveStoreRecord(*container_, record);
  } catch (...) {
    // Kept for later because a handler cannot contain co_await: the flag is released and the
    // overview refreshed first, and then the caller gets the error.
    failure = std::current_exception();
  }
  if (life.expired()) co_return;
  running_ = false;
  co_await refresh();
  if (failure) std::rethrow_exception(failure);
}

QCoro::Task<> MirrorController::forget(StoreEntry entry) {
  if (running_) throw StateError(kPassRunning);
  running_ = true;
  std::weak_ptr<bool> life = life_;
  std::exception_ptr failure;
  try {
    auto path = statePath(entry.id);
    auto store = entry.store;
    co_await onWorker([path, store] {
      FileMirrorStateStore file(path);
      MirrorState old;
      try {
        // Unlike in saveRecord(), an unreadable state is no obstacle: `old` stays empty, no
        // uploads are aborted and the file is still removed.
        old = file.load();
      } catch (const MirrorStateUnreadable& error) {
        kMirrorLog.w(std::string("mirror forgotten without its state: ") + error.what());
      }
      // Must come before the file is removed, since the upload ids are read from it.
      if (store) abortUploads(*store, old, "abort on removal skipped: ");
      file.remove();
    });
  } catch (...) {
    failure = std::current_exception();
  }
  if (life.expired()) co_return;
  running_ = false;
  co_await refresh();
  if (failure) std::rethrow_exception(failure);
}

// Its caller discards the task, so a failure has to end here in the log; nobody would receive it.
QCoro::Task<> MirrorController::forgetQuietly(StoreEntry entry) {
  std::weak_ptr<bool> life = life_;
  try {
    co_await forget(std::move(entry));
  } catch (...) {
    // A pass runs: the state stays until the store is removed again; nothing else depends on it.
    if (!life.expired()) kMirrorLog.w("mirror state not forgotten", std::current_exception());
  }
}

// Lets the deletes through that the last pass held back. It does nothing during a pass, which
// works on the same state file.
QCoro::Task<> MirrorController::allowHeldDeletes(std::string storeId) {
  if (running_) co_return;
  std::weak_ptr<bool> life = life_;
  auto path = statePath(storeId);
  bool failed = false;
  try {
    co_await onWorker([path] {
      FileMirrorStateStore file(path);
      MirrorState state = file.load();
      // Nothing held means nothing to approve, and a hold because the primary is empty cannot be
      // approved this way. Both return without an error, and the refresh below still runs.
      if (!state.hold || *state.hold == storage::DeleteHold::primaryEmpty) return;
      // The approval records what was held and why, so it stays tied to this hold and is not a
      // general permission.
      state.approvedDeletes = state.heldDeletes;
      state.approvedHold = state.hold;
      file.save(state);
    });
  } catch (const std::exception& error) {
    if (life.expired()) co_return;
    kMirrorLog.w(std::string("held deletes not allowed: ") + typeid(error).name());
    failed = true;
  }
  if (life.expired()) co_return;
  if (failed) {
    if (deps_.errorToast)
      deps_.errorToast(kHeldDeletesFailed);
    else
      showToast(kHeldDeletesFailed, std::nullopt, ToastKind::error);
    co_return;
  }
  // Shows the approval from the file just written; a failure has returned above with its toast and
  // leaves the overview as it is.
  co_await refresh();
}

const NotifierProvider<MirrorController> mirrorControllerProvider("mirrorControllerProvider");

}  // namespace ombrel::stores
