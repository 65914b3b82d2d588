/*
 * Serves thumbnails, MIME types and originals by running the blocking calls of a shared
 * StoredMedia on other threads and handing the results back as tasks. Thumbnails wait on a pool of
 * their own, a download of an original gets its own thread, and the rest goes to the common
 * workers. An original is looked up in the cache first, then joined to a running download or
 * started as a new one. The download records belong to the UI thread, so the download's thread
 * reaches them only through steps queued there.
 */
#include "features/library/fetcher/s3_media_fetcher.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPromise>
#include <QThreadPool>
#include <thread>

#include "core_base/src/loose_threads.h"
#include "features/library/fetcher/mime_table.h"
#include "features/library/thumbs/thumb_cache.h"

namespace ombrel::library {

namespace fs = std::filesystem;

namespace {

// Waits for thumbnails off the UI thread: as many as the fetcher reads at once, the newest request first.
QThreadPool& thumbWaitPool() {
  static QThreadPool* pool = &newPoolJoinedAtEnd(16);
  return *pool;
}

// Runs `work` on the pool and carries its value, or its exception as an exception_ptr, through a
// promise to the waiting task. The exception has to be caught inside the closure, since none may
// leave a pool thread.
template <class R, class F>
QCoro::Task<R> onThumbWaiter(F work) {
  // The count is the task's priority, and QThreadPool takes the higher number first: request 7
  // overtakes a request 6 that still waits. The mask keeps the priority between 0 and 1073741823;
  // past that it starts again at 0.
  static std::atomic<int> newest{0};
  auto promise = std::make_shared<QPromise<WorkerOutcome<R>>>();
  auto future = promise->future();
  promise->start();
  thumbWaitPool().start(
      [promise, work = std::move(work)]() mutable {
        freeCryptoStateAsThisThreadEnds();
        WorkerOutcome<R> outcome;
        try {
          outcome.value.emplace(work());
        } catch (...) {
          outcome.error = std::current_exception();
        }
        promise->addResult(std::move(outcome));
        promise->finish();
      },
      newest++ & 0x3fffffff);
  return awaitWorker<R>(std::move(future));
}

}  // namespace

// One running download of an original, shared by its callers; touched on the UI thread only.
struct S3MediaFetcher::Download {
  CancelToken cancel;
  // Starts at 1 for the caller that began the download; each caller that joins adds one and
  // cancelOriginal() takes one off.
  int waiters = 1;
  std::vector<Progress> listeners;
  std::optional<std::pair<int64_t, int64_t>> lastProgress;
  QFuture<WorkerOutcome<fs::path>> file;

