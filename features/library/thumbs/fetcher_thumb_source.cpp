/*
 * Passes requests through one queue to a fixed set of threads, each blocking on the fetcher's
 * result and then calling the request's callback. The mutex guards the queue and the stop flag;
 * callbacks run with it released, so they may make new requests.
 */
#include "features/library/thumbs/fetcher_thumb_source.h"

namespace ombrel::library {

FetcherThumbSource::FetcherThumbSource(ThumbCache& cache, ThumbFetcher& fetcher, PendingCheck pending)
    : cache_(cache), fetcher_(fetcher), pending_(std::move(pending)) {
  // The threads use the mutex, queue and flag at once; these exist already because waiters_ is
  // declared last.
  for (int i = 0; i < kThumbReadsAtOnce; ++i)
    waiters_.emplace_back([this] { wait(); });
}

FetcherThumbSource::~FetcherThumbSource() {
  std::deque<Request> left;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Emptied under the same lock that sets the flag, so a request is answered either by a waiter
    // or below, not by both.
    left.swap(queue_);
  }
  wake_.notify_all();
  for (auto& waiter : waiters_)
    waiter.join();
  for (auto& request : left)
    request.done(nullptr);
}

ThumbSource::Picture FetcherThumbSource::memoryHit(std::string_view fileId, ThumbKind kind) {
  return cache_.memoryHit(fileId, kind);
}

ThumbSource::Hold FetcherThumbSource::request(const std::string& fileId, ThumbKind kind,
                                              std::function<void(Picture)> done) {
  {
    std::lock_guard lock(mutex_);
    if (!stopping_) {
      queue_.push_back(Request{fileId, kind, std::move(done)});
      wake_.notify_one();
      return nullptr;
    }
  }
  done(nullptr);
  return nullptr;
}

void FetcherThumbSource::drop(std::string_view fileId, ThumbKind kind) {
  cache_.drop(fileId, kind);
}

bool FetcherThumbSource::isPending(std::string_view fileId) {
  return pending_ && pending_(fileId);
}

void FetcherThumbSource::wait() {
  while (true) {
    // Made anew each turn, so the callback and whatever it captured are freed before the thread
    // sleeps again.
    Request request;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      // The newest first: the cells a user scrolls to come before those scrolled past.
      request = std::move(queue_.back());
      queue_.pop_back();
    }
    Picture picture;
    try {
      picture = fetcher_.thumb(request.fileId, request.kind).get();
    } catch (const std::exception&) {
      // Store, key and opening failures all end in the broken box, from which the user retries.
      picture = nullptr;
    }
    request.done(std::move(picture));
  }
}

}  // namespace ombrel::library
