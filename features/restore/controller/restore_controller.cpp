/*
 * Runs a restore of library files into a folder, or a test run when no folder is given, and keeps
 * the view of its progress. The job lives in the database: start() writes it, load() picks up the
 * latest one and carries on if it is still marked running. Both, like resume(), go through run(),
 * which waits for the run before it, to execute(), which opens the folder, drives the engine on a
 * separate thread and reads the outcome back. An await can outlast the build that began it; the
 * weak pointers taken from current_ reveal that.
 */
#include "features/restore/controller/restore_controller.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <exception>

#include "core/async/worker.h"
#include "core/log/log.h"
#include "core/providers/core_providers.h"
#include "core/session/library_wiring.h"
#include "core/ui/toast_state.h"
#include "core_base/src/base64.h"
#include "core_storage/src/common/store_errors.h"
#include "core_sync/src/db/db_errors.h"
#include "core_sync/src/db/tables/files_g.h"
#include "core_sync/src/db/tables/restore_jobs_g.h"
#include "core_sync/src/oplog/sodium_sync_crypto.h"
#include "features/folder_import/control/import_controller.h"
#include "features/restore/engine/restore_folder.h"
#include "features/restore/engine/restore_plan_reader.h"
#include "features/stores/reads/original_reads.h"

namespace ombrel::restore {

namespace db = sync::db;

namespace {

const ScopedLog kRestoreControllerLog("restore");

// Runs take hours: they get a thread of their own instead of one of the shared blocking pool's.
QThreadPool& restoreRunPool() {
  // The static pointer makes one pool at first use, and later runs share it.
  static QThreadPool* pool = &newPoolJoinedAtEnd(1);
  return *pool;
}

std::string scopeIdOf(int64_t jobId) {
  return "restore:" + std::to_string(jobId);
}

RestoreView viewOf(db::RestoreJobRow job, db::RestoreCounts counts) {
  int64_t done = counts.doneBytes;
  return RestoreView{std::move(job), counts, done};
}

db::RestoreJobRow withState(const db::RestoreJobRow& job, const std::string& state,
                            std::optional<std::string> stopReason) {
  auto fields = job.fields();
  fields.state = state;
  fields.stopReason = std::move(stopReason);
  return db::RestoreJobRow(fields);
}

}  // namespace

// Goes by bytes when there are some, else by items, as for a job of empty files only. Every item
// no longer pending counts as done, failed ones too: 10 items with 4 pending give 0.6. A job
// without items is complete, which also avoids dividing by zero.
double RestoreView::fraction() const {
  if (counts.totalBytes >= 1)
    return std::clamp(static_cast<double>(doneBytes) / static_cast<double>(counts.totalBytes), 0.0, 1.0);
  const int64_t all = counts.pending + counts.restored + counts.there + counts.failed + counts.other;
  if (all == 0) return 1.0;
  return std::clamp(static_cast<double>(all - counts.pending) / static_cast<double>(all), 0.0, 1.0);
}

// Gives a function, so store, keys and database are read anew at each run and not when the
// provider is built. The container is held by bare pointer and must outlive the function. The key
// function holds the index by shared pointer. Clock and step hook are left unset here; execute()
// then falls back to the system clock.
const Provider<std::function<RestoreRunParts()>> restoreRunPartsProvider(
    "restoreRunPartsProvider", [](Ref& ref) -> std::function<RestoreRunParts()> {
      ProviderContainer* container = &ref.container();
      return [container] {
        RestoreRunParts parts;
        parts.store = container->read(stores::originalReadStoreProvider);
        auto crypto = container->read(cryptoBridgeProvider);
        auto index = container->read(databaseProvider);
        parts.fileKeys = [crypto, index](const db::FileRow& row) {
          return crypto->fileKey(*index, row.id());
        };
        return parts;
      };
    });

RestoreViewState RestoreController::build(Ref& ref) {
  container_ = &ref.container();
  disposed_ = false;
  // A new token for each build. After a rebuild disposed_ is false again, so only the expired
  // token tells a coroutine of the former build that its time is over.
  current_ = std::make_shared<bool>(true);
  ref.onDispose([this] { dispose(); });
  std::shared_ptr<db::LibraryDb> index;
  try {
    index = ref.watch(databaseProvider);
  } catch (...) {
    index.reset();  // locked: no job to show
  }
  db_ = index;
  if (db_) {
    SharedFuture<bool> done;
    loaded_ = done;
    auto loading = [](RestoreController* self, SharedFuture<bool> done) -> QCoro::Task<> {
      co_await self->load();
      done.complete(true);
    };
    // From the event loop: a read that ends before its await would otherwise set the state inside this build,
    // which the state returned below then replaces.
    std::weak_ptr<bool> current = current_;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [this, current, done, loading]() mutable {
          // The future is completed even when the build is already gone, since a start() may be
          // waiting on it.
          if (current.expired()) {
            done.complete(true);
            return;
          }
          (void)loading(this, done);
        },
        Qt::QueuedConnection);
  }
  return std::nullopt;
}

