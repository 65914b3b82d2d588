/*
 * Runs library checks and write-backs as coroutines and publishes their progress and outcome
 * through one HealthState, with changed() emitted when it differs. Database and engine work goes
 * to a worker, while state_ is changed on the controller's own thread. busy_ admits one check or
 * write-back at a time. Each unlock gets its own live flag; a coroutine keeps a copy and tests it
 * after waiting, before it touches the controller, because a lock or destruction may have come in
 * between.
 */
#include "features/background/health/health_controller.h"

#include <QCoreApplication>

#include "core/async/worker.h"
#include "core/log/log.h"
#include "core/providers/core_providers.h"
#include "core/session/library_wiring.h"
#include "core_storage/src/common/store_errors.h"
#include "core_sync/src/db/queries.h"
#include "features/background/health/health_texts.h"

namespace ombrel::background {
namespace {

ScopedLog healthLog() {
  return ScopedLog("health");
}

// E must be polymorphic for the cast. Store errors give their own class name; for the rest typeid
// yields the dynamic type, in whatever spelling the compiler uses.
template <class E>
std::string healthErrorType(const E& error) {
  if (auto* store = dynamic_cast<const storage::StoreException*>(&error)) return store->className();
  return typeid(error).name();
}

}  // namespace

std::string healthUnreachableProblem(const std::string& place) {
  return "Could not reach the " + place + ", so nothing was checked.";
}

std::string writeBackStepLabel(sync::WriteBackStep step, const std::string& place) {
  switch (step) {
    case sync::WriteBackStep::pushing:
      return "Sending waiting changes";
    case sync::WriteBackStep::readingBucket:
      return "Reading what the " + place + " holds";
    case sync::WriteBackStep::restoringOwnBatches:
      return "Putting back changes made here";
    case sync::WriteBackStep::writingSnapshot:
      return "Writing the snapshot";
    case sync::WriteBackStep::writingDeviceRecord:
      return "Writing this device's record";
  }
  // The switch has no default, so the compiler can warn when a new step lacks a label; a value
  // outside the enum gives an empty text.
  return {};
}

// clock_ is initialised from options_, so options_ has to stay declared before it in the class.
// live_ starts out false and is replaced by a true flag on the first unlock.
HealthController::HealthController(ProviderContainer& container, Options options)
    : container_(container),
      options_(std::move(options)),
      clock_(options_.clock ? *options_.clock : SystemClock::instance()),
      live_(std::make_shared<bool>(false)) {
  timer_.setInterval(options_.tick);
  connect(&timer_, &QTimer::timeout, this, &HealthController::tick);
  if (options_.lifecycle)
    connect(options_.lifecycle, &AppLifecycle::changed, this, [this](AppLifecycleState state) {
      if (state == AppLifecycleState::resumed) reload();
    });
  keys_ = container_.listen(
      libraryKeysProvider, [this](const auto& keys) { keysChanged(keys != nullptr); }, true,
      [this](std::exception_ptr) { keysChanged(false); });
  // A home moved to another kind of store renames what the texts talk about.
  home_ = container_.listen(homeStoreProvider, [this](const auto&) {
    if (!state_.unlocked) return;
    HealthState next = state_;
    next.place = homeWord();
    setState(std::move(next));
  });
}

// Clearing the flag makes suspended coroutines return before they use members that no longer
// exist, and queued steps are dropped as well.
HealthController::~HealthController() {
  *live_ = false;
  cancel_.cancel();
  keys_.close();
  home_.close();
}

// A home that cannot be read must not stop an unlock or a check, so the word for no known home is
// used instead of letting the error out.
std::string HealthController::homeWord() {
  try {
    return homeStoreWord(container_.read(homeStoreProvider));
  } catch (const std::exception& error) {
    healthLog().d("no home store for the texts: " + healthErrorType(error));
    return homeStoreWord(std::nullopt);
  }
}

// Equal states are dropped here, so callers can pass a rebuilt state without causing needless
// changed() signals.
void HealthController::setState(HealthState next) {
  if (next == state_) return;
  state_ = std::move(next);
  Q_EMIT changed();
}

// A repeated unlock is ignored so that key updates do not interrupt a running check. A lock always
// goes through the full reset and leaves a default HealthState behind.
void HealthController::keysChanged(bool unlocked) {
  if (unlocked && state_.unlocked) return;
  // A new unlock (or a lock) starts afresh: what ran before stops and never reports.
  *live_ = false;
  cancel_.cancel();
  // This has to be a new object. Setting the old flag back to true would revive coroutines of the
  // previous unlock that still hold it, and they would write their outcome into the new state.
  live_ = std::make_shared<bool>(unlocked);
  cancel_ = CancelToken();
  busy_ = false;
  idleTicks_ = 0;
  lastStoredText_.reset();
  if (!unlocked) {
    timer_.stop();
    setState(HealthState{});
    return;
  }
  HealthState next;
  next.unlocked = true;
  next.place = homeWord();
  setState(next);
  timer_.start();
  load(live_);
}

// Reads the last result and the last write-back time after an unlock. loaded becomes true even
// when the read fails, because reload() and tick() do nothing until it is set.
QCoro::Task<> HealthController::load(std::shared_ptr<bool> live) {
  std::optional<std::string> text;
  // -1 stands for no stored time and becomes an empty optional below; 0 would count as a real
  // time.
  int64_t writtenMs = -1;
  bool failed = false;
  try {
    auto db = container_.read(databaseProvider);
    auto reading = onWorker([db] {
      return std::pair(sync::db::getKv(*db, kHealthResultKey),
                       sync::db::readKvInt(*db, kHealthWriteBackKey, -1));
    });
    auto [stored, written] = co_await std::move(reading);
    text = std::move(stored);
    writtenMs = written;
  } catch (const std::exception& error) {
    healthLog().d("no stored bucket check: " + healthErrorType(error));
    failed = true;
  }
  if (!*live) co_return;
  HealthState next = state_;
  next.loaded = true;
  // After a failed read lastStoredText_ stays unset, so the next reload() or tick() that finds a
  // stored text sees a difference and takes it over.
  if (!failed) {
    lastStoredText_ = text;
    next.last = healthResultFromJson(text);
    next.writtenBackMs = writtenMs >= 0 ? std::optional(writtenMs) : std::nullopt;
  }
  setState(std::move(next));
}

// Picks up a result that was stored by something other than this controller. While a check or
// write-back is running it does nothing, as that run sets its own result at the end.
void HealthController::reload() {
  if (busy_ || !state_.loaded) return;
  auto live = live_;
  // The lambda captures nothing and takes its values as parameters. Parameters are copied into the
  // coroutine frame, whereas captures would vanish with the temporary lambda at the first
  // suspension.
  [](HealthController* self, std::shared_ptr<bool> live) -> QCoro::Task<> {
    try {
      auto db = self->container_.read(databaseProvider);
      auto reading = onWorker([db] { return sync::db::getKv(*db, kHealthResultKey); });
      auto text = co_await std::move(reading);
      // busy_ is tested again because a check may have started during the read, and its state must
      // not be mixed with an older result.
      if (!*live || self->busy_ || text == self->lastStoredText_) co_return;
      self->lastStoredText_ = text;
      HealthState next = self->state_;
      next.last = healthResultFromJson(text);
      self->setState(std::move(next));
    } catch (const std::exception& error) {
      healthLog().d("stored bucket check not read: " + healthErrorType(error));
    }
  }(this, std::move(live));
}

// Decides whether a check starts by itself. With the default 60 s interval, the first idle tick
// raises the count to 1 and returns, the second raises it to 2 and goes on; a tick that is not
// idle sets it back to 0. Later idle ticks keep passing this gate, so the due date and the recent
// attempt are what hold back repeated checks.
void HealthController::tick() {
  if (busy_ || !state_.unlocked || !state_.loaded) return;
  const auto lifecycle = options_.lifecycle ? options_.lifecycle->state() : std::nullopt;
  const bool inFront = !lifecycle || *lifecycle == AppLifecycleState::resumed;
  if (options_.idle && !options_.idle()) {
    idleTicks_ = 0;
    return;
  }
  idleTicks_ += 1;
  if (idleTicks_ < 2) return;  // a minute of quiet first
  auto live = live_;
  [](HealthController* self, bool inFront, std::shared_ptr<bool> live) -> QCoro::Task<> {
    try {
      auto db = self->container_.read(databaseProvider);
      const int64_t now = self->clock_.nowMs();
      auto reading = onWorker([db, now] {
        return std::pair(sync::db::getKv(*db, kHealthResultKey), isHealthAttemptRecent(*db, now));
      });
      auto [text, recent] = co_await std::move(reading);
      if (!*live || self->busy_) co_return;
      // Taking over a newer stored result first means the due date below is worked out from the
      // latest check, even if another engine made it.
      if (text != self->lastStoredText_) {
        self->lastStoredText_ = text;
        HealthState next = self->state_;
        next.last = healthResultFromJson(text);
        self->setState(std::move(next));
      }
      std::optional<int64_t> checked;
      if (self->state_.last) checked = self->state_.last->checkedMs;
      if (!healthTickChecks(inFront, checked, now, recent)) co_return;
      self->check(false, !inFront);
    } catch (const std::exception& error) {
      healthLog().d("bucket check not started: " + healthErrorType(error));
    }
  }(this, inFront, std::move(live));
}

// The call is queued on the application object rather than on self, which may be destroyed while
// the worker runs. self is only followed inside the queued function. Steps that arrive after the
// run has cleared its activity are dropped, so a late one cannot bring the progress display back.
void HealthController::postStep(QPointer<HealthController> self, HealthActivityKind kind, HealthStep step,
                                std::shared_ptr<bool> live) {
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [self, kind, step = std::move(step), live] {
        if (!self || !*live || !self->state_.activity) return;
        HealthState next = self->state_;
        next.activity = HealthActivity{kind, step};
        self->setState(std::move(next));
      },
      Qt::QueuedConnection);
}

