/*
 * Produces thumbnails, and opens local originals, for files that still wait to upload. A request
 * enters schedule(), waits in queue_, is moved to dispatched_ by pumpLocked() and is worked off by
 * a worker thread in run(), which answers through a shared future; an empty answer stands for
 * failed, cancelled and disposed alike. original() and release() form a second, separate path that
 * counts holders per file. One mutex guards the tables of both paths, while decoding, database
 * reads, opening and closing happen outside it.
 */
#include "features/upload/pending/pending_previews.h"

#include "core_base/src/log.h"
#include "core_base/src/loose_threads.h"
#include "core_sync/src/db/tables/upload_queue_g.h"
#include "core_sync/src/db/upload_queue_queries.h"
#include "features/upload/pending/pending_preparer.h"
#include "features/upload/pipeline/pipeline_log.h"

namespace ombrel {
namespace {

constexpr const char* kPreviewLogScope = "upload.preview";
constexpr int kSmallDecodeEdge = 640;

class AssetThumbnailTimeout : public std::runtime_error {
 public:
  AssetThumbnailTimeout() : std::runtime_error("AssetThumbnailTimeout") {}
};

// Only the type of the exception is logged, not its message.
void logFine(const std::string& message, const std::exception_ptr& error) {
  logMessage(LogLevel::fine, kPreviewLogScope, message + exceptionType(error));
}

}  // namespace

std::optional<media::ThumbnailSet> makeThumbnails(const media::Thumbnailer& thumbnailer,
                                                  const std::string& path, media::MediaKind kind,
                                                  int largeEdge) {
  if (largeEdge <= 0) return std::nullopt;
  switch (kind) {
    case media::MediaKind::image:
    case media::MediaKind::raw:
      return thumbnailer.imageThumbnails(path, largeEdge);
    case media::MediaKind::video:
      return thumbnailer.videoThumbnails(path, largeEdge);
    case media::MediaKind::file:
    case media::MediaKind::unknown:
      break;
  }
  return std::nullopt;
}

// A null thumbnailer is replaced by a default one, so makePreview() can dereference it unchecked.
PendingPreviews::PendingPreviews(std::shared_ptr<sync::db::LibraryDb> db, std::shared_ptr<PendingStore> store,
                                 std::shared_ptr<UploadSourceRegistry> sources,
                                 std::shared_ptr<media::Thumbnailer> thumbnailer, Clock& clock)
    : db_(std::move(db)),
      store_(std::move(store)),
      sources_(std::move(sources)),
      thumbnailer_(thumbnailer ? std::move(thumbnailer) : std::make_shared<media::Thumbnailer>()),
      clock_(clock) {
  for (size_t i = 0; i < kPreviewJobs; ++i)
    workers_.emplace_back([this] { workerLoop(); });
}

PendingPreviews::~PendingPreviews() {
  dispose();
  {
    // The flag is set under the mutex so that a worker between testing its wait condition and
    // falling asleep cannot miss the wake-up.
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  wake_.notify_all();
  // Joining waits for jobs already dispatched, since a worker leaves only once dispatched_ is
  // empty.
  for (auto& worker : workers_)
    worker.join();
}

PreviewResult PendingPreviews::previewOfRow(const UploadQueueRow& row) {
  // The row is copied into the job, which may run after the caller's reference is gone. Its key,
  // such as "row:42", differs from the file id key, so the same file asked for both ways gives two
  // jobs.
  return schedule(rowKey(row.id()), [this, row] { return makePreview(row, ThumbKind::small); });
}

void PendingPreviews::cancelRowPreview(int64_t rowId) {
  cancelPreview(rowKey(rowId));
}

PreviewResult PendingPreviews::preview(const std::string& fileId, ThumbKind kind) {
  return schedule({fileId, kind}, [this, fileId, kind] { return previewOf(fileId, kind); });
}

bool PendingPreviews::isPending(const std::string& fileId) const {
  // A landed file is still listed for a while, but its queue row is gone and the store holds it.
  const auto index = store_->current();
  // Both tests use one index, so a publish in between cannot mix two states.
  return index->contains(fileId) && !index->landed().contains(fileId);
}

bool PendingPreviews::inQueue(const std::string& fileId) {
  // A done row stays behind a while, its file in the store already.
  auto row = rowOf(fileId);
  return row && row->status() != sync::db::queue_status::done;
}

PreviewResult PendingPreviews::schedule(JobKey key, std::function<PreviewBytes()> work) {
  std::lock_guard lock(mutex_);
  // After dispose the caller gets a future that is already answered, so waiting on it cannot hang.
  if (disposed_) {
    std::promise<PreviewBytes> none;
    none.set_value(std::nullopt);
    return none.get_future().share();
  }
  // The job stays in jobs_ while it runs, so a request that comes during the work joins it too.
  // Each joined request adds a waiter that cancelPreview() can take back.
  if (auto found = jobs_.find(key); found != jobs_.end()) {
    ++found->second->waiters;
    return found->second->result;
  }
  auto job = std::make_shared<Job>();
  job->key = key;
  job->work = std::move(work);
  job->result = job->promise.get_future().share();
  jobs_[key] = job;
  queue_.push_back(job);
  pumpLocked();
  return job->result;
}

// Needs mutex_ held. running_ counts dispatched jobs, even those no worker has picked up yet. With
// three slots and requests A to E, A, B and C go out at once; when one of them ends, E goes before
// D.
void PendingPreviews::pumpLocked() {
  // The newest request first: the screen most likely still shows what was asked for last.
  while (running_ < kPreviewJobs && !queue_.empty()) {
    auto job = queue_.back();
    queue_.pop_back();
    job->started = true;
    ++running_;
    dispatched_.push_back(job);
    wake_.notify_one();
  }
}

void PendingPreviews::workerLoop() {
  while (true) {
    std::shared_ptr<Job> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return ending_ || !dispatched_.empty(); });
      // Reached with an empty list only when ending, so dispatched jobs are still answered before
      // the thread leaves.
      if (dispatched_.empty()) return;
      job = dispatched_.front();
      dispatched_.pop_front();
    }
    run(job);
  }
}