// Asks the engine to stop but doesn't wait for its thread; run() does that waiting before the next
// job begins. Dropping the token first marks pending coroutines as outdated.
void RestoreController::dispose() {
  disposed_ = true;
  current_.reset();
  timer_.reset();
  if (engine_) engine_->stop(std::nullopt);
  engine_.reset();
  releaseFolder();
}

// Keeps its errors to itself, so that the caller in build() goes on to complete loaded_ in any
// case. A closed index is not worth a log line, as it only means that the library was closed
// meanwhile.
QCoro::Task<> RestoreController::load() {
  std::weak_ptr<bool> current = current_;
  auto index = db_;
  try {
    auto found =
        co_await onWorker([index]() -> std::optional<std::pair<db::RestoreJobRow, db::RestoreCounts>> {
          auto job = db::latestRestoreJob(*index);
          if (!job) return std::nullopt;
          return std::make_pair(*job, db::restoreCounts(*index, job->id()));
        });
    if (!found || current.expired() || disposed_) co_return;
    setState(viewOf(found->first, found->second));
    // Not awaited, as a run can last for hours. The task starts at once and sets starting_ before
    // its first await, so a start() that waits on loaded_ finds the run under way and returns.
    if (found->first.state() == "running") (void)run(found->first);
  } catch (...) {
    auto error = std::current_exception();
    if (!db::isIndexClosed(error)) kRestoreControllerLog.w("restore state not read", error);
  }
}

QCoro::Task<> RestoreController::start(RestoreStartArgs args) {
  // Waits until the stored job has been looked for, because the checks below need to know of a job
  // that is shown or running.
  co_await loaded_;
  if (engine_ || starting_) co_return;
  if (state()) {
    // The earlier job is swept and deleted first. If its folder can't be reached, the new job is
    // not created and the user is asked instead.
    if (!co_await clearJob(true)) {
      showFolderMissing();
      co_return;
    }
  }
  std::weak_ptr<bool> current = current_;
  db::NewRestoreJob job;
  // The target alone decides the kind of job: without one it is a test over the unique items of
  // the plan.
  job.mode = args.target ? "restore" : "test";
  // Moved, not copied: a whole library's plan is a million items, and this runs on the UI thread.
  job.items = args.target ? std::move(args.plan.items) : sync::RestorePlan::uniqueItems(args.plan);
  job.label = args.label;
  job.targetPath = args.target;
  job.bookmark = args.bookmark;
  job.sidecars = args.sidecars;
  job.nowMs = SystemClock::instance().nowMs();
  auto index = db_;
  // Without an open library the error goes to the caller, as do failures in creating the job;
  // resume() and clear() show a toast instead.
  if (!index) throw db::LocalIndexClosed();
  auto created = co_await onWorker([index, job = std::move(job)] {
    auto row = db::createRestoreJob(*index, job);
    return std::make_pair(row, db::restoreCounts(*index, row.id()));
  });
  if (current.expired() || disposed_) co_return;
  // The view must be set before the run begins, since publish() and markStopped() do nothing
  // without one.
  setState(RestoreView{created.first, created.second, 0});
  (void)run(created.first);
}

