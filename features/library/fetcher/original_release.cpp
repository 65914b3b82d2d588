/*
 * Queues two kinds of release on the blocking pool, so the caller does not wait for them. Each
 * task owns its fetcher and id, which keeps the fetcher alive until the release has run.
 * Exceptions are caught and logged inside the task, since none may leave a pool thread.
 */
#include "features/library/fetcher/original_release.h"

#include <QThreadPool>

#include "core/async/worker.h"
#include "core/log/log.h"
#include "features/library/fetcher/pending_media_fetcher.h"

namespace ombrel::library {

void releaseOriginalOffUi(std::shared_ptr<MediaFetcher> fetcher, std::string id) {
  if (!fetcher) return;
  blockingPool().start([fetcher = std::move(fetcher), id = std::move(id)] {
    freeCryptoStateAsThisThreadEnds();
    try {
      fetcher->releaseOriginal(id);
    } catch (...) {
      ScopedLog("fetcher").w("an original was not let go", std::current_exception());
    }
  });
}

void releaseOpenedFileOffUi(const std::shared_ptr<MediaFetcher>& fetcher, std::string id) {
  // The cast gives null for another kind of fetcher and for a null pointer, so both end here
  // without a task.
  auto pending = std::dynamic_pointer_cast<PendingMediaFetcher>(fetcher);
  if (!pending) return;
  blockingPool().start([pending = std::move(pending), id = std::move(id)] {
    freeCryptoStateAsThisThreadEnds();
    try {
      pending->release(id);
    } catch (...) {
      ScopedLog("fetcher").w("a waiting file was not let go", std::current_exception());
    }
  });
}

}  // namespace ombrel::library