void PendingPreviews::run(const std::shared_ptr<Job>& job) {
  PreviewBytes bytes;
  try {
    bytes = job->work();
  } catch (...) {
    // A failure becomes an empty answer, so callers of the future never see the exception and the
    // worker thread survives.
    logFine("no preview: ", std::current_exception());
    bytes.reset();
  }
  std::lock_guard lock(mutex_);
  --running_;
  // The entry is removed only if it is still this very job; dispose() may have cleared the table
  // meanwhile.
  if (auto found = jobs_.find(job->key); found != jobs_.end() && found->second == job) jobs_.erase(found);
  if (!job->completed) {
    job->completed = true;
    // A promise can be set only once, hence the completed flag. Bytes made after dispose are
    // dropped for an empty answer.
    job->promise.set_value(disposed_ ? std::nullopt : std::move(bytes));
  }
  if (!disposed_) pumpLocked();
}

void PendingPreviews::cancelPreview(const JobKey& key) {
  std::lock_guard lock(mutex_);
  auto found = jobs_.find(key);
  if (found == jobs_.end() || found->second->started) return;
  auto job = found->second;
  // With two waiters the first cancel leaves the job queued for the other; the second takes it out
  // of both queue_ and jobs_ and answers it empty.
  if (--job->waiters > 0) return;
  std::erase(queue_, job);
  jobs_.erase(found);
  job->completed = true;
  job->promise.set_value(std::nullopt);
}

PreviewBytes PendingPreviews::previewOf(const std::string& fileId, ThumbKind kind) {
  auto row = rowOf(fileId);
  if (!row) return std::nullopt;
  return makePreview(*row, kind);
}

// Goes from file id to row id through the store's index, then reads the row from the database, so
// the result is fresher than the index.
std::optional<UploadQueueRow> PendingPreviews::rowOf(const std::string& fileId) {
  auto item = store_->current()->lookup(fileId);
  if (!item) return std::nullopt;
  return sync::db::queueRowById(*db_, item->rowId);
}

PreviewBytes PendingPreviews::makePreview(const UploadQueueRow& row, ThumbKind kind) {
  auto source = sources_->lookup(row.sourceKind());
  if (!source) return std::nullopt;
  const bool large = kind == ThumbKind::large;
  // These sources deliver a thumbnail themselves, so nothing is opened or decoded here.
  if (dynamic_cast<AssetPreviewSource*>(source.get()))
    return assetThumbnail(source, row, large ? media::kDefaultLargeEdge : media::kSmallEdge);

  // When the row gives no usable kind, it is derived from the display name; if that fails too,
  // makeThumbnails() returns nothing.
  auto mediaKind = row.mediaKind() ? media::mediaKindFromName(*row.mediaKind()) : media::MediaKind::unknown;
  if (mediaKind == media::MediaKind::unknown)
    mediaKind = media::mediaKindOf(sniffMimeType(row.displayName()));
  auto opened = openSourceForPreview(*source, row);
  std::optional<media::ThumbnailSet> set;
  try {
    // A small preview is taken from a 640-pixel decode; the 320-pixel JPEG of that set is the answer.
    set = makeThumbnails(*thumbnailer_, opened.path, mediaKind,
                         large ? media::kDefaultLargeEdge : kSmallDecodeEdge);
  } catch (...) {
    // The source is closed on the failing path as well, and only after decoding, because the path
    // is read during it.
    if (opened.close) opened.close();
    throw;
  }
  if (opened.close) opened.close();
  if (!set) return std::nullopt;
  return large ? set->large() : set->small();
}

