/*
 * Scans watched and one-time folders on the worker pool and turns the results into folder records,
 * toasts and started uploads. The controller's own state is used on the UI thread: an entry point
 * gathers the library's parts, marks the folder in state_, runs a job on the pool and clears the
 * mark when it resumes. A copied alive flag tells a resumed coroutine whether the controller is
 * still attached, and a set under a mutex carries stop requests to the pool. Unlocking restarts
 * interrupted work, and changes of the upload queue end one-time imports whose files are through.
 */
#include "features/upload/providers/upload_providers.h"

#include "features/folder_import/control/import_controller.h"

#include <qcoro/qcorotimer.h>
#include <QCoreApplication>
#include <QLocale>
#include <QTimer>

#include <chrono>
#include <thread>

#include "core/async/ui_hop.h"
#include "core/async/worker.h"
#include "core/providers/core_providers.h"
#include "core/session/library_wiring.h"
#include "core/session/session_notifier.h"
#include "core/throttled_query/throttle_clock.h"
#include "core/ui/toast_state.h"
#include "core_base/src/base64.h"
#include "core_base/src/log.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/query_rows.h"
#include "core_sync/src/db/tables/upload_operations_g.h"
#include "core_sync/src/db/upload_operation_queries.h"
#include "core_sync/src/db/upload_queue_queries.h"
#include "features/files/importer/plain_file_importer.h"
#include "features/folder_import/drops/drop_import.h"
#include "features/folder_import/scan/date_estimation.h"
#include "features/folder_import/scan/folder_file_source.h"
#include "features/upload/pipeline/enqueue.h"
#include "features/upload/pipeline/pipeline_log.h"

namespace ombrel::folder_import {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Resumes from the UI thread's queue, behind every event already posted to it.
struct BehindPostedEvents {
  // Suspends even when nothing is queued, so that the resumption goes through the event loop and
  // cannot overtake earlier posts.
  bool await_ready() const { return false; }
  void await_suspend(std::coroutine_handle<> awaiting) const {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [awaiting] { awaiting.resume(); }, Qt::QueuedConnection);
  }
  void await_resume() const {}
};

// Uses the default locale's digit grouping, so 12345 reads "12,345" in an English one.
std::string grouped(int64_t count) {
  return QLocale().toString(static_cast<qlonglong>(count)).toStdString();
}

// Only exactly 1 takes the singular; 0 reads as "0 folders could not be read".
std::string plural(int64_t count, const std::string& one, const std::string& many) {
  return grouped(count) + " " + (count == 1 ? one : many);
}

// Works on the text alone and does not resolve symbolic links: "/data/a/../Photos/" becomes
// "/data/Photos", and "/" stays as it is. Folders are matched by comparing these strings, so a
// picked path has to pass through here first.
std::string normalisedFolderPath(const std::string& picked) {
  std::string path = fs::absolute(fs::path(picked)).lexically_normal().string();
  while (path.size() > 1 && path.back() == '/')
    path.pop_back();
  return path;
}

// "/data/Photos" gives "Photos". For "/" nothing follows the slash, and the whole path is returned
// so that the name is not empty.
std::string folderBaseName(const std::string& path) {
  auto slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return name.empty() ? path : name;
}

}  // namespace

// Joins the parts that apply after the folder's name, such as "Camera: 3 queued, 1 folder could
// not be read". The text is never bare after the colon: without queued or restored files a
// "nothing" part goes in.
std::string scanSummary(const WatchedFolder& folder, const ScanResult& result, bool reimport) {
  std::vector<std::string> parts;
  if (result.queued > 0) parts.push_back(grouped(result.queued) + " queued");
  if (result.restored > 0) parts.push_back(grouped(result.restored) + " restored from the trash");
  if (result.queued == 0 && result.restored == 0)
    parts.push_back(reimport ? "nothing to re-import, " + grouped(result.alreadyInLibrary) +
                                   " already in the library"
                             : "nothing new");
  if (result.stayedOut > 0)
    parts.push_back(grouped(result.stayedOut) + " you removed from " +
                    (folder.content == FolderContent::files ? "Files" : "the library") +
                    " stayed out (Re-import brings them back)");
  if (result.repaired > 0)
    parts.push_back(
        plural(result.repaired, "video date read from the file", "video dates read from the files"));
  if (result.estimated > 0)
    parts.push_back(
        plural(result.estimated, "date estimated from photos nearby", "dates estimated from photos nearby"));
  if (result.unreadable > 0)
    parts.push_back(plural(result.unreadable, "folder could not be read", "folders could not be read"));
  std::string text = folder.displayName + ": ";
  for (size_t i = 0; i < parts.size(); ++i)
    text += (i ? ", " : "") + parts[i];
  return text;
}

// What a scan writes with, owned together so that a job on the pool can outlive the controller.
// After prepare() the keys, the writer and the device id are set, while metadata may be null.
struct ImportController::Prepared {
  std::shared_ptr<sync::db::LibraryDb> db;
  KeysPtr keys;
  std::shared_ptr<sync::OpWriter> writer;
  std::shared_ptr<MetadataWriter> metadata;
  std::string deviceId;
};

namespace {

// One scan on the blocking pool, with what it writes with kept alive until it ends.
struct ScanJob {
  WatchedFolder folder;
  // Owns what the raw pointers below point at. Copying the job copies this owner too, so the
  // pointers stay good for as long as any copy lives.
  std::shared_ptr<void> parts;
  sync::db::LibraryDb* db = nullptr;
  sync::OpWriter* writer = nullptr;
  const crypto::LibraryKeys* keys = nullptr;
  MetadataWriter* metadata = nullptr;
  std::string deviceId;
  std::shared_ptr<ScanIndexStore> index;
  std::shared_ptr<FolderAccess> access;
  // Called on the pool's thread while the UI thread may be changing the stop set, so it has to
  // take the lock itself.
  std::function<bool()> shouldStop;
  ScanOptions options;

  // Runs on the pool. The database, writer and keys are dereferenced without a check and must be
  // set; metadata is handed on as a pointer and may be null.
  ScanResult operator()() const {
    ScanContext context{*db, *writer, *keys, deviceId, SystemClock::instance(), metadata};
    FolderScanner scanner(*index, access.get());
    return scanner.scan(folder, context, shouldStop, options);
  }
};

}  // namespace

ImportController::ImportController(ProviderContainer& container, std::shared_ptr<WatchedFolders> folders,
                                   std::shared_ptr<FolderAccess> access,
                                   std::shared_ptr<ScanIndexStore> index)
    : container_(container),
      folders_(std::move(folders)),
      access_(std::move(access)),
      index_(std::move(index)) {
  std::weak_ptr<bool> alive = alive_;
  session_ = container_.listen(
      sessionProvider,
      [this, alive](const AsyncValue<SessionState>& value) {
        // A session value that is still loading or failed leaves wasUnlocked_ as it was, so it
        // counts neither as a lock nor as an unlock.
        if (!value.value() || !alive.lock()) return;
        const bool unlocked = kindOf(*value.value()) == SessionStateKind::Unlocked;
        // True on the step from locked to unlocked only; a further unlocked state does not start
        // the work again.
        const bool entered = unlocked && !wasUnlocked_;
        if (wasUnlocked_ && !unlocked) {
          ++locks_;
          followQueue(false);
        }
        wasUnlocked_ = unlocked;
        // The start is put off until this listener has returned. A lock may come before the timer
        // fires, which is why wasUnlocked_ is read again. Having `this` as the timer's context
        // drops the call if the controller is destroyed first.
        if (entered)
          QTimer::singleShot(0, this, [this] {
            if (!wasUnlocked_) return;
            followQueue(true);
            resumeAfterUnlock();
          });
      },
      true);
}

// Compares a count, so a lock that was already undone is still noticed: a scan that began at 4 and
// finds 5 met a lock, although the library is open again. The second half catches a session that
// reads as locked before the count has moved.
bool ImportController::lockedSince(uint64_t locks) const {
  return locks_ != locks || !unlocked();
}