// Before the engine exists the wish is only noted, and execute() passes it on once the engine is
// made.
void RestoreController::cancel() {
  if (engine_)
    engine_->stop(RestoreStop::user);
  else if (starting_)
    cancelRequested_ = true;
}

// Puts runs in a chain: each one takes the future of the run before it, leaves its own in its
// place and waits. A run begun after a rebuild thus doesn't overlap with an engine that is still
// winding down.
QCoro::Task<> RestoreController::run(db::RestoreJobRow job) {
  if (engine_ || starting_) co_return;
  starting_ = true;
  cancelRequested_ = false;
  auto previous = previousRun_;
  SharedFuture<bool> mine;
  previousRun_ = mine;
  co_await previous;
  // Whatever happens, the line after this block must be reached: the next run waits on this future
  // and would otherwise never begin.
  try {
    co_await execute(std::move(job));
  } catch (...) {
  }
  mine.complete(true);
}

QCoro::Task<> RestoreController::execute(db::RestoreJobRow job) {
  std::weak_ptr<bool> current = current_;
  auto index = db_;
  std::optional<std::string> path = job.targetPath();
  bool folderMissing = false;
  try {
    // With a bookmark the folder is resolved again, and the path found may differ from the stored
    // one. Without a bookmark the stored path is used as it is, and a test run has no path at all.
    if (job.targetPath() && job.bookmark()) {
      path = co_await openFolder(job);
      if (current.expired() || disposed_) {
        starting_ = false;
        co_return;
      }
      if (!path) {
        releaseFolder();
        folderMissing = true;
        // The reason is written to the database before the reload, so the view shows it and a
        // later load() doesn't take the job for a running one.
        co_await onWorker(
            [index, id = job.id()] { db::setRestoreJobState(*index, id, "stopped", "target"); });
        if (!current.expired()) co_await reload(job.id());
        if (!current.expired()) starting_ = false;
        co_return;
      }
    }
    if (current.expired() || disposed_) {
      starting_ = false;
      co_return;
    }
    auto parts = container_->read(restoreRunPartsProvider)();
    auto counts = co_await onWorker([index, id = job.id()] { return db::restoreCounts(*index, id); });
    if (current.expired() || disposed_) {
      starting_ = false;
      co_return;
    }
    std::optional<std::filesystem::path> target;
    if (path) target = *path;
    auto store = parts.store;
    engine_ = std::make_shared<RestoreEngine>(RestoreEngineParts{
        .db = *index,
        .store = *store,
        .fileKeys = parts.fileKeys,
        .job = job,
        .counts = counts,
        .target = target,
        .clock = parts.clock ? *parts.clock : SystemClock::instance(),
        .onStep = parts.onStep,
    });
    // From the making of the engine to the clearing of starting_ there is no await. A cancel()
    // therefore finds either the flag, which is handed over here before the thread starts, or the
    // engine itself.
    if (cancelRequested_) engine_->stop(RestoreStop::user);
    starting_ = false;
    timer_ = std::make_unique<QTimer>();
    timer_->setInterval(kRestorePublishMs);
    // The run doesn't push its progress; the timer polls the engine's counters on this thread. The
    // call below shows them at once instead of after the first interval.
    QObject::connect(timer_.get(), &QTimer::timeout, [this] { publish(); });
    timer_->start();
    publish();

    // This copy and the one in the thread's closure keep the engine alive when dispose() drops
    // engine_ in mid-run. The closure holds the index by shared pointer for the same reason.
    auto engine = engine_;
    std::exception_ptr runError;
    try {
      auto future = QtConcurrent::run(&restoreRunPool(), [engine, store, index] {
        auto run = [&] { engine->run(); };
        return runCatching<void>(run);
      });
      co_await awaitWorker<void>(std::move(future));
    } catch (...) {
      // Kept rather than handled at once, so that timer, engine and folder are let go first,
      // whether the run failed or not.
      runError = std::current_exception();
    }
    // Nothing to clean up here: dispose() has already dropped timer and engine and released the
    // folder, and these members may by now belong to a newer build.
    if (current.expired() || disposed_) co_return;
    timer_.reset();
    if (engine_ == engine) engine_.reset();
    releaseFolder();
    if (runError && db::isIndexClosed(runError)) co_return;
    if (runError) kRestoreControllerLog.w("restore run ended", runError);
    try {
      // The final view comes from the database, not from the last poll of the counters.
      co_await reload(job.id());
    } catch (...) {
      kRestoreControllerLog.w("restore state not written", std::current_exception());
      // The outcome couldn't be read, so the view is at least taken out of the running state. If
      // the engine gives no reason, the disk is named.
      if (!current.expired()) markStopped(engine->stopReason().value_or(RestoreStop::disk));
      co_return;
    }
    // The run failed but the stored row still says running. Only the view is corrected, or it
    // would show a run that no longer exists.
    if (runError && !current.expired() && state() && state()->job.state() == "running")
      markStopped(engine->stopReason());
  } catch (...) {
    auto error = std::current_exception();
    if (current.expired()) co_return;
    starting_ = false;
    if (db::isIndexClosed(error)) co_return;
    kRestoreControllerLog.w("restore could not start", error);
    // The view may have moved on to another job, which must not be marked as stopped.
    // folderMissing is set when the folder was not found and recording that failed in turn.
    if (state() && state()->job.id() == job.id())
      markStopped(folderMissing ? std::optional(RestoreStop::target) : std::nullopt);
  }
}

