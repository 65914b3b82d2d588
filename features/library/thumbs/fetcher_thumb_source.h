#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "features/library/thumbs/thumb_cache.h"
#include "features/library/thumbs/thumb_fetcher.h"
#include "features/library/thumbs/thumb_source.h"

namespace ombrel::library {

// The thumbnail source of the live app: the cache's memory at once, else the fetcher, waited for on
// waiter threads (as many as the fetcher reads at once) that take the newest request first, like the
// fetcher. A thumbnail that cannot be had, for any reason, is answered with null: the control shows
// its broken box and the user can retry.
class FetcherThumbSource final : public ThumbSource {
 public:
  using PendingCheck = std::function<bool(std::string_view fileId)>;
  // `cache` and `fetcher` outlive the source; `pending` is asked on the caller's thread.
  FetcherThumbSource(ThumbCache& cache, ThumbFetcher& fetcher, PendingCheck pending);
  // Answers queued requests with null and waits for the waiters.
  ~FetcherThumbSource() override;
  FetcherThumbSource(const FetcherThumbSource&) = delete;
  FetcherThumbSource& operator=(const FetcherThumbSource&) = delete;

  Picture memoryHit(std::string_view fileId, ThumbKind kind) override;
  Hold request(const std::string& fileId, ThumbKind kind, std::function<void(Picture)> done) override;
  void drop(std::string_view fileId, ThumbKind kind) override;
  bool isPending(std::string_view fileId) override;

 private:
  struct Request {
    std::string fileId;
    ThumbKind kind;
    std::function<void(Picture)> done;
  };
  void wait();

  ThumbCache& cache_;
  ThumbFetcher& fetcher_;
  PendingCheck pending_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Request> queue_;
  bool stopping_ = false;
  std::vector<std::thread> waiters_;
};

}  // namespace ombrel::library
