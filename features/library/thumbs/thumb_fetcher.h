#pragma once

#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/values/thumb_kind.h"
#include "core_storage/src/common/object_store.h"
#include "features/library/thumbs/thumb_cache.h"
#include "features/library/thumbs/thumb_opener.h"

namespace ombrel::library {

// Thumbnail reads in flight at once, per fetcher.
inline constexpr int kThumbReadsAtOnce = 16;

// The object key of a file's stored thumbnail.
std::string thumbObjectKey(std::string_view fileId, ThumbKind kind);

// Stored thumbnails made viewable: the cache first, else the sealed object from the store, opened in
// batches and put into the cache. Every caller of one thumbnail shares one read; at most 16 reads run at
// once and the newest request is read first, so the rows a user scrolls to come before those scrolled
// past. A file without a stored thumbnail gives nullptr; a thumbnail without a usable key or that does
// not open fails with CryptoFailure ("no usable file key", "thumbnail does not open"); store errors pass
// through.
class ThumbFetcher {
 public:
  // All three outlive the fetcher.
  ThumbFetcher(storage::ObjectStore& store, ThumbCache& cache, ThumbOpener& opener);
  // Waits for the reads in flight; queued requests fail.
  ~ThumbFetcher();
  ThumbFetcher(const ThumbFetcher&) = delete;
  ThumbFetcher& operator=(const ThumbFetcher&) = delete;

  std::shared_future<ThumbBytes> thumb(const std::string& fileId, ThumbKind kind);

 private:
  struct Fetch {
    std::string fileId;
    ThumbKind kind;
    std::promise<ThumbBytes> result;
    std::shared_future<ThumbBytes> shared;
  };

  void pumpLocked();
  void readOne(const std::string& key);
  ThumbBytes fetchObject(const Fetch& fetch, const std::string& key);

  storage::ObjectStore& store_;
  ThumbCache& cache_;
  ThumbOpener& opener_;
  std::mutex mutex_;
  std::condition_variable idle_;
  std::map<std::string, std::shared_ptr<Fetch>> fetches_;
  std::vector<std::string> queue_;  // taken from the back
  int running_ = 0;
  bool closing_ = false;
};

}  // namespace ombrel::library