void ImportController::runAgainAfterUnlock(const std::string& id, const ScanRequest& request) {
  logMessage(LogLevel::info, kImportLogScope, "scan stopped by a lock");
  // One request is kept per folder, and a later one replaces an earlier one.
  pendingRescans_[id] = request;
  // The unlock may have come before the stopped scan reported back: then nothing else would run it.
  if (wasUnlocked_)
    QTimer::singleShot(0, this, [this] {
      if (wasUnlocked_) resumeAfterUnlock();
    });
}

QCoro::Task<> ImportController::resumeAfterUnlock() {
  auto alive = alive_;
  // The map is taken over before the loop because a scan stopped by another lock puts its request
  // back into pendingRescans_ while the loop is suspended. Such a request then waits for the next
  // unlock. The clear() is needed since a moved-from map has no promised content.
  auto pending = std::move(pendingRescans_);
  pendingRescans_.clear();
  for (auto& [id, request] : pending) {
    if (!*alive) co_return;
    std::string each = id;
    ScanRequest again = request;
    again.announce = false;
    auto scanning = scanFolder(each, again);
    co_await std::move(scanning);
  }
  if (!*alive || !wasUnlocked_) co_return;
  // Runs after the pending rescans, so a one-time import that was among them and finished is not
  // started a second time.
  auto resuming = resumeOneTimeImports();
  co_await std::move(resuming);
}

ImportController::~ImportController() {
  detach();
}

// Cuts the controller off from its container, before destruction or as part of it. The early
// return makes a second call harmless, as the provider's disposal and the destructor both come
// here. The flags are shared objects: coroutines look at alive_, and a folder walk on the pool
// looks at closing_.
void ImportController::detach() {
  if (!*alive_) return;
  *alive_ = false;
  *closing_ = true;
  session_.close();
  queueSweep_.cancel();
  std::lock_guard lock(*stopMutex_);
  // Scans still on the pool stop at their next batch.
  for (const auto& folder : folders_->list())
    stopRequested_->insert(folder.id);
}

// Shows at most one count per 200 ms: of counts at 0, 150 and 210 ms the first and the third
// appear. A skipped count is dropped, not shown later. An empty readingShownAt_ lets the first one
// through.
void ImportController::showReadingCount(int64_t count) {
  const auto now = std::chrono::steady_clock::now();
  if (readingShownAt_ && now - *readingShownAt_ < 200ms) return;
  readingShownAt_ = now;
  setState([&](ImportState& state) { state.readingFound = count; });
}

// The edit is complete before the signal goes out, so listeners see the new state. The signal is
// sent even if the edit changed nothing.
void ImportController::setState(const std::function<void(ImportState&)>& edit) {
  edit(state_);
  Q_EMIT stateChanged();
}

// A container that can no longer be read counts as locked, so callers need no handling of their
// own for it.
bool ImportController::unlocked() const {
  try {
    auto value = container_.read(sessionProvider);
    return value.value() && kindOf(*value.value()) == SessionStateKind::Unlocked;
  } catch (...) {
    return false;
  }
}

// The lock is needed although this runs on the UI thread, because jobs on the pool read the same
// set.
bool ImportController::stopRequested(const std::string& id) const {
  std::lock_guard lock(*stopMutex_);
  return stopRequested_->count(id) > 0;
}

// Gathers the parts of a scan, or throws. A ScanFailure carries a sentence for the person; other
// exceptions come from the providers as they are and may mean that a lock took them away midway.
QCoro::Task<std::shared_ptr<ImportController::Prepared>> ImportController::prepare() {
  auto alive = alive_;
  auto parts = std::make_shared<Prepared>();
  try {
    // A failed read leaves the keys null, and the check below turns that into the sentence about
    // unlocking.
    parts->keys = container_.read(libraryKeysProvider);
  } catch (...) {
  }
  if (!parts->keys) throw ScanFailure("Unlock the library before scanning.");
  parts->db = container_.read(databaseProvider);
  // Both futures are taken before the first wait. After it the container may be gone, so it is not
  // read again until alive has been checked.
  auto writer = container_.future(opWriterProvider);
  auto deviceId = container_.future(deviceIdProvider);
  parts->writer = co_await writer;
  parts->deviceId = co_await deviceId;
  // The controller may have gone with its container while the writer was made: nothing of it is reached,
  // and every caller already ends on this failure.
  if (!*alive) throw ScanFailure("The library closed before the scan began.");
  if (!parts->writer || parts->deviceId.empty()) throw ScanFailure("Sync is not wired up in this build.");
  try {
    parts->metadata = container_.read(scanMetadataWriterProvider);
  } catch (const std::exception& error) {
    // The scan goes on without its date passes.
    logMessage(LogLevel::info, kImportLogScope, "no metadata writer for the date passes", error.what());
  }
  co_return parts;
}

// Writes a scan's outcome into the folder's stored record. A failure to store is logged and goes
// no further, because the scan itself has already done its work.
void ImportController::recordScan(const WatchedFolder& folder, const ScanResult& result, bool wholeFolder,
                                  bool reimport) {
  const int64_t now = SystemClock::instance().nowMs();
  try {
    folders_->update(folder.id, [&](WatchedFolder each) {
      each.lastScanError.reset();
      each.lastScanQueued = result.queued;
      // A scan of three changed files in a folder of 500 must not replace the found count with 3,
      // so the totals and the time are kept for whole scans. A re-import leaves the earlier count
      // of removed files standing.
      if (wholeFolder) {
        each.lastScanFound = result.found;
        each.lastScanMs = now;
        if (!reimport) each.lastScanRemoved = result.stayedOut;
      }
      // A one-time import keeps the path it was dropped under, since importFolderOnce finds it
      // again by that path. A standing folder follows to the place where the scan found it.
      if (each.oneTime)
        each.scanFinished = true;
      else if (!result.path.empty())
        each.path = result.path;
      if (result.refreshedBookmark) each.bookmark = *result.refreshedBookmark;
      return each;
    });
  } catch (const std::exception& error) {
    logMessage(LogLevel::warning, kImportLogScope, "recording a scan failed", error.what());
  }
}

void ImportController::recordFailure(const WatchedFolder& folder, const std::string& message) {
  const int64_t now = SystemClock::instance().nowMs();
  try {
    folders_->update(folder.id, [&](WatchedFolder each) {
      each.lastScanMs = now;
      each.lastScanError = message;
      // A failed one-time scan counts as finished too. Otherwise the next unlock would start it
      // again, and finishOneTimeImports would pass it over.
      if (each.oneTime) each.scanFinished = true;
      return each;
    });
  } catch (const std::exception& error) {
    logMessage(LogLevel::warning, kImportLogScope, "recording a scan failed", error.what());
  }
}

