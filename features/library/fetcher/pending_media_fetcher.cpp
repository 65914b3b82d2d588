/*
 * Routes requests for media between the local sources of files in the upload queue and a wrapped
 * fetcher. Thumbnails, originals and seekable readers ask isPending() first; MIME types, holds and
 * cancels go straight to the wrapped fetcher. A file can leave the queue between that check and
 * the read on a worker, so the local paths look at the queue again when the source gives nothing,
 * and then turn to the wrapped fetcher.
 */
#include "features/library/fetcher/pending_media_fetcher.h"

#include "core/async/worker.h"
#include "features/upload/pending/pending_previews.h"

namespace ombrel::library {

PendingMediaFetcher::PendingMediaFetcher(std::shared_ptr<MediaFetcher> inner,
                                         std::shared_ptr<PendingPreviews> previews)
    : inner_(std::move(inner)), previews_(std::move(previews)) {}

namespace {

// A file whose local source gave nothing may have landed in the meantime: then the store answers for it.
bool landedSincePendingFetcher(PendingPreviews& previews, const std::string& id) {
  try {
    return !previews.inQueue(id);
  } catch (...) {
    // A queue that cannot be asked counts as still holding the file, so the caller keeps the local
    // outcome: no preview, or the original's own exception.
    return false;
  }
}

}  // namespace

QCoro::Task<std::optional<Bytes>> PendingMediaFetcher::preview(std::string id, bool large) {
  const ThumbKind kind = large ? ThumbKind::large : ThumbKind::small;
  // Copied before the first co_await: no member is read after it, so the task can go on even if
  // this object is destroyed while the worker runs.
  auto inner = inner_;
  auto work = onWorker([previews = previews_, id, kind] {
    // get() blocks until the preview is there, which is why this runs on a worker. The queue is
    // asked again only when no bytes came.
    auto bytes = previews->preview(id, kind).get();
    const bool landed = !bytes && landedSincePendingFetcher(*previews, id);
    return std::make_pair(std::move(bytes), landed);
  });
  auto answer = co_await std::move(work);
  if (!answer.second) co_return std::move(answer.first);
  auto stored = large ? inner->largeThumbnail(id) : inner->smallThumbnail(id);
  co_return co_await std::move(stored);
}

QCoro::Task<std::filesystem::path> PendingMediaFetcher::pendingOriginal(std::string id, Progress onProgress) {
  auto inner = inner_;
  auto work = onWorker([previews = previews_, id]() -> std::optional<std::filesystem::path> {
    try {
      return std::filesystem::path(previews->original(id));
    } catch (const PendingOriginalUnavailable&) {
      // Still in the queue means the local file really cannot be opened, so the exception goes on
      // to the caller. Otherwise the empty result sends the coroutine to the wrapped fetcher.
      if (!landedSincePendingFetcher(*previews, id)) throw;
      return std::nullopt;
    }
  });
  auto local = co_await std::move(work);
  if (local) co_return *local;
  // Only this path uses onProgress; a local file is returned without a report.
  auto stored = inner->original(id, std::move(onProgress));
  co_return co_await std::move(stored);
}

QCoro::Task<std::optional<Bytes>> PendingMediaFetcher::smallThumbnail(std::string id) {
  if (previews_->isPending(id)) return preview(std::move(id), false);
  return inner_->smallThumbnail(std::move(id));
}

QCoro::Task<std::optional<Bytes>> PendingMediaFetcher::largeThumbnail(std::string id) {
  if (previews_->isPending(id)) return preview(std::move(id), true);
  return inner_->largeThumbnail(std::move(id));
}

void PendingMediaFetcher::releaseThumb(const std::string& id, bool large) {
  // The file may have landed since its thumbnail was asked for, so either side may have served it
  // and both are told.
  previews_->cancelPreview({id, large ? ThumbKind::large : ThumbKind::small});
  inner_->releaseThumb(id, large);
}

QCoro::Task<std::optional<std::string>> PendingMediaFetcher::mimeOf(std::string id) {
  return inner_->mimeOf(std::move(id));
}

QCoro::Task<std::shared_ptr<SeekableOriginal>> PendingMediaFetcher::openSeekable(std::string id) {
  if (previews_->isPending(id)) {
    // The caller needs a task even for a null answer, so this small coroutine finishes at once
    // with one.
    return []() -> QCoro::Task<std::shared_ptr<SeekableOriginal>> {
      co_return std::shared_ptr<SeekableOriginal>();
    }();
  }
  return inner_->openSeekable(std::move(id));
}

QCoro::Task<std::filesystem::path> PendingMediaFetcher::original(std::string id, Progress onProgress) {
  if (!previews_->isPending(id)) return inner_->original(std::move(id), std::move(onProgress));
  return pendingOriginal(std::move(id), std::move(onProgress));
}

void PendingMediaFetcher::holdOriginal(const std::string& id) {
  inner_->holdOriginal(id);
}

void PendingMediaFetcher::releaseOriginal(const std::string& id) {
  inner_->releaseOriginal(id);
}

// Reaches only the wrapped fetcher; the use of a local source opened by original() is given back
// through release().
QCoro::Task<> PendingMediaFetcher::cancelOriginal(std::string id) {
  return inner_->cancelOriginal(std::move(id));
}

void PendingMediaFetcher::release(const std::string& id) {
  previews_->release(id);
}

}  // namespace ombrel::library