// Turns the job's bookmark into a path and holds access to the folder until releaseFolder(). Every
// failure, a failed database write included, ends as an empty result, which callers treat as a
// missing folder.
QCoro::Task<std::optional<std::string>> RestoreController::openFolder(db::RestoreJobRow job) {
  try {
    auto bytes = base64Decode(job.bookmark().value_or(""));
    if (!bytes) throw folder_import::UnresolvableBookmark("base64", 0);
    auto access = container_->read(folder_import::folderAccessProvider);
    const std::string scope = scopeIdOf(job.id());
    auto resolved =
        co_await onWorker([access, bookmark = *bytes, scope] { return access->resolve(bookmark, scope); });
    // Noted before the result is examined, so that the early return below still leaves a hold that
    // releaseFolder() can give back.
    heldFolder_ = scope;
    if (!resolved.startedAccess) co_return std::nullopt;
    // Same path and no renewed bookmark: the row is up to date and needs no write.
    if (!resolved.refreshedBookmark && job.targetPath() && resolved.path == *job.targetPath())
      co_return resolved.path;
    auto index = db_;
    std::optional<std::string> refreshed;
    if (resolved.refreshedBookmark) refreshed = base64Encode(*resolved.refreshedBookmark);
    // A moved folder or a renewed bookmark is stored, so the next run or sweep starts from the
    // current values. An absent new bookmark leaves the old one in place.
    co_await onWorker([index, id = job.id(), path = resolved.path, refreshed] {
      index->call([&](db::DbContext& context) {
        context.execute("UPDATE restore_jobs SET target_path = ? WHERE id = ?",
                        {db::DbValue(path), db::DbValue(id)});
        if (refreshed)
          context.execute("UPDATE restore_jobs SET bookmark = ? WHERE id = ?",
                          {db::DbValue(*refreshed), db::DbValue(id)});
      });
    });
    co_return resolved.path;
  } catch (...) {
    kRestoreControllerLog.w("restore folder bookmark not usable: " +
                            LogError::of(std::current_exception()).typeName);
    co_return std::nullopt;
  }
}