// Runs a scan that someone asked for and reports it with toasts. An empty result covers an unknown
// or busy folder, a requested stop, a failure and a lock alike. A scan that met a lock is put
// aside with its request and runs after the next unlock.
QCoro::Task<std::optional<ScanResult>> ImportController::scanFolder(std::string id, ScanRequest request) {
  auto alive = alive_;
  // A scan someone asked for waits for the watch's scan of the same folder.
  while (state_.quiet.count(id)) {
    co_await QCoro::sleepFor(20ms);
    if (!*alive) co_return std::nullopt;
  }
  auto folder = folders_->byId(id);
  if (state_.isBusyWith(id) || !folder || stopRequested(id)) co_return std::nullopt;
  // Whether the scan met a lock is told by the locks since it began, not by the state when it reports:
  // on a busy machine it may report only after the next unlock.
  const uint64_t locks = locks_;
  std::shared_ptr<Prepared> parts;
  try {
    auto preparing = prepare();
    parts = co_await std::move(preparing);
  } catch (const ScanFailure& failure) {
    // These failures already hold a sentence for the person. The folder's record is left alone,
    // because no scan has begun.
    if (*alive) showToast(failure.what(), std::nullopt, ToastKind::error);
    co_return std::nullopt;
  } catch (...) {
    if (*alive && lockedSince(locks)) runAgainAfterUnlock(id, request);
    co_return std::nullopt;
  }
  // The wait in prepare() let other work run, so the checks are made again. Nothing suspends
  // between this line and the insertion below, so two callers cannot both mark the folder.
  if (!*alive || state_.isBusyWith(id) || stopRequested(id)) co_return std::nullopt;
  const bool oneTime = folder->oneTime;
  setState([&](ImportState& state) {
    state.scanning.insert(id);
    if (oneTime) state.activity[id] = "Adding " + folder->displayName;
  });

  ScanJob job;
  job.folder = *folder;
  job.parts = parts;
  job.db = parts->db.get();
  job.writer = parts->writer.get();
  job.keys = parts->keys.get();
  job.metadata = parts->metadata.get();
  job.deviceId = parts->deviceId;
  job.index = index_;
  job.access = access_;
  // Captures the shared mutex and set instead of `this`, because the pool may still ask after the
  // controller has gone.
  job.shouldStop = [mutex = stopMutex_, stops = stopRequested_, id] {
    std::lock_guard lock(*mutex);
    return stops->count(id) > 0;
  };
  job.options.operationId = request.operationId;
  job.options.reimport = request.reimport;
  job.options.scope = request.scope;
  job.options.onBatch = request.onBatch;
  if (oneTime) {
    // A one-time import's uploads start with its first batch, and its line counts the files found.
    auto toUi = uiHopWhile(alive);
    auto drained = std::make_shared<std::atomic<bool>>(false);
    // Runs on the scan's thread. The exchange lets the first batch alone start the uploads: it
    // finds false and leaves true for the later ones. The drain is handed to the UI thread, where
    // the container is read.
    job.options.onBatch = [toUi, drained, onBatch = request.onBatch, this] {
      if (onBatch) onBatch();
      if (!drained->exchange(true)) toUi([this] { drainUploads(); });
    };
    job.options.onProgress = [toUi, id, this](int64_t found) {
      toUi([this, id, found] { showOneTimeProgress(id, found); });
    };
  }
  std::optional<ScanResult> result;
  std::exception_ptr error;
  try {
    auto running = onWorker(job);
    result = co_await std::move(running);
  } catch (...) {
    // The error is kept rather than handled here, so that the marks below are cleared once for
    // success and failure, before anything is shown or scheduled.
    error = std::current_exception();
  }
  if (!*alive) co_return std::nullopt;
  setState([&](ImportState& state) {
    state.scanning.erase(id);
    if (oneTime) state.activity.erase(id);
  });
  if (oneTime) {
    // Without this a later run of the same folder would begin with the old throttle time and the
    // old expected count.
    progressShownAt_.erase(id);
    expectedCounts_.erase(id);
  }
  const bool reimport = request.reimport.has_value();
  if (result) {
    // A request with a scope looked at part of the folder, which recordScan has to know before it
    // touches the totals.
    recordScan(*folder, *result, !request.scope, reimport);
    if (request.announce) showToast(scanSummary(*folder, *result, reimport));
    if (result->queued > 0) drainUploads();
    co_return result;
  }
  try {
    // A cancelled scan ends without a toast or a record: the stop was asked for, by removal, a
    // cancelled import or the controller's end.
    std::rethrow_exception(error);
  } catch (const ScanCancelled&) {
  } catch (const ScanFailure& failure) {
    showToast(failure.what(), std::nullopt, ToastKind::error);
    recordFailure(*folder, failure.what());
  } catch (const std::exception& other) {
    // A lock can take the keys or the database away in the middle, and the error that follows says
    // nothing about the folder. The request is run again instead of being recorded as a failure.
    if (lockedSince(locks)) {
      runAgainAfterUnlock(id, request);
    } else {
      logMessage(LogLevel::severe, kImportLogScope, "scan failed", other.what());
      showToast("Scan failed. Try again.", std::nullopt, ToastKind::error);
      recordFailure(*folder, "Scan failed. Try again.");
    }
  }
  co_return std::nullopt;
}

// Runs a scan nobody asked for: it shows no toast and marks the folder as quiet, which makes
// scanFolder wait for it. Failures go to the caller as ScanFailure. An empty result means there is
// nothing to report, as with a busy or removed folder, a stop or a lock.
QCoro::Task<std::optional<ScanResult>> ImportController::scanQuietly(
    std::string id, std::optional<ScanScope> scope, std::function<bool(const struct stat&)> settled) {
  auto alive = alive_;
  if (state_.isBusyWith(id)) co_return std::nullopt;
  auto folder = folders_->byId(id);
  if (!folder) co_return std::nullopt;
  const uint64_t locks = locks_;
  std::shared_ptr<Prepared> parts;
  try {
    auto preparing = prepare();
    parts = co_await std::move(preparing);
  } catch (...) {
    // Not being able to start, for instance while locked, is no failure for a scan nobody asked
    // for.
    co_return std::nullopt;
  }
  if (!*alive || state_.isBusyWith(id) || stopRequested(id)) co_return std::nullopt;
  setState([&](ImportState& state) { state.quiet.insert(id); });

  ScanJob job;
  job.folder = *folder;
  job.parts = parts;
  job.db = parts->db.get();
  job.writer = parts->writer.get();
  job.keys = parts->keys.get();
  job.metadata = parts->metadata.get();
  job.deviceId = parts->deviceId;
  job.index = index_;
  job.access = access_;
  job.shouldStop = [mutex = stopMutex_, stops = stopRequested_, id] {
    std::lock_guard lock(*mutex);
    return stops->count(id) > 0;
  };
  // The pool's thread gives way now and then, so that the app stays quick during a long walk.
  job.options.breathe = [] { std::this_thread::sleep_for(4ms); };
  job.options.settled = std::move(settled);
  job.options.scope = scope;
  std::optional<ScanResult> result;
  std::exception_ptr error;
  try {
    auto running = onWorker(job);
    result = co_await std::move(running);
  } catch (...) {
    error = std::current_exception();
  }
  if (!*alive) co_return std::nullopt;
  // Lets a scanFolder call that is polling for this folder go on at its next look, at most about
  // 20 ms later.
  setState([&](ImportState& state) { state.quiet.erase(id); });
  if (result) {
    recordScan(*folder, *result, !scope, false);
    co_return result;
  }
  try {
    std::rethrow_exception(error);
  } catch (const ScanCancelled&) {
  } catch (const ScanFailure&) {
    throw;
  } catch (const std::exception& other) {
    // Unlike scanFolder, this leaves no request behind for the next unlock.
    if (lockedSince(locks)) co_return std::nullopt;
    logMessage(LogLevel::warning, kImportLogScope, "a scan nobody asked for failed", other.what());
    throw ScanFailure("The scan failed.");
  }
  co_return std::nullopt;
}

// Adds a folder, waits for its first scan and returns its id. The id comes back even if that scan
// failed, since the folder is listed by then. A folder that could not be added, or that a standing
// one covers, gives nullopt.
QCoro::Task<std::optional<std::string>> ImportController::addFolder(std::string picked,
                                                                    FolderContent content) {
  auto alive = alive_;
  std::string path = normalisedFolderPath(picked);
  std::error_code error;
  if (!fs::is_directory(path, error)) {
    showToast(kNotReachable, std::nullopt, ToastKind::error);
    co_return std::nullopt;
  }
  auto covering = rescanPath(path);
  // The answer is set as soon as a covering folder was found, even when its scan produced no
  // result, so the path is not added a second time.
  if (co_await std::move(covering)) co_return std::nullopt;
  WatchedFolder folder;
  folder.id = newUuid();
  folder.path = path;
  folder.displayName = folderBaseName(path);
  folder.content = content;
  try {
    // The bookmark is made before the folder is stored; if that throws, nothing has been listed
    // and nothing needs undoing.
    folder.bookmark = base64Encode(mintFolderBookmark(path));
    folders_->put(folder);
  } catch (const std::exception& failure) {
    logMessage(LogLevel::warning, kImportLogScope, "adding a folder failed", failure.what());
    showToast("The folder could not be added. Try again.", std::nullopt, ToastKind::error);
    co_return std::nullopt;
  }
  std::string id = folder.id;
  auto scanning = scanFolder(id, ScanRequest{});
  co_await std::move(scanning);
  if (!*alive) co_return std::nullopt;
  co_return id;
}

