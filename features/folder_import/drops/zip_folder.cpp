/*
 * Packs a dropped folder into one zip in a slot of the drop inbox and queues it for upload.
 * zipFolder() is the coroutine that steers this: it picks the sources, opens an upload operation,
 * awaits a ZipJob and then either queues the archive or clears up and reports why not. The job
 * runs the writer on a pool of its own and shares two flags with it: one tells the writer to stop,
 * the other silences progress calls that arrive after the job is gone. Database work goes through
 * onWorker().
 */
#include "features/folder_import/drops/zip_folder.h"

#include <sys/stat.h>

#include <qcoro/qcorofuture.h>
#include <QCoreApplication>
#include <QMetaObject>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include "core/async/worker.h"
#include "core_sync/src/db/upload_operation_queries.h"
#include "core_sync/src/oplog/sync_progress.h"
#include "features/folder_import/scan/scan_rules.h"
#include "features/upload/pipeline/pipeline_log.h"

namespace ombrel::folder_import {
namespace fs = std::filesystem;

namespace {

// Archives are long jobs: they get threads of their own rather than the blocking pool's.
QThreadPool& zipPool() {
  // Made on first use and shared by the jobs that follow.
  static QThreadPool* pool = &newPoolJoinedAtEnd(2);
  return *pool;
}

// The last part of the path, ignoring slashes at its end: "/home/Trip/" gives "Trip". A path that
// is just "/" gives an empty name.
std::string zipBaseName(const std::string& path) {
  std::string_view view(path);
  while (view.size() > 1 && view.back() == '/')
    view.remove_suffix(1);
  auto slash = view.rfind('/');
  return std::string(slash == std::string_view::npos ? view : view.substr(slash + 1));
}

}  // namespace

// Tests whole parts of the path, so "a/build/x" is checked as "a", "build" and "x", and a match at
// any depth counts. An empty path is checked once, as one empty part.
bool inGeneratedFolder(const std::string& relativeDir) {
  size_t start = 0;
  while (start <= relativeDir.size()) {
    size_t slash = relativeDir.find('/', start);
    if (slash == std::string::npos) slash = relativeDir.size();
    if (isGeneratedFolderName(std::string_view(relativeDir).substr(start, slash - start))) return true;
    start = slash + 1;
  }
  return false;
}

std::shared_ptr<ZipJob> ZipJob::start(const std::string& zipName, const std::string& folderName,
                                      std::function<void(int64_t, int64_t)> onProgress, const fs::path& slot,
                                      std::vector<ZipSource> sources, Work work) {
  std::shared_ptr<ZipJob> job(new ZipJob());
  job->slot_ = slot;
  // Runs on the caller's thread, so a failure here is thrown from start() and does not become a
  // result.
  fs::create_directories(slot);
  if (!work) work = writeZip;
  // The worker gets copies of the two shared flags and not the job itself. Holding the job would
  // keep it alive for as long as the writer runs, and its destructor could not stop the writer.
  auto stop = job->stop_;
  auto alive = job->alive_;
  // The writer fills this name, and the rename below gives the archive its final one. A file under
  // the final name is therefore complete.
  const std::string tempPath = (slot / "zip.part").string();
  const std::string finalPath = (slot / zipName).string();
  job->future_ = QtConcurrent::run(
      &zipPool(), [=, work = std::move(work), sources = std::move(sources)]() -> std::optional<ZipResult> {
        // Called on the worker thread. The numbers are copied and posted to the application's
        // thread, where the flag is read when the call arrives, which may be after the job has
        // ended.
        auto progress = [&](int64_t files, int64_t bytes) {
          QMetaObject::invokeMethod(
              QCoreApplication::instance(),
              [alive, onProgress, files, bytes] {
                if (*alive && onProgress) onProgress(files, bytes);
              },
              Qt::QueuedConnection);
        };
        try {
          ZipResult result = work(folderName, progress, sources, tempPath, [stop] { return stop->load(); });
          // An archive without entries keeps its temporary name. zipFolder() treats it as a
          // failure and removes the slot.
          if (!result.error && result.entries > 0 && ::rename(tempPath.c_str(), finalPath.c_str()) != 0)
            return ZipResult{0, {}, std::string(std::strerror(errno)), errno};
          return result;
        } catch (const std::system_error& error) {
          // Keeps the error number, which zipFolder() needs to tell a full disk from other
          // failures.
          return ZipResult{0, {}, std::string(error.code().message()), error.code().value()};
        } catch (...) {
          logMessage(LogLevel::warning, kDropLogScope, "the zip worker ended without a result",
                     exceptionType(std::current_exception()));
          return std::nullopt;
        }
      });
  return job;
}

ZipJob::~ZipJob() {
  *alive_ = false;
  // The stop has to come before the wait, or the wait would last until the whole archive is
  // written. Unlike cancel(), this leaves the slot on disk, as a finished archive still has to be
  // uploaded from there.
  stop_->store(true);
  future_.waitForFinished();
}

QCoro::Task<std::optional<ZipResult>> ZipJob::result() {
  // The coroutine awaits its own copy, so it does not use the job's member after it has been
  // suspended.
  auto future = future_;
  co_return co_await future;
}

// Blocks the caller until the writer has returned, then deletes the slot with whatever is in it, a
// finished archive included. Further calls do nothing.
void ZipJob::cancel() {
  if (cancelled_) return;
  cancelled_ = true;
  stop_->store(true);
  // The writer checks the flag per MiB: it has stopped writing before the slot goes.
  future_.waitForFinished();
  std::error_code ignored;
  fs::remove_all(slot_, ignored);
}

// The folder and the callbacks are taken by value because the coroutine outlives the call. The
// problems list is a pointer and must stay valid until the task has ended.
QCoro::Task<> zipFolder(DroppedFolder folder, ZipFolderRun run, std::optional<std::string> intoFolderId,
                        std::vector<ImportProblem>* problems, bool skipGenerated) {
  const std::string folderName = zipBaseName(folder.path);
  const std::string zipName = zipNameFor(folderName);
  std::vector<ZipSource> sources;
  for (const auto& file : folder.files)
    if (!skipGenerated || !inGeneratedFolder(file.relativeDir))
      sources.push_back({file.path, file.relativeDir});
  for (const auto& path : folder.unreadable) {
    // Shows paths inside the folder relative to it. The added slash keeps "/x/Trip2/a" from being
    // taken as part of "/x/Trip".
    std::string name = path.starts_with(folder.path + "/") ? path.substr(folder.path.size() + 1) : path;
    problems->push_back({shownName(name), kZipUnreadableEntry, shownName(path)});
  }
  DropInbox inbox(run.supportDir);
  const fs::path slot = inbox.newSlot();
  const std::string slotName = slot.filename().string();
  // One key for the operation's bookmark id, the activity line and the running callback.
  const std::string key = "zip:" + slotName;
  // Counted here because the sources are moved into the job further down.
  const std::string total = sync::groupedCount(int64_t(sources.size()));
  auto db = run.library->db;
  const int64_t now = run.clock->nowMs();
  auto opening = onWorker([db, zipName, now, key] {
    return sync::db::operationFor(*db, "files", zipName, now, std::nullopt, key);
  });
  const int64_t operation = co_await std::move(opening);

  // Entered after the operation exists, so an error before this point leaves no live entry behind.
  // It is taken out again at the end, whatever the outcome.
  DropInbox::addLiveZipSlot(slotName);
  run.activity(key, "Zipping " + total + " files");
  std::shared_ptr<ZipJob> job;
  std::exception_ptr failure;
  try {
    auto activity = run.activity;
    job = ZipJob::start(
        zipName, folderName,
        [activity, key, total](int64_t files, int64_t) {
          activity(key, "Zipping " + sync::groupedCount(files) + " of " + total + " files");
        },
        slot, std::move(sources), run.work);
    if (run.running) run.running(key, job);
    auto waiting = job->result();
    std::optional<ZipResult> result = co_await std::move(waiting);

    // Asked after the writer has ended, since the library may have been locked while it ran.
    const bool locked = run.libraryLocked && run.libraryLocked();
    // A missing result counts as a stop only when the library is locked. Without a lock it is
    // handled as a failure below.
    if (job->cancelled() || (!result && locked)) {
      job->cancel();
      // Caught at the end of this function, so the clean-up still runs before the caller sees it.
      if (locked) throw ZipLocked();
    } else {
      // A writer that ended without a result failed like one that could not write.
      if (!result)
        result = ZipResult{0, {}, std::string("the zip worker ended without a result"), std::nullopt};
      // Single files that could not be read are reported even when the rest of the archive is
      // queued.
      for (const auto& each : result->failures)
        problems->push_back(
            {shownName(each.path), kZipUnreadableFile,
             each.message + " (errno " + (each.error ? std::to_string(*each.error) : "-") + ")"});
      if (result->error || result->entries == 0) {
        // Removes the slot first and then the operation, so a failed zip leaves neither behind.
        job->cancel();
        auto deleting = onWorker([db, operation] { sync::db::deleteUploadOperation(*db, operation); });
        co_await std::move(deleting);
        const char* reason = !result->error              ? kZipNothingRead
                             : result->errorNumber == 28 ? kZipDiskFull
                                                         : kZipNotWritten;
        problems->push_back({shownName(zipName), reason, result->error.value_or("")});
      } else {
        const fs::path archive = slot / zipName;
        auto queueing =
            onWorker([db, operation, archive, zipName, files = run.files, intoFolderId]() -> int64_t {
              // The operation may have been cancelled or deleted while the zip was being written.
              // In that case -1 is returned and nothing is queued.
              auto still = db->call([operation](sync::db::DbContext& c) {
                return !c.select("SELECT id FROM upload_operations WHERE id = ? AND cancelled_ms IS NULL",
                                 {sync::db::DbValue(operation)})
                            .empty();
              });
              if (!still) return -1;
              struct stat info {};
              if (::stat(archive.c_str(), &info) != 0)
                throw std::system_error(errno, std::generic_category());
              SourceCandidate candidate;
              candidate.sourceId = archive.string();
              candidate.displayName = zipName;
              candidate.sizeBytes = info.st_size;
              return files ? files->importCandidates({candidate}, intoFolderId, operation) : 0;
            });
        // A negative count removes the archive, a positive one starts the uploads. Zero leaves the
        // archive in its slot without starting anything.
        const int64_t queued = co_await std::move(queueing);
        if (queued < 0)
          job->cancel();
        else if (queued > 0 && run.startUploads)
          run.startUploads();
      }
    }
  } catch (...) {
    // Held back so that success, failure and lock share the clean-up below, and rethrown after it.
    failure = std::current_exception();
  }
  if (run.running) run.running(key, nullptr);
  DropInbox::removeLiveZipSlot(slotName);
  run.activity(key, std::nullopt);
  if (failure) std::rethrow_exception(failure);
}

}  // namespace ombrel::folder_import
