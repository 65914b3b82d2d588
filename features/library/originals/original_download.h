#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>

#include "core_base/src/bytes.h"
#include "core_base/src/cancel_token.h"
#include "core_base/src/clock.h"
#include "core_crypto/src/guarded_key.h"
#include "core_storage/src/common/object_store.h"

namespace ombrel::library {

// Ranged reads at once per owner, and connections per ranged download.
inline constexpr int kRangesAtOnce = 8;
inline constexpr int kRangedConnections = 4;
// A sender waits while this much (or one chunk, when larger) is queued for the decrypting thread.
inline constexpr int64_t kDecryptQueueBytes = 8'388'608;

// The caller withdrew the download.
class DownloadCancelled : public std::runtime_error {
 public:
  DownloadCancelled() : std::runtime_error("DownloadCancelled") {}
};

// A first-come, first-served limit on ranged reads, shared by every ranged download of one owner.
class RangeSlots {
 public:
  explicit RangeSlots(int count = kRangesAtOnce) : available_(count) {}
  // Waits for a slot in arrival order; false when `stop` fired first (a slot granted meanwhile goes on to
  // the next waiter).
  bool acquire(const CancelToken& stop);
  void release();
  // The most slots ever taken at once (tests and benchmarks).
  int peakInUse() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int available_;
  int inUse_ = 0;
  int peak_ = 0;
  uint64_t nextTicket_ = 0;
  std::deque<uint64_t> waiting_;
};

// Stored bytes received against the total; reported at most every 32 ms plus once at the end, from the
// download's threads.
using DownloadProgress = std::function<void(int64_t done, int64_t total)>;

// One original to download and decrypt into `destination` (created or truncated, mode 0600). The caller
// removes the file when the download fails and keeps its key; the decrypting thread gets its own copy.
struct OriginalDownload {
  storage::ObjectStore& store;
  std::string objectKey;
  std::filesystem::path destination;
  const crypto::GuardedKey& fileKey;
  CancelToken cancel;
  DownloadProgress onProgress;
  Clock& clock = SystemClock::instance();
};

// One streamed read of the whole object, decrypted in order (format 1: secret stream, 2: chunked).
// Fails with DownloadCancelled, the store's error or the decryption's CryptoFailure.
void downloadWhole(const OriginalDownload& job, int encVersion, int64_t total);

// A chunked object of `storedLength` bytes read in ranges of whole chunks by four connections under
// `rangeSlots`; chunks are decrypted one by one and written at their own offset. Short reads, transient store
// errors are retried from the byte reached (three attempts in a row without progress). More bytes than
// recorded fail with "object is longer than its record"; a file of the wrong length with "downloaded file
// has the wrong length".
void downloadRanged(const OriginalDownload& job, int64_t storedLength, ByteView headerBytes,
                    RangeSlots& rangeSlots);

}  // namespace ombrel::library