QCoro::Task<std::optional<Rescanned>> ImportController::rescanPath(std::string path, bool announce,
                                                                   bool filesOnly, bool photosOnly) {
  // The deepest standing folder that covers the path imports it again; a folder is never added twice.
  std::optional<WatchedFolder> deepest;
  for (const auto& folder : standingFolders(folders_->list())) {
    if (!folder.covers(path)) continue;
    if (photosOnly && folder.content != FolderContent::photos) continue;
    if (filesOnly && folder.content != FolderContent::files) continue;
    // Every candidate covers the same path, so the longer path is the deeper one. For
    // "/data/Photos/2020", "/data/Photos" wins over "/data".
    if (!deepest || folder.path.size() > deepest->path.size()) deepest = folder;
  }
  if (!deepest) co_return std::nullopt;
  ScanRequest request;
  request.announce = announce;
  request.reimport = ReimportScope{};
  // An empty re-import scope stands for the whole folder. A path further down narrows the
  // re-import to itself, while the scan still walks the whole standing folder.
  if (deepest->path != path) request.reimport->paths = std::set<std::string>{path};
  auto scanning = scanFolder(deepest->id, request);
  auto result = co_await std::move(scanning);
  // The two layers differ: no Rescanned at all means that no folder covers the path, and a
  // Rescanned without a result means that one does but its scan gave nothing.
  co_return Rescanned{std::move(result)};
}

// Reads a picked folder to learn whether it holds photos or plain files, asks when that is not
// obvious, and then adds it. Picks are worked through one at a time, because the state has room
// for a single folder being read.
QCoro::Task<std::optional<std::string>> ImportController::watchChosenFolder(std::string picked,
                                                                            ChooseContent choose) {
  auto alive = alive_;
  std::string path = normalisedFolderPath(picked);
  while (adding_) {
    co_await QCoro::sleepFor(20ms);
    if (!*alive) co_return std::nullopt;
  }
  std::error_code error;
  if (!fs::is_directory(path, error)) {
    showToast(kNotReachable, std::nullopt, ToastKind::error);
    co_return std::nullopt;
  }
  auto covering = rescanPath(path);
  if (co_await std::move(covering) || !*alive) co_return std::nullopt;

  adding_ = true;
  readingShownAt_.reset();
  setState([&](ImportState& state) {
    state.reading = folderBaseName(path);
    state.readingFound.reset();
  });
  // The walk's running count comes over from its thread; a count that arrives after the walk ended is late
  // and dropped.
  auto walking = std::make_shared<bool>(true);
  // Called on the walk's thread, so it only posts. The two flags are read in the posted call, on
  // the UI thread, where they are also changed.
  auto onCount = [this, alive, walking](int64_t count) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [this, alive, walking, count] {
          if (*alive && *walking) showReadingCount(count);
        },
        Qt::QueuedConnection);
  };
  std::optional<DroppedFolder> read;
  try {
    // The walk gets closing_ and not alive, since it runs on the pool and detach() sets the flag
    // from the UI thread.
    auto reading = onWorker([path, onCount, closing = closing_] {
      return walkDroppedFolder(path, false, onCount, closing.get());
    });
    read = co_await std::move(reading);
  } catch (const std::exception& failure) {
    logMessage(LogLevel::warning, kImportLogScope, "reading a folder to add failed", failure.what());
  }
  // A walk that ended before this turn resumes here at once, ahead of the counts it sent meanwhile: they
  // are shown first, in order, and only those that come after the walk's end are late.
  co_await BehindPostedEvents{};
  *walking = false;
  if (!*alive) co_return std::nullopt;
  setState([](ImportState& state) {
    state.reading.reset();
    state.readingFound.reset();
  });
  std::optional<FolderContent> content;
  // A closed subfolder does not stop the adding; only a folder that cannot be read at its top
  // counts as out of reach.
  if (!read || (!read->unreadable.empty() && read->unreadable.front() == path)) {
    showToast(kNotReachable, std::nullopt, ToastKind::error);
  } else if (!(content = read->obviousContent()) && choose) {
    // The person's choice may be empty, and an error while asking is treated the same way: nothing
    // is added.
    try {
      auto asking = choose(std::move(*read));
      content = co_await std::move(asking);
    } catch (...) {
      content.reset();
    }
  }
  if (!*alive) co_return std::nullopt;
  // Given up before the folder is added, so that another pick waits for the reading and the
  // question but not for a long first scan.
  adding_ = false;
  if (!content) co_return std::nullopt;
  auto adding = addFolder(path, *content);
  co_return co_await std::move(adding);
}

// Also returns when the controller is detached, so a caller has to check alive before it goes on.
QCoro::Task<> ImportController::waitForScans(std::string id) {
  auto alive = alive_;
  while (*alive && state_.isBusyWith(id))
    co_await QCoro::sleepFor(20ms);
}

// Cancels the unfinished uploads below a removed folder and returns how many were taken. The
// folder must already be off the list: otherwise it would count among the kept paths itself, and
// no row would be dropped.
QCoro::Task<int64_t> ImportController::dropQueuedRows(WatchedFolder folder) {
  auto db = container_.read(databaseProvider);
  auto canceller = container_.read(uploadCancellerProvider);
  std::vector<std::string> kept;
  const std::string kind = sourceKindFor(folder.content);
  for (const auto& other : folders_->list())
    if (sourceKindFor(other.content) == kind && isAtOrInside(other.path, folder.path))
      kept.push_back(other.path);
  auto dropping = onWorker([db, canceller, folder, kind, kept]() -> int64_t {
    // The closing slash keeps "/data/Photos 2/a.jpg" out when "/data/Photos" is removed. The root
    // already ends in one and must not get a second.
    const std::string prefix = folder.path == "/" ? "/" : folder.path + "/";
    std::vector<int64_t> rows;
    db->call([&](sync::db::DbContext& context) {
      // Selects by a text range from the prefix up to its end, so a path's special characters have
      // no meaning as a pattern. Finished rows stay as they are.
      for (auto& row : context.select(
               "SELECT id, source_id FROM upload_queue WHERE source_kind = ? AND source_id >= ? AND "
               "source_id < ? AND status NOT IN ('done', 'duplicate')",
               {sync::db::DbValue(kind), sync::db::DbValue(prefix), sync::db::DbValue(rangeEnd(prefix))})) {
        std::string source = sync::db::convertText(row.at(1));
        // Files below another listed folder of the same kind still belong to that folder's import,
        // so their uploads stay.
        bool otherFolder = std::any_of(kept.begin(), kept.end(),
                                       [&](const std::string& path) { return isAtOrInside(source, path); });
        if (!otherFolder) rows.push_back(sync::db::convertInteger(row.at(0), "id"));
      }
    });
    if (rows.empty()) return 0;
    int64_t taken = canceller->cancel(rows, true);
    canceller->afterCancel();
    return taken;
  });
  co_return co_await std::move(dropping);
}