// The scope is forgotten before the release, so a second call does nothing even if the first one
// failed. Errors are swallowed because dispose() and a destructor in sweep() call this.
void RestoreController::releaseFolder() {
  if (!heldFolder_) return;
  auto scope = *heldFolder_;
  heldFolder_.reset();
  try {
    container_->read(folder_import::folderAccessProvider)->release(scope);
  } catch (...) {
  }
}

void RestoreController::publish() {
  if (disposed_ || !state() || !engine_) return;
  auto view = *state();
  const auto& e = *engine_;
  view.counts.restored = e.restored();
  view.counts.there = e.there();
  view.counts.failed = e.failed();
  view.counts.other = e.gone();
  // Pending is what remains: with 10 items, 4 restored, 3 there, 1 failed and none gone, it is 2.
  view.counts.pending = e.total() - e.restored() - e.there() - e.failed() - e.gone();
  view.counts.doneBytes = e.doneBytes();
  view.counts.totalBytes = e.totalBytes();
  view.doneBytes = view.counts.doneBytes;
  setState(std::move(view));
}

// Changes the view only; the job's row in the database stays as it is.
void RestoreController::markStopped(std::optional<RestoreStop> reason) {
  if (disposed_ || !state()) return;
  auto view = *state();
  view.job = withState(view.job, "stopped",
                       reason ? std::optional<std::string>(restoreStopName(*reason)) : std::nullopt);
  setState(std::move(view));
}

// Reads the job by its id, not the latest one. If the row is gone, the view is left alone.
QCoro::Task<> RestoreController::reload(int64_t jobId) {
  std::weak_ptr<bool> current = current_;
  auto index = db_;
  auto found =
      co_await onWorker([index, jobId]() -> std::optional<std::pair<db::RestoreJobRow, db::RestoreCounts>> {
        auto rows = index->call([&](db::DbContext& context) {
          return context.select("SELECT * FROM restore_jobs WHERE id = ?", {db::DbValue(jobId)});
        });
        if (rows.empty()) return std::nullopt;
        return std::make_pair(index->restoreJobs().map(rows.front()), db::restoreCounts(*index, jobId));
      });
  if (!found || current.expired() || disposed_) co_return;
  setState(viewOf(found->first, found->second));
}

QCoro::Task<> RestoreController::resume() {
  if (!state() || engine_ || starting_) co_return;
  std::weak_ptr<bool> current = current_;
  auto job = state()->job;
  auto index = db_;
  try {
    // Failed items are put back before the job is marked running, and the reload then brings the
    // new counts and state into the view from which run() takes its job.
    co_await onWorker([index, id = job.id()] {
      db::retryFailedRestoreItems(*index, id);
      db::setRestoreJobState(*index, id, "running");
    });
    if (current.expired()) co_return;
    co_await reload(job.id());
  } catch (...) {
    auto error = std::current_exception();
    kRestoreControllerLog.w("restore could not resume", error);
    showToast(storage::errorMessage(error, "resume the restore"), std::nullopt, ToastKind::error);
    co_return;
  }
  if (current.expired() || !state()) co_return;
  co_await run(state()->job);
}

QCoro::Task<> RestoreController::clear(bool sweepFirst) {
  try {
    if (!co_await clearJob(sweepFirst)) showFolderMissing();
  } catch (...) {
    auto error = std::current_exception();
    kRestoreControllerLog.w("restore not cleared", error);
    showToast(storage::errorMessage(error, "clear the restore"), std::nullopt, ToastKind::error);
  }
}

void RestoreController::showFolderMissing() {
  std::weak_ptr<bool> current = current_;
  showToast(
      "The folder is not there, so what the restore left in it stays. If it is on a disk, plug it in, "
      "then press Done.",
      ToastAction{"Clear anyway",
                  [this, current] {
                    // The toast can outlive this build, so the token is checked before the
                    // controller is touched. This way skips the sweep and leaves the files where
                    // they are.
                    if (!current.expired()) (void)clear(false);
                  }},
      ToastKind::error);
}