void HealthController::check(bool userAsked, bool background) {
  if (busy_ || !state_.unlocked) return;
  // Set before setState(), since changed() can run connected slots directly and one of them may
  // call check() or writeBack() again.
  busy_ = true;
  HealthState next = state_;
  next.activity = HealthActivity{HealthActivityKind::checking, {"Starting", 0, 0}};
  setState(std::move(next));
  runCheck(userAsked, background, live_);
}

// Runs one check and turns its end into state. A failure becomes a visible problem only if the
// person asked; an automatic check leaves just a log entry. The specific handlers stand before
// std::exception because the first match wins, and a cancelled check sets no problem at all.
QCoro::Task<> HealthController::runCheck(bool userAsked, bool background, std::shared_ptr<bool> live) {
  auto run = std::make_shared<HealthRun>();
  run->background = background;
  run->cancel = cancel_;
  run->clock = &clock_;
  run->budget = options_.budget;
  QPointer<HealthController> self(this);
  // Kept here: the controller may be gone by the time the check ends.
  const auto finish = options_.finish;
  // The word is copied so that the texts stay the same for the whole run and can be built after
  // the controller has gone.
  const std::string place = state_.place;
  run->onStep = [self, live](const HealthStep& step) {
    postStep(self, HealthActivityKind::checking, step, live);
  };
  std::optional<HealthResult> result;
  std::optional<std::string> problem;
  try {
    auto running = runHealthCheck(&container_, run);
    result = co_await std::move(running);
  } catch (const HealthUnreachable& error) {
    healthLog().i("bucket check could not reach the bucket: " + error.causeType());
    if (userAsked) problem = healthUnreachableProblem(place);
  } catch (const Cancelled&) {
    healthLog().i("bucket check stopped");
  } catch (const std::exception& error) {
    healthLog().w("bucket check failed", std::current_exception());
    if (userAsked) problem = "Could not check the " + place + ".";
  }
  // This stands before the live test on purpose of the order: a result that arrives after the
  // controller has gone can still be shown by the host. An exception from the host is caught, as
  // it would otherwise skip the lines that clear busy_.
  if (result && background && !result->isFine() && finish) {
    try {
      finish(healthFinalNote(*result, place));
    } catch (const std::exception& error) {
      healthLog().w("bucket check: no notification: " + healthErrorType(error));
    }
  }
  // When the flag is down, busy_ is left alone: the lock has already reset it, and it may now
  // belong to a run of the next unlock.
  if (!*live) co_return;
  HealthState next = state_;
  next.activity.reset();
  if (result) {
    lastStoredText_ = encodeHealthResult(*result);
    next.last = result;
    next.problem.reset();
  } else {
    // Without a result the earlier findings stay in last. An automatic check that failed assigns
    // an empty problem, which also clears an older message.
    next.problem = problem;
  }
  busy_ = false;
  setState(std::move(next));
}