// Takes a folder off the list and clears up after it. The order matters: the stop mark goes in
// first, then the folder leaves the list, then running scans are waited for, and only then are the
// scan state and queue rows dropped, so that no scan adds to them afterwards.
QCoro::Task<> ImportController::removeFolder(std::string id) {
  auto alive = alive_;
  {
    std::lock_guard lock(*stopMutex_);
    stopRequested_->insert(id);
  }
  auto folder = folders_->byId(id);
  try {
    folders_->remove(id);
  } catch (const std::exception& error) {
    logMessage(LogLevel::warning, kImportLogScope, "removing a folder failed", error.what());
    showToast("The folder could not be removed. Try again.", std::nullopt, ToastKind::error);
    std::lock_guard lock(*stopMutex_);
    // The folder is still listed, and with the mark left in place scanFolder would refuse it from
    // now on.
    stopRequested_->erase(id);
    co_return;
  }
  auto waiting = waitForScans(id);
  co_await std::move(waiting);
  if (!*alive) co_return;
  {
    auto forgetting = forgetScanState(id);
    co_await std::move(forgetting);
  }
  if (!*alive) co_return;
  // When "/data/Photos/2020" is removed while "/data/Photos" stays watched with the same content,
  // the queued files are still wanted and are not dropped.
  bool stillCovered = false;
  if (folder) {
    for (const auto& other : standingFolders(folders_->list()))
      if (other.content == folder->content && other.covers(folder->path)) stillCovered = true;
  }
  if (folder && !stillCovered) {
    try {
      auto dropping = dropQueuedRows(*folder);
      int64_t dropped = co_await std::move(dropping);
      if (*alive && dropped > 0)
        showToast("Removed. " + grouped(dropped) + " queued file" + (dropped == 1 ? "" : "s") + " dropped.");
    } catch (const std::exception& error) {
      logMessage(LogLevel::warning, kImportLogScope, "dropping the queue rows of a removed folder failed",
                 error.what());
      if (*alive)
        showToast("Removed. Its queued files could not be dropped.", std::nullopt, ToastKind::error);
    }
  }
  if (!*alive) co_return;
  std::lock_guard lock(*stopMutex_);
  stopRequested_->erase(id);
}

// Drops the folder's scan index and its date repair marker. A failure with the marker is logged
// and does not reach the caller, so a removal can carry on.
QCoro::Task<> ImportController::forgetScanState(std::string id) {
  try {
    index_->remove(id);
  } catch (const std::invalid_argument&) {
  }
  try {
    auto db = container_.read(databaseProvider);
    auto forgetting = onWorker([db, id] { sync::db::deleteKv(*db, "aviDateRepair:" + id); });
    co_await std::move(forgetting);
  } catch (const std::exception&) {
    logMessage(LogLevel::warning, kImportLogScope, "a date repair marker stayed",
               exceptionType(std::current_exception()));
  }
}

void ImportController::showOneTimeProgress(const std::string& id, int64_t found) {
  // A count posted just before the scan ended can arrive after it. Without this check it would
  // bring back an activity line that nothing removes.
  if (!state_.scanning.count(id)) return;
  const auto now = std::chrono::steady_clock::now();
  auto shown = progressShownAt_.find(id);
  if (shown != progressShownAt_.end() && now - shown->second < 200ms) return;
  progressShownAt_[id] = now;
  auto folder = folders_->byId(id);
  if (!folder) return;
  // With an expected count the line reads "Adding 1,200 of 5,000 from Camera". Without one, as
  // after a restart, the "of" part is left out.
  auto expected = expectedCounts_.find(id);
  const std::string line =
      expected == expectedCounts_.end()
          ? "Adding " + grouped(found) + " from " + folder->displayName
          : "Adding " + grouped(found) + " of " + grouped(expected->second) + " from " + folder->displayName;
  setState([&](ImportState& state) { state.activity[id] = line; });
}

// Imports a folder once, as a listed folder marked oneTime that is removed when its uploads are
// through. Being listed is what lets it survive a lock or a restart. True is returned when the
// import has been started, long before it may end.
QCoro::Task<bool> ImportController::importFolderOnce(std::string picked, int64_t expected, bool files,
                                                     std::optional<std::string> intoAlbum,
                                                     bool skipGenerated) {
  auto alive = alive_;
  const std::string path = normalisedFolderPath(picked);
  const FolderContent content = files ? FolderContent::files : FolderContent::photos;
  std::optional<WatchedFolder> folder;
  for (const auto& each : folders_->list())
    if (each.oneTime && each.path == path && each.content == content) folder = each;
  try {
    if (folder) {
      // The same folder dropped again: its import runs once more, under the album it had.
      folders_->update(folder->id, [&](WatchedFolder each) {
        // Marks the import as open again, so that a lock leads to a resume and
        // finishOneTimeImports leaves the folder alone until the new scan is done.
        each.scanFinished = false;
        each.skipGenerated = skipGenerated;
        return each;
      });
    } else {
      WatchedFolder added;
      added.id = newUuid();
      added.path = path;
      added.displayName = folderBaseName(path);
      added.content = content;
      added.oneTime = true;
      added.parentCollectionId = intoAlbum;
      added.skipGenerated = skipGenerated;
      try {
        added.bookmark = base64Encode(mintFolderBookmark(path));
      } catch (const std::exception& failure) {
        logMessage(LogLevel::warning, kImportLogScope, "mint failed", failure.what());
        showToast("Could not keep access to that folder.", std::nullopt, ToastKind::error);
        co_return false;
      }
      folders_->put(added);
      folder = added;
    }
  } catch (const std::exception& failure) {
    logMessage(LogLevel::warning, kImportLogScope, "adding a one-time folder failed", failure.what());
    co_return false;
  }
  const std::string id = folder->id;
  // Set before the scan begins, as the progress line reads it; scanFolder erases it when the scan
  // ends.
  expectedCounts_[id] = expected;
  // Its upload operation exists from the start, so the activity lists the import before its first batch.
  if (auto current = folders_->byId(id)) {
    try {
      auto db = container_.read(databaseProvider);
      auto starting = onWorker([db, folder = *current] {
        return oneTimeImportOperation(*db, folder, SystemClock::instance().nowMs());
      });
      co_await std::move(starting);
    } catch (...) {
      // The scan makes it with its first batch.
      logMessage(LogLevel::info, kImportLogScope, "the one-time import's operation waits for its scan",
                 exceptionType(std::current_exception()));
    }
  }
  if (!*alive) co_return false;
  // Not awaited on purpose: a QCoro task starts at once and goes on without its handle, and the
  // caller gets its answer now.
  runOneTimeImport(id, true);
  co_return true;
}

QCoro::Task<> ImportController::runOneTimeImport(std::string id, bool announceAlreadyIn) {
  auto alive = alive_;
  auto folder = folders_->byId(id);
  if (!folder) co_return;
  ScanRequest request;
  request.announce = false;
  // The empty scope re-imports the whole folder, so files the person removed earlier come back
  // when the folder is dropped again.
  request.reimport = ReimportScope{};
  auto scanning = scanFolder(id, request);
  auto result = co_await std::move(scanning);
  if (!*alive || !result) co_return;
  // Only a fresh drop gets this answer. A resumed import stays silent, since nobody is waiting for
  // it.
  if (announceAlreadyIn && result->queued == 0 && result->restored == 0) {
    const std::string name = folderBaseName(result->path.empty() ? folder->path : result->path);
    showToast(name + (folder->content == FolderContent::files ? " is in Files already"
                                                              : " is in the library already"));
  }
  // Asked for directly, because a scan that queued nothing changes no queue row and so would not
  // wake the queue's listener.
  auto finishing = finishOneTimeImports();
  co_await std::move(finishing);
}