// False means only that the sweep couldn't reach the folder; the job then stays and can be cleared
// later. With nothing to clear or a run in progress the answer is true and nothing is changed.
QCoro::Task<bool> RestoreController::clearJob(bool sweepFirst) {
  if (!state() || engine_ || starting_) co_return true;
  std::weak_ptr<bool> current = current_;
  auto job = state()->job;
  // Sweeping comes before deleting, since it reads from the database which items are open and
  // which paths they reserved.
  if (sweepFirst && !co_await sweep(job)) co_return false;
  auto index = db_;
  co_await onWorker([index, id = job.id()] { db::deleteRestoreJob(*index, id); });
  if (!current.expired() && !disposed_) setState(std::nullopt);
  co_return true;
}

QCoro::Task<bool> RestoreController::sweep(db::RestoreJobRow job) {
  if (!job.targetPath()) co_return true;
  auto index = db_;
  // Gives the folder back on every way out, exceptions included, and not before the awaited file
  // work has ended.
  struct Release {
    RestoreController* self;
    std::weak_ptr<bool> current;
    ~Release() {
      if (!current.expired()) self->releaseFolder();
    }
  } release{this, current_};
  auto items = co_await onWorker([index, id = job.id()] { return db::openRestoreItems(*index, id); });
  std::optional<std::string> folder = job.targetPath();
  if (job.bookmark()) folder = co_await openFolder(job);
  co_return co_await onWorker([folder, items] {
    bool anyReserved = std::any_of(items.begin(), items.end(),
                                   [](const auto& item) { return item.reservedPath().has_value(); });
    std::unique_ptr<RestoreFolder> opened;
    try {
      if (folder) opened = std::make_unique<RestoreFolder>(*folder);
    } catch (const std::system_error&) {
    }
    // Without the folder the sweep counts as done only if no open item had reserved a path in it.
    if (!opened) return !anyReserved;
    int failures = 0;
    int lastErrno = 0;
    for (const auto& item : items) {
      try {
        // A refused path is skipped by itself, so the item's reserved path still gets its turn.
        try {
          auto entry = opened->entryOf(item.relPath(), false);
          removeEntry(entry.dir, partName(item.fileId()));
        } catch (const PathRefused&) {
        }
        if (item.reservedPath()) {
          try {
            auto reserved = opened->entryOf(*item.reservedPath(), false);
            removeIfEmpty(reserved.dir, reserved.name);
          } catch (const PathRefused&) {
          }
        }
      } catch (const std::system_error& e) {
        // A file or folder that no longer exists is no failure. Other errors are counted and the
        // loop goes on; they end in one log line, and the result is still true.
        if (e.code().value() == ENOENT) continue;
        ++failures;
        lastErrno = e.code().value();
      }
    }
    if (failures > 0)
      kRestoreControllerLog.w("restore sweep left " + std::to_string(failures) + ", errno " +
                              std::to_string(lastErrno));
    return true;
  });
}

const NotifierProvider<RestoreController> restoreControllerProvider("restoreControllerProvider");

QCoro::Task<sync::RestorePlan> loadRestorePlanAsync(std::shared_ptr<db::LibraryDb> index,
                                                    sync::RestoreOptions options) {
  return onWorker([index, options] { return loadRestorePlan(*index, options); });
}

// Counts a file as present if it is a regular file of the planned size; its content is not
// compared. Since stat follows symbolic links, a link to such a file counts too.
QCoro::Task<std::pair<int64_t, int64_t>> countAlreadyThere(std::filesystem::path target,
                                                           std::vector<sync::PlannedRestoreItem> items) {
  return onWorker([target, items] {
    int64_t count = 0, bytes = 0;
    for (const auto& item : items) {
      struct stat st {};
      if (::stat((target / item.relativePath).c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
          st.st_size == item.bytes) {
        ++count;
        bytes += item.bytes;
      }
    }
    return std::make_pair(count, bytes);
  });
}

}  // namespace ombrel::restore