PreviewBytes PendingPreviews::assetThumbnail(const std::shared_ptr<UploadSource>& source,
                                             const UploadQueueRow& row, int edge) {
  // Shared between the job and the loose thread, so a call that ends after the timeout still
  // writes into live memory.
  struct Answer {
    PreviewBytes bytes;
    std::exception_ptr error;
    CancelToken done;
  };
  auto answer = std::make_shared<Answer>();
  // The asset call cannot be interrupted: past the limit the job gives up and the call ends on its own.
  startLoose("asset thumbnail", [answer, source, row, edge] {
    try {
      answer->bytes = dynamic_cast<AssetPreviewSource&>(*source).previewThumbnail(row, edge);
    } catch (...) {
      answer->error = std::current_exception();
    }
    // Signals the waiting job, so it must come after bytes or error is written.
    answer->done.cancel();
  });
  // The token ends the sleep early; the second test accepts an answer that arrives just at the
  // limit. The worker is blocked for this whole wait.
  bool finished = clock_.sleepFor(kAssetThumbnailLimit, &answer->done) || answer->done.isCancelled();
  if (!finished) throw AssetThumbnailTimeout();
  if (answer->error) std::rethrow_exception(answer->error);
  return answer->bytes;
}

std::optional<OpenedSource> PendingPreviews::open(const std::string& fileId) {
  auto row = rowOf(fileId);
  if (!row) return std::nullopt;
  auto source = sources_->lookup(row->sourceKind());
  if (!source) return std::nullopt;
  return openSourceForPreview(*source, *row);
}

std::string PendingPreviews::original(const std::string& fileId) {
  std::shared_ptr<Held> held;
  std::optional<std::promise<std::optional<OpenedSource>>> opener;
  {
    std::lock_guard lock(mutex_);
    if (disposed_) throw PendingOriginalUnavailable();
    if (auto found = held_.find(fileId); found != held_.end()) {
      held = found->second;
      ++held->holders;
    } else {
      // The entry is put in the table before the source is opened, so a second caller finds it and
      // waits on the same future instead of opening again.
      opener.emplace();
      held = std::make_shared<Held>();
      held->opening = opener->get_future().share();
      held_[fileId] = held;
    }
  }
  // The first holder opens the source; later ones wait for the same opening.
  if (opener) {
    try {
      opener->set_value(open(fileId));
    } catch (...) {
      opener->set_exception(std::current_exception());
    }
  }
  // Drops a failed opening so that the next call tries afresh. The identity test protects a newer
  // entry under the same id.
  auto forget = [&] {
    std::lock_guard lock(mutex_);
    if (auto found = held_.find(fileId); found != held_.end() && found->second == held) held_.erase(found);
  };
  std::optional<OpenedSource> opened;
  try {
    opened = held->opening.get();
  } catch (...) {
    logFine("a waiting file could not be opened: ", std::current_exception());
    forget();
    throw PendingOriginalUnavailable();
  }
  if (!opened) {
    forget();
    throw PendingOriginalUnavailable();
  }
  bool disposed = false;
  {
    std::lock_guard lock(mutex_);
    disposed = disposed_;
  }
  // If dispose() ran during the opening, it has taken the entry and closes the source itself;
  // release() then finds nothing to do.
  if (disposed) {
    release(fileId);
    throw PendingOriginalUnavailable();
  }
  return opened->path;
}

// Pairs with one successful original(). With two holders the first release only lowers the count
// and the second closes the source; an unknown id is ignored.
void PendingPreviews::release(const std::string& fileId) {
  std::shared_ptr<Held> held;
  {
    std::lock_guard lock(mutex_);
    auto found = held_.find(fileId);
    if (found == held_.end()) return;
    if (--found->second->holders > 0) return;
    held = found->second;
    held_.erase(found);
  }
  releaseHeld(*held);
}

void PendingPreviews::releaseHeld(const Held& held) {
  try {
    // Waits for an opening still in progress. A failed one rethrows here and is merely logged.
    auto opened = held.opening.get();
    if (opened && opened->close) opened->close();
  } catch (...) {
    logFine("releasing a waiting file failed: ", std::current_exception());
  }
}

// Runs its work once. Queued jobs are answered empty here, whereas dispatched ones are left to
// run(), which answers them empty.
void PendingPreviews::dispose() {
  std::map<std::string, std::shared_ptr<Held>> held;
  {
    std::lock_guard lock(mutex_);
    if (disposed_) return;
    disposed_ = true;
    for (auto& job : queue_)
      if (!job->completed) {
        job->completed = true;
        job->promise.set_value(std::nullopt);
      }
    queue_.clear();
    jobs_.clear();
    // Taken out under the lock and closed after it, as closing can wait for an opening.
    held.swap(held_);
  }
  for (const auto& [id, entry] : held)
    releaseHeld(*entry);
}

}  // namespace ombrel