// Ends the one-time imports whose scan is finished and whose uploads are all through, by removing
// their scan state and then the folder. It is called after scans, after an unlock and on queue
// changes, so calls can overlap; endingOneTime_ lets one call at a time work on a folder.
QCoro::Task<> ImportController::finishOneTimeImports() {
  auto alive = alive_;
  if (!unlocked()) co_return;
  for (const auto& folder : folders_->list()) {
    if (!*alive) co_return;
    // A folder that backUpFiles is scanning is already marked as finished, and must not be ended
    // before its files are queued.
    if (!folder.oneTime || !folder.scanFinished || state_.scanning.count(folder.id) ||
        backUpFolders_.count(folder.id))
      continue;
    // A check of this folder runs already: it may have read the queue before the change that asks now, so
    // it looks again once it is through instead of this ask being lost.
    if (!endingOneTime_.insert(folder.id).second) {
      endAgain_.insert(folder.id);
      continue;
    }
    const std::string id = folder.id;
    try {
      auto db = container_.read(databaseProvider);
      std::shared_ptr<MetadataWriter> metadata;
      // Only photo folders get the date pass, and a missing writer just leaves it out.
      if (folder.content == FolderContent::photos) {
        try {
          metadata = container_.read(scanMetadataWriterProvider);
        } catch (...) {
        }
      }
      bool done = false;
      // The request to look again is cleared before the queue is read. One that arrives during the
      // read therefore sets it anew and causes another round, unless the folder is already done.
      for (bool again = true; again && !done;) {
        endAgain_.erase(id);
        auto ending = onWorker([db, folder, metadata] {
          const std::string prefix = folder.path == "/" ? "/" : folder.path + "/";
          const auto counts = sync::db::queueCountsForSource(*db, sourceKindFor(folder.content), prefix);
          // One upload in any other state keeps the folder: 40 done and 1 failed is not the end,
          // so a retry still finds the folder that gives access to the file.
          for (const auto& [status, count] : counts)
            if (count > 0 && status != sync::db::queue_status::done &&
                status != sync::db::queue_status::duplicate)
              return false;
          // With its photos in the library, their neighbours date the ones without a date of their own.
          if (metadata) DateEstimator(*db, *metadata).run({folder.path});
          return true;
        });
        done = co_await std::move(ending);
        if (!*alive) co_return;
        // Asked again meanwhile: only while the folder still waits to end.
        auto now = folders_->byId(id);
        again = endAgain_.count(id) && now && now->oneTime && now->scanFinished && !state_.scanning.count(id);
      }
      if (done) {
        // Its scan state goes first: an app stopped in between finds the folder still listed and ends it
        // again, instead of leaving an index that nothing names.
        auto forgetting = forgetScanState(id);
        co_await std::move(forgetting);
        if (*alive) folders_->remove(id);
      }
    } catch (const std::exception& failure) {
      if (*alive && unlocked())
        logMessage(LogLevel::warning, kImportLogScope, "ending a one-time import failed", failure.what());
    }
    if (!*alive) co_return;
    // Both marks go once the folder has been dealt with, after an error as well; a mark left
    // behind would block later checks of this folder.
    endAgain_.erase(id);
    endingOneTime_.erase(id);
  }
}

QCoro::Task<> ImportController::resumeOneTimeImports() {
  auto alive = alive_;
  try {
    // Unfinished imports are started without waiting, so they run side by side and each ends
    // itself. The call below is for those whose scan was finished before the lock and whose
    // uploads went through since.
    for (const auto& folder : folders_->list())
      if (folder.oneTime && !folder.scanFinished && !state_.scanning.count(folder.id))
        runOneTimeImport(folder.id, false);
    auto finishing = finishOneTimeImports();
    co_await std::move(finishing);
  } catch (const std::exception& failure) {
    if (*alive && unlocked())
      logMessage(LogLevel::warning, kImportLogScope, "resuming one-time imports failed", failure.what());
  }
}