  void addListener(const Progress& listener) {
    // Calling an empty function would throw in report(), so it is not kept.
    if (!listener) return;
    listeners.push_back(listener);
    // A caller that joins late hears the latest state at once: after report(300, 1000) it is
    // called with 300 and 1000 right here.
    if (lastProgress) listener(lastProgress->first, lastProgress->second);
  }
  void report(int64_t done, int64_t total) {
    lastProgress = {done, total};
    for (const auto& listener : listeners)
      listener(done, total);
  }
};

namespace {

// Fills in only the functions that are empty, so a caller's own lookups win.
StoredMediaParts withMimeTable(StoredMediaParts parts) {
  if (!parts.extensionOfMime) parts.extensionOfMime = extensionOfMime;
  if (!parts.mimeOfName) parts.mimeOfName = mimeOfName;
  return parts;
}

}  // namespace

S3MediaFetcher::S3MediaFetcher(StoredMediaParts parts)
    : stored_(std::make_shared<StoredMedia>(withMimeTable(std::move(parts)))) {}

S3MediaFetcher::~S3MediaFetcher() = default;

QCoro::Task<std::optional<Bytes>> S3MediaFetcher::smallThumbnail(std::string id) {
  return thumbnail(std::move(id), ThumbKind::small);
}

QCoro::Task<std::optional<Bytes>> S3MediaFetcher::largeThumbnail(std::string id) {
  return thumbnail(std::move(id), ThumbKind::large);
}

QCoro::Task<std::optional<Bytes>> S3MediaFetcher::thumbnail(std::string id, ThumbKind kind) {
  // A hit in memory is copied out at once, without a turn on the pool.
  if (auto hit = stored_->parts().thumbCache->memoryHit(id, kind)) co_return Bytes(*hit);
  // The closure holds the StoredMedia and not the fetcher, so it can finish after the fetcher is
  // gone.
  auto work =
      onThumbWaiter<std::optional<Bytes>>([stored = stored_, id, kind] { return stored->thumb(id, kind); });
  co_return co_await std::move(work);
}

// Thumbnail requests are not tracked here, so there is nothing to give back.
void S3MediaFetcher::releaseThumb(const std::string&, bool) {}

QCoro::Task<std::optional<std::string>> S3MediaFetcher::mimeOf(std::string id) {
  auto work = onWorker([stored = stored_, id] { return stored->mimeOf(id); });
  co_return co_await std::move(work);
}

QCoro::Task<std::shared_ptr<SeekableOriginal>> S3MediaFetcher::openSeekable(std::string id) {
  auto work = onWorker([stored = stored_, id] { return stored->openSeekable(id); });
  co_return co_await std::move(work);
}

std::shared_ptr<S3MediaFetcher::Download> S3MediaFetcher::startDownload(const std::string& id) {
  auto download = std::make_shared<Download>();
  auto promise = std::make_shared<QPromise<WorkerOutcome<fs::path>>>();
  download->file = promise->future();
  promise->start();
  // Listed before the thread starts, so the next caller for this id joins this download.
  downloads_[id] = download;
  // The thread holds both only weakly: a queued step that comes after their end locks nothing and
  // does nothing.
  std::weak_ptr<Download> weakDownload = download;
  std::weak_ptr<S3MediaFetcher> weakSelf = weak_from_this();
  auto onUi = [](std::function<void()> step) {
    // Past the application's end nobody waits any more.
    if (auto* app = QCoreApplication::instance())
      QMetaObject::invokeMethod(app, std::move(step), Qt::QueuedConnection);
  };
  DownloadProgress report = [weakDownload, onUi](int64_t done, int64_t total) {
    onUi([weakDownload, done, total] {
      if (auto live = weakDownload.lock()) live->report(done, total);
    });
  };
  // The copied token shares its state with the record's, which is how cancelJob() reaches the
  // running fetch.
  startLoose("original fetch", [stored = stored_, id, cancel = download->cancel, report, promise, weakSelf,
                                weakDownload, onUi] {
    WorkerOutcome<fs::path> outcome;
    try {
      outcome.value = stored->fetchOriginal(id, cancel, report);
    } catch (...) {
      outcome.error = std::current_exception();
    }
    // The download leaves the list first, then the waiters hear of the end; progress reports queued
    // before reach them earlier still. The promise is finished here, never by a queued step: a step still
    // queued when the application ends is destroyed with the queue, and an unfinished promise destroyed
    // there posts into that very queue and hangs the exit.
    onUi([weakSelf, weakDownload, id] {
      if (auto self = weakSelf.lock()) {
        // Only this download's own entry is erased; another download listed under the same id has
        // to stay.
        auto found = self->downloads_.find(id);
        if (found != self->downloads_.end() && found->second == weakDownload.lock())
          self->downloads_.erase(found);
      }
    });
    promise->addResult(outcome);
    promise->finish();
  });
  return download;
}

QCoro::Task<std::filesystem::path> S3MediaFetcher::original(std::string id, Progress onProgress) {
  // Keeps the fetcher alive across the awaits, since downloads_ is used after the first one.
  auto self = shared_from_this();
  auto lookup = onWorker([cache = stored_->parts().originalCache, id] { return cache->fileFor(id); });
  auto cached = co_await std::move(lookup);
  if (cached) {
    if (onProgress) onProgress(1, 1);
    co_return *cached;
  }
  std::shared_ptr<Download> download;
  // Nothing suspends between this lookup and the new entry in startDownload(), so two callers on
  // the UI thread cannot both start a download of one file.
  if (auto found = downloads_.find(id); found != downloads_.end()) {
    download = found->second;
    ++download->waiters;
  } else {
    download = startDownload(id);
  }
  download->addListener(onProgress);
  auto file = awaitWorker<fs::path>(download->file);
  co_return co_await std::move(file);
}

void S3MediaFetcher::holdOriginal(const std::string& id) {
  stored_->parts().originalCache->hold(id);
}

void S3MediaFetcher::releaseOriginal(const std::string& id) {
  stored_->parts().originalCache->release(id);
}

QCoro::Task<> S3MediaFetcher::cancelJob(std::shared_ptr<Download> download) {
  download->cancel.cancel();
  // The future is awaited directly and its outcome dropped, so the error of the cancelled fetch
  // reaches the callers of original() but not the one who cancels.
  auto ended = download->file;
  co_await ended;
}

QCoro::Task<> S3MediaFetcher::cancelOriginal(std::string id) {
  auto self = shared_from_this();
  auto found = downloads_.find(id);
  if (found == downloads_.end()) co_return;
  auto download = found->second;
  // With two callers the first cancel goes from 2 to 1 and returns while the download runs on; the
  // second goes from 1 to 0 and stops it.
  if (--download->waiters > 0) co_return;
  auto job = cancelJob(download);
  co_await std::move(job);
}

// Leaves the count of waiters alone; they learn of the end through the future they share.
QCoro::Task<> S3MediaFetcher::cancelDownload(std::string id) {
  auto self = shared_from_this();
  auto found = downloads_.find(id);
  if (found == downloads_.end()) co_return;
  auto job = cancelJob(found->second);
  co_await std::move(job);
}

QCoro::Task<std::shared_ptr<BucketOriginal>> S3MediaFetcher::originalFromBucket(std::string id) {
  auto work = onWorker([stored = stored_, id] { return stored->originalFromBucket(id); });
  co_return co_await std::move(work);
}

int S3MediaFetcher::downloadWaiters(const std::string& id) const {
  auto found = downloads_.find(id);
  return found == downloads_.end() ? 0 : found->second->waiters;
}

}  // namespace ombrel::library