void HealthController::writeBack() {
  if (busy_ || !state_.unlocked) return;
  busy_ = true;
  HealthState next = state_;
  next.activity = HealthActivity{HealthActivityKind::writingBack, {"Catching up first", 0, 0}};
  setState(std::move(next));
  runWriteBack(live_);
}

// Syncs first if the host supplied a way, gets the engine and device name, writes back, then
// checks the history again. Up to the write, a lock ends it quietly at the next live test. Once
// the write has started it carries on to the stored result even without the controller, so the
// later steps use local copies and touch state_ only while live is true.
QCoro::Task<> HealthController::runWriteBack(std::shared_ptr<bool> live) {
  std::optional<std::string> problem;
  std::optional<HealthResult> result;
  std::optional<int64_t> writtenMs;
  std::optional<std::string> note;
  QPointer<HealthController> self(this);
  // What the write back goes on with once it has started, whatever becomes of the controller.
  Clock* clock = &clock_;
  const std::optional<HealthResult> last = state_.last;
  const std::string place = state_.place;
  try {
    if (options_.syncNow) {
      auto syncing = options_.syncNow();
      co_await std::move(syncing);
    }
    if (!*live) co_return;
    auto making = container_.future(syncEngineProvider);
    std::shared_ptr<sync::SyncEngine> engine = co_await std::move(making);
    if (!*live) co_return;
    auto naming = container_.future(deviceNameProvider);
    std::string name = co_await std::move(naming);
    if (!*live) co_return;
    auto db = container_.read(databaseProvider);
    if (!engine || !db) throw LibraryLocked();
    auto writing = onWorker([engine, name, self, live, place] {
      return engine->writeBack(name, [self, live, place](const sync::WriteBackProgress& progress) {
        postStep(self, HealthActivityKind::writingBack,
                 {writeBackStepLabel(progress.step, place), progress.done, progress.total}, live);
      });
    });
    const sync::WriteBackReport report = co_await std::move(writing);
    healthLog().i(
        "wrote the library back: " + std::to_string(report.pushed) + " batches pushed, " +
        std::to_string(report.restored) + " own batches put back, " + std::to_string(report.lost) +
        " own batches gone for good, " +
        (report.snapshotKey
             ? "a snapshot of " + std::to_string(report.chunks) + (report.chunks == 1 ? " chunk" : " chunks")
             : "no snapshot (" + (report.skipped ? sync::writeBackSkipName(*report.skipped) : "none") + ")"));
    // This skip is not a failure: the run goes on to the second check, and the note is shown along
    // with its result.
    if (report.skipped == sync::WriteBackSkip::behindSnapshot)
      note =
          "The " + place +
          " holds a snapshot with more in it than this device has, so only the changes made here went back. "
          "Write back from the device that has the most.";
    const int64_t written = clock->nowMs();
    writtenMs = written;
    if (*live) {
      HealthState next = state_;
      next.activity = HealthActivity{HealthActivityKind::checking, {"Checking the history again", 0, 0}};
      setState(std::move(next));
    }
    // The worker holds the engine and database through its own copies, so it does not depend on
    // the controller. The write-back time is stored before the history is read and so survives an
    // error in that read.
    auto rechecking = onWorker([engine, db, written, last] {
      db->putKv(kHealthWriteBackKey, std::to_string(written));
      const auto history = engine->checkHistory();
      HealthResult fresh;
      if (last) {
        fresh = sync::refreshHistoryFindings(*last, history);
      } else {
        // With no earlier result there are no other findings to keep, so the new one covers the
        // history alone and takes the write-back time as its check time.
        fresh.checkedMs = written;
        fresh.findings = history.findings();
        fresh.sampled.chunks = history.chunksRead;
        fresh.sampled.batches = history.batchesRead();
        fresh.sampled.bytes = history.bytesRead;
        fresh.writeBackHelps = history.writeBackHelps();
      }
      db->putKv(kHealthResultKey, encodeHealthResult(fresh));
      logHealthResult(fresh);
      return fresh;
    });
    result = co_await std::move(rechecking);
  } catch (const sync::WriteBackRefused& refused) {
    healthLog().i("write-back refused: " + sync::writeBackRefusalName(refused.refusal()));
    // A refusal is an expected end with its own explanation, so it is logged as information while
    // other failures are warnings.
    switch (refused.refusal()) {
      case sync::WriteBackRefusal::nothingHere:
        problem = "This device has not loaded the library yet, so it has nothing to write back.";
        break;
      case sync::WriteBackRefusal::pushFailed:
        problem = "Could not reach the " + place + ". Nothing was written.";
        break;
      case sync::WriteBackRefusal::libraryChanged:
        problem =
            "The library changed on this device while it was being written. Nothing was replaced. Try again "
            "in a "
            "moment.";
        break;
    }
  } catch (const storage::StoreException& error) {
    healthLog().w(std::string("write-back stopped: ") + error.className());
    problem =
        "Could not reach the " + place + ". What went up stays there, and writing back again finishes it.";
  } catch (const std::exception& error) {
    healthLog().w("write-back failed", std::current_exception());
    problem = "Could not write the library back.";
  }
  if (!*live) co_return;
  HealthState next = state_;
  next.activity.reset();
  if (result) {
    // This matches the text the worker has just stored, so the next reload() sees no change and
    // does not parse it again.
    lastStoredText_ = encodeHealthResult(*result);
    next.last = result;
    next.problem.reset();
    next.writtenBackMs = writtenMs;
    // A success assigns the note even when it is empty, which removes one left by an earlier
    // write-back. On failure the note, the last result and the write-back time stay as they were.
    next.note = note;
  } else {
    next.problem = problem;
  }
  busy_ = false;
  setState(std::move(next));
}

}  // namespace ombrel::background