// Starts or ends the watch on the upload queue. The old subscription is cancelled first in either
// case, so there is never more than one.
void ImportController::followQueue(bool unlocked) {
  queueSweep_.cancel();
  // A sweep asked for before the container went (a posted start after unlock) finds it gone.
  if (!unlocked || !*alive_) return;
  std::shared_ptr<sync::db::LibraryDb> db;
  try {
    db = container_.read(databaseProvider);
  } catch (...) {
    return;
  }
  if (!db) return;
  ThrottleOptions<int64_t> options;
  // Uploads change the queue constantly, and the gap of 5,000 ms keeps the sweep from running on
  // every change.
  options.minGap = [](const int64_t&) { return std::chrono::milliseconds(5'000); };
  options.clock = container_.read(throttleClockProvider);
  std::weak_ptr<bool> alive = alive_;
  // The query reads nothing and its 0 is ignored: the change of the table is the message. The
  // callback holds alive weakly and checks the flag as well, since detach() clears it before the
  // object goes.
  queueSweep_ = throttledQuery<int64_t>(
      *db, {"upload_queue"}, [](sync::db::DbContext&) { return int64_t(0); },
      [this, alive](const int64_t&) {
        if (!alive.lock() || !*alive.lock()) return;
        const auto folders = folders_->list();
        // Without a one-time folder on the list there is nothing to end, so no coroutine is
        // started.
        if (std::any_of(folders.begin(), folders.end(), [](const WatchedFolder& f) { return f.oneTime; }))
          finishOneTimeImports();
      },
      [](std::exception_ptr error) {
        logMessage(LogLevel::fine, kImportLogScope,
                   "the one-time import sweep failed: " + exceptionType(error));
      },
      options);
}

// Forgets the one-time import that a cancelled operation belonged to, so that neither the running
// scan nor a later resume queues its files again. Standing folders are left as they are.
QCoro::Task<> ImportController::onOperationCancelled(sync::db::UploadOperationRow operation) {
  auto alive = alive_;
  const auto& bookmark = operation.bookmarkId();
  // A zip's operation belongs to the drops, which stop its archive; removed items belong to no import.
  if ((bookmark && bookmark->starts_with("zip:")) || operation.kind() == "removed") co_return;
  std::vector<WatchedFolder> oneTime;
  for (const auto& folder : folders_->list())
    if (folder.oneTime) oneTime.push_back(folder);
  if (oneTime.empty()) co_return;
  std::optional<WatchedFolder> found;
  // An operation that carries a bookmark id names its folder directly. Without one, the first
  // queue row of the operation shows the kind and path of a source, and the one-time folder that
  // covers it is taken.
  if (bookmark) {
    for (const auto& folder : oneTime)
      if (folder.id == *bookmark) found = folder;
  } else {
    try {
      auto db = container_.read(databaseProvider);
      auto reading =
          onWorker([db, id = operation.id()] { return sync::db::firstQueueRowOfOperation(*db, id); });
      auto first = co_await std::move(reading);
      if (first)
        for (const auto& folder : oneTime)
          if (!found && sourceKindFor(folder.content) == first->sourceKind() &&
              folder.covers(first->sourceId()))
            found = folder;
    } catch (const std::exception& error) {
      logMessage(LogLevel::warning, kImportLogScope, "finding a cancelled import's folder failed",
                 error.what());
    }
  }
  if (!*alive || !found) co_return;
  const std::string id = found->id;
  {
    // The stop mark is not taken back later. This id leaves the list, and dropping the same folder
    // again makes a new one.
    std::lock_guard lock(*stopMutex_);
    stopRequested_->insert(id);
  }
  try {
    folders_->remove(id);
  } catch (const std::exception& error) {
    logMessage(LogLevel::warning, kImportLogScope, "forgetting a cancelled import failed", error.what());
    co_return;
  }
  auto forgetting = forgetScanState(id);
  co_await std::move(forgetting);
}

// Stages files that come with details of their source, outside any watched folder. Errors of
// prepare() and of the import go to the caller, and no toast is shown here.
QCoro::Task<SourcedImport> ImportController::importSourced(SourcedRequest request) {
  auto alive = alive_;
  auto preparing = prepare();
  auto parts = co_await std::move(preparing);
  // The support path is read on the UI thread and handed over as a value, so the job does not
  // touch the container.
  const auto support = container_.read(appDirsProvider).support();
  auto importing = onWorker([parts, support, request = std::move(request)] {
    ScanContext context{*parts->db,      *parts->writer,          *parts->keys,
                        parts->deviceId, SystemClock::instance(), parts->metadata.get()};
    return importSourcedFiles(context, DropInbox(support), request);
  });
  auto result = co_await std::move(importing);
  if (*alive && result.queued > 0) drainUploads();
  co_return result;
}

QCoro::Task<ContribImport> ImportController::importContribution(std::vector<std::string> paths,
                                                                std::string albumId,
                                                                std::map<std::string, StagedContrib> contribs,
                                                                std::string kind,
                                                                std::optional<std::string> name) {
  auto alive = alive_;
  auto preparing = prepare();
  auto parts = co_await std::move(preparing);
  const auto support = container_.read(appDirsProvider).support();
  // Holding parts in the job keeps the database, writer and keys alive for the references in the
  // context, even if the controller goes meanwhile.
  auto importing = onWorker([parts, support, paths = std::move(paths), albumId = std::move(albumId),
                             contribs = std::move(contribs), kind = std::move(kind), name = std::move(name)] {
    ScanContext context{*parts->db,      *parts->writer,          *parts->keys,
                        parts->deviceId, SystemClock::instance(), parts->metadata.get()};
    return importContributionFiles(context, DropInbox(support), paths, albumId, contribs, kind, name);
  });
  auto result = co_await std::move(importing);
  if (*alive && result.staged > 0) drainUploads();
  co_return result;
}

// Backs up chosen files under one upload operation, whichever way they take into the queue. The
// groups are scanned one after another, and the loose files are staged last. The result tells what
// could not be done now: files waiting behind another scan, and roots that could not be used.
QCoro::Task<BackUpResult> ImportController::backUpFiles(std::vector<BackUpFile> files, std::string title) {
  auto alive = alive_;
  BackUpResult out;
  if (files.empty()) co_return out;
  std::shared_ptr<Prepared> parts;
  try {
    auto preparing = prepare();
    parts = co_await std::move(preparing);
  } catch (const ScanFailure& failure) {
    out.error = failure.what();
    co_return out;
  }
  if (!*alive) co_return out;
  // The fresh id in the last argument gives this call an operation of its own, even when the same
  // title is used twice.
  auto creating = onWorker([db = parts->db, title] {
    return sync::db::operationFor(*db, "not_imported", title, SystemClock::instance().nowMs(),
                                  "backUp:" + newUuid());
  });
  const int64_t operation = co_await std::move(creating);
  if (!*alive) co_return out;
  out.operationId = operation;

  // Each file goes where its content already comes from when it can: the deepest standing folder of its
  // kind that covers it, else the folder it was dropped in, else the drop inbox.
  std::map<std::string, std::set<std::string>> byWatched;
  std::map<std::pair<std::string, bool>, std::set<std::string>> byRoot;
  std::vector<std::string> loosePhotos;
  std::vector<std::filesystem::path> looseFiles;
  const auto folders = folders_->list();
  for (const auto& file : files) {
    const FolderContent content = file.toFiles ? FolderContent::files : FolderContent::photos;
    // Points into the local list above, which therefore has to stay unchanged during this loop.
    // The id is copied before the pointer goes.
    const WatchedFolder* deepest = nullptr;
    for (const auto& folder : folders)
      if (!folder.oneTime && folder.content == content && folder.covers(file.path) &&
          (!deepest || folder.path.size() > deepest->path.size()))
        deepest = &folder;
    if (deepest)
      byWatched[deepest->id].insert(file.path);
    else if (file.root)
      byRoot[{*file.root, file.toFiles}].insert(file.path);
    else if (file.toFiles)
      looseFiles.emplace_back(file.path);
    else
      loosePhotos.push_back(file.path);
  }

  int64_t queued = 0;
  // The lambda holds references to out and queued in this coroutine's frame, so each call is
  // awaited before that frame can end.
  auto scanGroup = [this, alive, operation, &out, &queued](std::string id,
                                                           std::set<std::string> paths) -> QCoro::Task<> {
    // The files of a busy folder are counted as waited and not scanned here; scanFolder would give
    // no result for them either.
    if (state_.isBusyWith(id)) {
      out.waited += static_cast<int>(paths.size());
      co_return;
    }
    ScanRequest request;
    request.announce = false;
    request.operationId = operation;
    // The scope limits the scan to these files, and the re-import covers the same set, so files
    // that were removed before are taken in again.
    request.scope = ScanScope{{}, {}, paths, {}};
    request.reimport = ReimportScope{paths};
    auto scanning = scanFolder(std::move(id), std::move(request));
    auto result = co_await std::move(scanning);
    if (*alive && result) queued += result->queued;
  };
  for (auto& [id, paths] : byWatched) {
    auto scanning = scanGroup(id, std::move(paths));
    co_await std::move(scanning);
    if (!*alive) co_return out;
  }
  for (auto& [key, paths] : byRoot) {
    const auto& [given, toFiles] = key;
    const std::string root = normalisedFolderPath(given);
    const FolderContent content = toFiles ? FolderContent::files : FolderContent::photos;
    std::optional<std::string> id;
    // A one-time folder already listed for this root and content is used again, so the root does
    // not appear twice.
    for (const auto& folder : folders_->list())
      if (folder.oneTime && folder.path == root && folder.content == content) id = folder.id;
    std::error_code error;
    if (!id && std::filesystem::is_directory(root, error)) {
      WatchedFolder added;
      added.id = newUuid();
      added.path = root;
      added.displayName = folderBaseName(root);
      added.content = content;
      added.oneTime = true;
      // Its import is these files only: a resume after a lock must not read the rest of the folder.
      added.scanFinished = true;
      try {
        added.bookmark = base64Encode(mintFolderBookmark(root));
        folders_->put(added);
        id = added.id;
      } catch (const std::exception& failure) {
        logMessage(LogLevel::warning, kImportLogScope, "adding a folder to back up from failed",
                   failure.what());
      }
    }
    // Neither a listed folder nor a reachable directory: its files are not backed up, and the root
    // is reported under the name the caller gave.
    if (!id) {
      out.skippedRoots.insert(given);
      continue;
    }
    // The mark lasts for the scan. Without it a queue sweep could find the folder finished with
    // nothing queued and remove it underway.
    backUpFolders_.insert(*id);
    auto scanning = scanGroup(*id, std::move(paths));
    co_await std::move(scanning);
    if (!*alive) co_return out;
    backUpFolders_.erase(*id);
  }

  std::vector<ImportProblem> problems;
  if (!loosePhotos.empty() || !looseFiles.empty()) {
    const auto support = container_.read(appDirsProvider).support();
    auto staging = onWorker([parts, support, operation, loosePhotos, looseFiles] {
      std::pair<int64_t, std::vector<ImportProblem>> staged;
      DropInbox inbox(support);
      // Photos and plain files are staged within the same hold of the inbox, and their counts and
      // problems are added up for one report.
      inbox.hold([&] {
        if (!loosePhotos.empty()) {
          DropLibrary library{parts->db, parts->writer, parts->keys, parts->deviceId};
          staged.first += importDroppedFiles(loosePhotos, library, inbox, operation, staged.second,
                                             SystemClock::instance());
        }
        if (!looseFiles.empty()) {
          ScanContext context{*parts->db,      *parts->writer,          *parts->keys,
                              parts->deviceId, SystemClock::instance(), parts->metadata.get()};
          files::PlainFileImporter importer(context, inbox, operation);
          importer.importFiles(looseFiles);
          staged.first += importer.queued();
          staged.second.insert(staged.second.end(), importer.problems().begin(), importer.problems().end());
        }
      });
      return staged;
    });
    auto [count, found] = co_await std::move(staging);
    if (!*alive) co_return out;
    queued += count;
    problems = std::move(found);
  }
  // scanFolder has already started the uploads of what it queued; the loose files staged above
  // depend on this call.
  if (queued > 0) drainUploads();
  if (!problems.empty()) {
    for (const auto& problem : problems)
      logMessage(LogLevel::warning, kImportLogScope, "a file could not be backed up", problem.detail);
    setState([&](ImportState& state) { state.problems = std::move(problems); });
  }
  co_return out;
}

// Copies plain files into the library's Files, into the given folder if there is one. A failed
// preparation comes back as a result with its sentence, while an error during the staging is
// thrown on.
QCoro::Task<PlainFilesImport> ImportController::importPlainFiles(std::vector<std::string> paths,
                                                                 std::optional<std::string> folderId) {
  auto alive = alive_;
  std::shared_ptr<Prepared> parts;
  try {
    auto preparing = prepare();
    parts = co_await std::move(preparing);
  } catch (const ScanFailure& failure) {
    co_return PlainFilesImport{true, failure.what()};
  }
  if (!*alive) co_return PlainFilesImport{};
  // The activity lists the copying while it runs.
  const std::string activity = "plainFiles:" + std::to_string(++plainImports_);
  setState([&](ImportState& state) { state.activity[activity] = "Adding " + importOperationName(paths); });
  const auto support = container_.read(appDirsProvider).support();
  auto staging = onWorker([parts, support, paths, folderId] {
    DropInbox inbox(support);
    const int64_t operation =
        startImportOperation(*parts->db, "files", paths, SystemClock::instance().nowMs());
    ScanContext context{*parts->db,      *parts->writer,          *parts->keys,
                        parts->deviceId, SystemClock::instance(), parts->metadata.get()};
    files::PlainFileImporter importer(context, inbox, operation);
    inbox.hold([&] {
      importer.importFiles(std::vector<std::filesystem::path>(paths.begin(), paths.end()), folderId);
    });
    return std::pair(importer.queued(), importer.problems());
  });
  std::pair<int64_t, std::vector<ImportProblem>> staged;
  try {
    staged = co_await std::move(staging);
  } catch (...) {
    // The activity line has to go before the error does, or it would stay on show for an import
    // that has ended.
    if (*alive) setState([&](ImportState& state) { state.activity.erase(activity); });
    throw;
  }
  const int64_t queued = staged.first;
  std::vector<ImportProblem> problems = std::move(staged.second);
  if (!*alive) co_return PlainFilesImport{};
  setState([&](ImportState& state) { state.activity.erase(activity); });
  if (queued > 0) drainUploads();
  for (const auto& problem : problems)
    logMessage(LogLevel::warning, kImportLogScope, "a file could not be added to Files", problem.detail);
  // Must come before the next state change, which moves the problems out. An empty list is stored
  // as well and clears those of an earlier import.
  PlainFilesImport out{!problems.empty(), files::plainFilesQueuedText(queued, problems.size())};
  setState([&](ImportState& state) { state.problems = std::move(problems); });
  co_return out;
}

// Scans the folders one after another, over the list as it stood at the start. For one removed
// meanwhile, scanFolder finds no folder and returns at once.
QCoro::Task<> ImportController::rescanAll() {
  auto alive = alive_;
  for (const auto& folder : standingFolders(folders_->list())) {
    if (!*alive) co_return;
    std::string id = folder.id;
    auto scanning = scanFolder(id, ScanRequest{});
    co_await std::move(scanning);
  }
}

// No text removes the line; an empty string is still a text and keeps its entry.
void ImportController::setActivity(const std::string& key, const std::optional<std::string>& text) {
  setState([&](ImportState& state) {
    if (text)
      state.activity[key] = *text;
    else
      state.activity.erase(key);
  });
}

// Asks the upload worker to go through the queue and returns without waiting. Failures are
// swallowed: the rows are already stored, so a later drain can still pick them up.
void ImportController::drainUploads() {
  try {
    auto db = container_.read(databaseProvider);
    auto worker = container_.read(uploadWorkerProvider);
    // The paused switch is read off the UI thread; the drain itself starts on the worker's.
    auto starting = onWorker([db, worker] {
      // Any stored value counts as paused, whatever it says; the key has to be absent for uploads
      // to start.
      if (!sync::db::getKv(*db, "uploadsPaused")) worker->drain();
    });
    // The task is passed as a parameter so that it moves into the coroutine's own frame and
    // outlives this function. A capture would be gone with the lambda. Awaiting it here also takes
    // up its exception.
    [](QCoro::Task<> task) -> QCoro::Task<> {
      try {
        co_await std::move(task);
      } catch (...) {
      }
    }(std::move(starting));
  } catch (...) {
  }
}

const Provider<std::shared_ptr<WatchedFolders>> watchedFoldersProvider(
    "watchedFoldersProvider",
    [](Ref& ref) {
      return std::make_shared<WatchedFolders>(
          WatchedFoldersStore::inSupportFolder(ref.watch(appDirsProvider).support()));
    },
    Lifetime::keep);

const Provider<std::shared_ptr<FolderAccess>> folderAccessProvider(
    "folderAccessProvider", [](Ref&) { return std::make_shared<FolderAccess>(); }, Lifetime::keep);

const Provider<std::shared_ptr<ScanIndexStore>> scanIndexStoreProvider(
    "scanIndexStoreProvider",
    [](Ref& ref) { return std::make_shared<ScanIndexStore>(ref.watch(appDirsProvider).support()); },
    Lifetime::keep);

// Gives no writer unless it is overridden. Scans then run with null metadata, and
// finishOneTimeImports leaves out its date pass.
const Provider<std::shared_ptr<MetadataWriter>> scanMetadataWriterProvider(
    "scanMetadataWriterProvider", [](Ref&) { return std::shared_ptr<MetadataWriter>(); }, Lifetime::keep);

const Provider<std::shared_ptr<ImportController>> importControllerProvider(
    "importControllerProvider",
    [](Ref& ref) {
      auto controller = std::make_shared<ImportController>(ref.container(), ref.watch(watchedFoldersProvider),
                                                           ref.watch(folderAccessProvider),
                                                           ref.watch(scanIndexStoreProvider));
      // A scan's task may hold the controller beyond its container (the folder watch's does).
      std::weak_ptr<ImportController> held = controller;
      ref.onDispose([held] {
        if (auto each = held.lock()) each->detach();
      });
      return controller;
    },
    Lifetime::keep);

// Replaces the upload sources with ones that open files inside the watched folders. They share one
// folder list, one access object and one set of hooks.
std::vector<ProviderOverride> folderImportRootOverrides() {
  return {uploadSourcesProvider.overrideWith([](Ref& ref) {
    auto folders = ref.watch(watchedFoldersProvider);
    auto access = ref.watch(folderAccessProvider);
    // The lambda does not use access but keeps it alive: the sources below receive it by reference
    // and hold this list function.
    FolderFileSource::FolderList list = [folders, access] { return folders->list(); };
    FolderSourceHooks hooks;
    // Files are opened on the upload and preview threads; what follows runs on the UI thread, where the
    // folder list's listeners and the timers live.
    auto onUi = [](std::function<void()> work) {
      // Without an application object there is no event loop to post to, and the work runs at once
      // on the calling thread.
      if (auto* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
      else
        work();
    };
    hooks.later = [onUi](std::chrono::milliseconds delay, std::function<void()> fire) {
      // Goes to the UI thread first and sets the timer there, since a QTimer needs a thread with
      // an event loop and the caller's may have none.
      onUi([delay, fire = std::move(fire)] {
        if (auto* app = QCoreApplication::instance())
          QTimer::singleShot(delay, app, fire);
        else
          fire();
      });
    };
    // Held weakly, so a bookmark that arrives after the folder list has gone is dropped instead of
    // keeping the list alive.
    std::weak_ptr<WatchedFolders> held = folders;
    hooks.storeBookmark = [onUi, held](const std::string& id, const std::string& bookmark) {
      onUi([held, id, bookmark] {
        auto list = held.lock();
        if (!list) return;
        try {
          // Changes the bookmark on the record as it is now, so edits made since the file was
          // opened are kept.
          list->update(id, [&](WatchedFolder folder) {
            folder.bookmark = bookmark;
            return folder;
          });
        } catch (const std::exception& error) {
          logMessage(LogLevel::warning, kImportLogScope, "keeping a refreshed bookmark failed", error.what());
        }
      });
    };
    UploadSourceMap sources;
    // The key in the map and the kind given to the source have to be the same, once for photo
    // folders and once for plain-file folders.
    sources[source_kind::macosFile] =
        std::make_shared<FolderFileSource>(source_kind::macosFile, list, *access, hooks);
    sources[source_kind::folderFile] =
        std::make_shared<FolderPlainFileSource>(source_kind::folderFile, list, *access, hooks);
    return sources;
  })};
}

}  // namespace ombrel::folder_import
