#pragma once

#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/values/thumb_kind.h"
#include "core_storage/src/common/object_store.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "features/library/packs/thumb_pack_map.h"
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
// through. With a pack map, small thumbnails come from packs where they lie in one: one ranged read
// opens and caches the run of neighbours around the wanted one (of files neither hidden nor deleted); a
// pack that fails to read is dropped and a slot that does not open is forgotten, and their thumbnails
// are read from their own objects.
class ThumbFetcher {
 public:
  // All outlive the fetcher; `packs` and `db` may be null (then every thumbnail is read singly and no
  // neighbour is opened).
  ThumbFetcher(storage::ObjectStore& store, ThumbCache& cache, ThumbOpener& opener,
               ThumbPackMap* packs = nullptr, sync::db::LibraryDb* db = nullptr);
  // Waits for the reads in flight; queued requests fail.
  ~ThumbFetcher();
  ThumbFetcher(const ThumbFetcher&) = delete;
  ThumbFetcher& operator=(const ThumbFetcher&) = delete;

  std::shared_future<ThumbBytes> thumb(const std::string& fileId, ThumbKind kind);
  // Waits until no read runs or waits, the neighbours of pack reads included.
  void settle();

 private:
  struct Fetch {
    std::string fileId;
    ThumbKind kind;
    std::promise<ThumbBytes> result;
    std::shared_future<ThumbBytes> shared;
    bool started = false;
    bool packFailed = false;
  };
  struct PackRead {
    std::vector<ThumbPackSlot> packSlots;
    std::map<std::string, std::shared_ptr<Fetch>> fetches;
  };

  void pumpLocked();
  void finishLocked();
  void readOne(const std::string& key);
  ThumbBytes fetchObject(const Fetch& fetch, const std::string& key);
  std::shared_ptr<PackRead> planPackReadLocked(const std::shared_ptr<Fetch>& fetch);
  void runPackRead(const std::shared_ptr<PackRead>& read);
  void deliver(const std::shared_ptr<PackRead>& read, const std::vector<ThumbPackSlot>& packSlots,
               const std::shared_ptr<const Bytes>& bytes, const ThumbKeysAhead& keys, int64_t start,
               const std::set<std::string>& extra);
  std::set<std::string> visibleOf(const std::vector<ThumbPackSlot>& packSlots);

  storage::ObjectStore& store_;
  ThumbCache& cache_;
  ThumbOpener& opener_;
  ThumbPackMap* packs_;
  sync::db::LibraryDb* db_;
  std::mutex mutex_;
  std::condition_variable idle_;
  std::map<std::string, std::shared_ptr<Fetch>> fetches_;
  std::vector<std::string> queue_;                              // taken from the back
  std::map<std::string, std::shared_ptr<PackRead>> packReads_;  // file id to the read covering it
  int running_ = 0;
  bool closing_ = false;
};

}  // namespace ombrel::library
