#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "core_base/src/clock.h"
#include "core_storage/src/common/abort_signal.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "features/upload/pipeline/upload_source.h"

namespace ombrel {

// A row was asked to stop; it goes back to pending.
class RowStopped : public std::exception {
 public:
  const char* what() const noexcept override { return "RowStopped"; }
};

// The two signals of one run of one row: stop ends its steps, part uploads and streamed originals at
// once; puts ends its whole-object puts to an S3 store.
struct RowSignals {
  storage::AbortSignal stop;
  storage::AbortSignal puts;
  void checkStop() const {
    if (stop.aborted()) throw RowStopped();
  }
};

// The part-upload slots of one pipeline, handed out first come, first served.
class PartSlots {
 public:
  explicit PartSlots(int count = 6) : free_(count) {}
  void acquire();
  void release();
  int freeCount() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int free_;
  uint64_t nextTicket_ = 0;
  uint64_t serving_ = 0;
};

// The processors this process may run on (its affinity, as `taskset` sets it), at least 1.
int usableProcessors();

// Thumbnail decodes of photos that may run at once, one a usable processor: a decode keeps a processor busy
// from start to end, so more at once finish no sooner and only hold more pixel buffers, each tens of
// megabytes of fresh memory.
class DecodeSlots {
 public:
  explicit DecodeSlots(int count = usableProcessors()) : free_(std::max(1, count)) {}
  // Waits for a free slot; RowStopped when the row is stopped first.
  void acquire(const RowSignals& rowSignals);
  void release();
  int freeCount() const;
  int waitingCount() const;

  // A slot held until the end of its scope.
  class Held {
   public:
    Held(DecodeSlots& pool, const RowSignals& rowSignals) : pool_(pool) { pool_.acquire(rowSignals); }
    ~Held() { pool_.release(); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

   private:
    DecodeSlots& pool_;
  };

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int free_;
  int waiting_ = 0;
};

// Byte sizes of the library's files (deleted ones too: their content may be refused) and of the rows
// started since: a file of another size cannot be a duplicate, so its thumbnails and its encrypted copy may
// be made while its hash is still being taken. The sizes are read again after a while, since synced files
// add to them.
class SeenSizes {
 public:
  using Load = std::function<std::set<int64_t>()>;
  SeenSizes(Load load, Clock& clock) : load_(std::move(load)), clock_(clock) {}
  // True when the size was not seen; it counts as seen from now on. A failed read counts every size as seen.
  bool claimUnseen(int64_t size);

 private:
  Load load_;
  Clock& clock_;
  std::mutex mutex_;
  std::set<int64_t> sizes_;
  std::optional<int64_t> loadedMs_;
  bool loadFailed_ = false;
};

// Claims on content hashes, so that rows of equal content run their decisions one after the other.
class HashClaims {
 public:
  // Claims `hash` for the row when nobody holds it; true when the row holds it afterwards.
  bool claimIfFree(int64_t rowId, const std::string& hash);
  // Unless the row holds `hash` already: drops its earlier claim, waits while another row holds the hash
  // (RowStopped when the row is stopped meanwhile), then claims it.
  void waitAndClaim(int64_t rowId, const std::string& hash, const RowSignals& rowSignals);
  // Drops the row's claim, waking the rows that wait for its hash.
  void release(int64_t rowId);
  bool held(const std::string& hash) const;

 private:
  void releaseLocked(int64_t rowId);

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, int64_t> holders_;
  std::map<int64_t, std::string> byRow_;
};

// Items being opened, shared by every run of their row: a row paused while its item opens and started
// again gets the same opening; an item that nobody waits for any more is closed when it arrives.
class SourceOpenings {
 public:
  ~SourceOpenings();
  // The opened item, or nothing when the row was stopped while waiting. Errors of opening pass on.
  std::optional<OpenedSource> open(const std::shared_ptr<UploadSource>& source, const UploadQueueRow& row,
                                   const RowSignals& rowSignals);

 private:
  struct Opening {
    bool done = false;
    bool waiting = true;
    bool closed = false;
    std::optional<OpenedSource> item;
    std::exception_ptr error;
  };
  using Key = std::pair<const UploadSource*, int64_t>;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<Key, std::shared_ptr<Opening>> openings_;
  int running_ = 0;
};

// The pipeline's stop: its own signal, the signals of the rows now running and the timer that drops
// their puts after a grace.
class PipelineStop {
 public:
  explicit PipelineStop(Clock& clock) : clock_(clock) {}
  ~PipelineStop();

  // Fresh signals for a run of the row, already stopped when the pipeline is.
  std::shared_ptr<RowSignals> beginRow(int64_t rowId);
  void endRow(int64_t rowId, const std::shared_ptr<RowSignals>& rowSignals);
  bool stopped() const { return signal_.aborted(); }

  // Stops every row; their puts are dropped now (grace below a microsecond) or when the grace ends.
  void dropPutsAfter(std::chrono::microseconds grace);
  // Cancels a pending drop of the puts.
  void keepPuts();
  // Stops one running row now, its puts included (its import was cancelled).
  void stopRow(int64_t rowId);

 private:
  void dropPuts();

  Clock& clock_;
  storage::AbortSignal signal_;
  std::mutex mutex_;
  std::map<int64_t, std::shared_ptr<RowSignals>> rows_;
  std::optional<CancelToken> timer_;
  std::thread timerThread_;
};

}  // namespace ombrel
