#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core_base/src/bytes.h"
#include "core_crypto/src/key_scratch.h"
#include "core_crypto/src/sodium_sync_crypto.h"
#include "core_sync/src/db/library_db_fwd.h"

namespace ombrel::library {

// Batches the opener never exceeds: entries, sealed bytes (the first entry always goes), batches at once.
inline constexpr size_t kOpenBatchEntries = 64;
inline constexpr size_t kOpenBatchBytes = 8'388'608;
inline constexpr int kOpenBatchesInFlight = 2;

// One opened thumbnail: bytes; or no bytes and `noKey` when no file key unwraps; or no bytes when a key
// unwrapped but the thumbnail did not open under it.
struct ThumbOpened {
  std::optional<Bytes> bytes;
  bool noKey = false;
};

// The rows that give some files' keys: each file's primary collection, its memberships that hold a
// wrapped file key (file, collection, wrapped key) and those collections' wrapped keys, in the order read.
struct ThumbKeyRows {
  std::map<std::string, std::optional<std::string>> primaryOf;
  std::vector<std::array<std::string, 3>> memberships;
  std::vector<std::pair<std::string, std::string>> collections;
};
// Key rows asked for ahead of the opening, shared by the thumbnails they cover.
using ThumbKeysAhead = std::shared_ptr<const std::shared_future<ThumbKeyRows>>;

// A sealed thumbnail to open: the whole `files/<id>/thumb_s|thumb_l` object or a pack slot, with the
// object key it was sealed with as its context. A pack slot is opened where it lies in the bytes of its
// read, which the run's slots share, rather than from `sealed`.
struct SealedThumb {
  std::string fileId;
  Bytes sealed;
  std::string context;
  std::shared_ptr<const Bytes> run = nullptr;
  size_t offset = 0;
  size_t length = 0;
  // When set, covers this file: its batch takes the rows from here instead of reading them.
  ThumbKeysAhead keys = nullptr;

  ByteView bytes() const { return run ? ByteView(*run).subspan(offset, length) : ByteView(sealed); }
};

// Opens sealed thumbnails in batches on its two worker threads: one batch costs three row reads, whatever
// its size, or none when its rows were read ahead. Each worker unwraps file keys into a guarded scratch of
// its own, wiped after every open. A file's key comes through any membership that still holds a wrapped key
// (its primary collection first). Each worker unwraps a collection key once and holds its guarded copy until
// the collection's wrapped key changes or the worker ends, when it is wiped. A batch that fails as a whole (a
// database error) fails each of its futures with that error; later batches run as usual.
class ThumbOpener {
 public:
  // `db` and `crypto` outlive the opener.
  ThumbOpener(sync::db::LibraryDb& db, const crypto::SodiumSyncCrypto& crypto);
  // Waits for the running batches and ends the workers; entries still queued fail.
  ~ThumbOpener();
  ThumbOpener(const ThumbOpener&) = delete;
  ThumbOpener& operator=(const ThumbOpener&) = delete;

  std::future<ThumbOpened> open(SealedThumb thumb);
  // Queues all before any of them starts, so they share batches.
  std::vector<std::future<ThumbOpened>> openAll(std::vector<SealedThumb> thumbs);

  // Reads the key rows of these files now, for thumbnails still to come: a batch whose thumbnails all
  // carry them waits for no database read. Rows read a moment early still give the same file keys.
  ThumbKeysAhead readKeysAhead(std::vector<std::string> fileIds);

  // Told the size of every batch as it starts (tests and benchmarks).
  void onBatch(std::function<void(size_t)> observer);

 private:
  struct Waiting {
    SealedThumb thumb;
    std::promise<ThumbOpened> done;
  };
  // A worker's collection keys by collection id, each with the wrapped form it came from.
  struct HeldKey {
    std::string wrapped;
    crypto::GuardedKey key;
  };
  struct WorkerKeys {
    std::optional<crypto::KeyScratch> scratch;
    std::map<std::string, HeldKey> collections;
  };

  void pumpLocked();
  void work();
  void runBatch(std::vector<Waiting> batch, WorkerKeys& held);
  std::vector<ThumbOpened> openBatch(const std::vector<Waiting>& batch, WorkerKeys& held);

  sync::db::LibraryDb& db_;
  const crypto::SodiumSyncCrypto& crypto_;
  std::mutex mutex_;
  std::condition_variable idle_;
  std::deque<Waiting> queue_;
  // Batches taken off the queue for the workers; started with the first batch, kept until the end.
  std::deque<std::vector<Waiting>> batches_;
  std::condition_variable batchReady_;
  std::vector<std::thread> workers_;
  int running_ = 0;
  bool closing_ = false;
  std::function<void(size_t)> observer_;
};

}  // namespace ombrel::library
