#include "features/upload/pipeline/pipeline_concurrency.h"

#include <sched.h>

#include "core_base/src/loose_threads.h"
#include "core_sync/src/db/tables/upload_queue_g.h"
#include "features/upload/pipeline/pipeline_log.h"

namespace ombrel {

void PartSlots::acquire() {
  std::unique_lock lock(mutex_);
  uint64_t ticket = nextTicket_++;
  changed_.wait(lock, [&] { return serving_ == ticket && free_ > 0; });
  --free_;
  ++serving_;
  changed_.notify_all();
}

void PartSlots::release() {
  {
    std::lock_guard lock(mutex_);
    ++free_;
  }
  changed_.notify_all();
}

int PartSlots::freeCount() const {
  std::lock_guard lock(mutex_);
  return free_;
}

int usableProcessors() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0)
    return CPU_COUNT(&allowed);
  return std::max(1u, std::thread::hardware_concurrency());
}

void DecodeSlots::acquire(const RowSignals& rowSignals) {
  auto removeListener = rowSignals.stop.listen([this] {
    std::lock_guard lock(mutex_);
    changed_.notify_all();
  });
  std::unique_lock lock(mutex_);
  ++waiting_;
  changed_.wait(lock, [&] { return free_ > 0 || rowSignals.stop.aborted(); });
  --waiting_;
  const bool stopped = rowSignals.stop.aborted();
  if (!stopped) --free_;
  lock.unlock();
  removeListener();
  if (stopped) throw RowStopped();
}

void DecodeSlots::release() {
  {
    std::lock_guard lock(mutex_);
    ++free_;
  }
  changed_.notify_all();
}

int DecodeSlots::freeCount() const {
  std::lock_guard lock(mutex_);
  return free_;
}

int DecodeSlots::waitingCount() const {
  std::lock_guard lock(mutex_);
  return waiting_;
}

bool SeenSizes::claimUnseen(int64_t size) {
  constexpr int64_t kReloadAfterMs = 300'000;
  std::lock_guard lock(mutex_);
  int64_t now = clock_.nowMs();
  if (!loadedMs_ || now - *loadedMs_ >= kReloadAfterMs || now < *loadedMs_) {
    loadedMs_ = now;
    try {
      sizes_ = load_();
      loadFailed_ = false;
    } catch (const std::exception&) {
      loadFailed_ = true;
    }
  }
  if (loadFailed_) return false;
  return sizes_.insert(size).second;
}

bool HashClaims::claimIfFree(int64_t rowId, const std::string& hash) {
  std::lock_guard lock(mutex_);
  auto it = holders_.find(hash);
  if (it != holders_.end()) return it->second == rowId;
  holders_[hash] = rowId;
  byRow_[rowId] = hash;
  return true;
}

void HashClaims::waitAndClaim(int64_t rowId, const std::string& hash, const RowSignals& rowSignals) {
  auto removeListener = rowSignals.stop.listen([this] {
    std::lock_guard lock(mutex_);
    changed_.notify_all();
  });
  std::unique_lock lock(mutex_);
  auto own = byRow_.find(rowId);
  if (own != byRow_.end() && own->second == hash) {
    lock.unlock();
    removeListener();
    return;
  }
  releaseLocked(rowId);
  while (holders_.count(hash)) {
    if (!rowSignals.stop.aborted()) changed_.wait(lock);
    if (rowSignals.stop.aborted()) {
      lock.unlock();
      removeListener();
      throw RowStopped();
    }
  }
  holders_[hash] = rowId;
  byRow_[rowId] = hash;
  lock.unlock();
  removeListener();
}

void HashClaims::release(int64_t rowId) {
  std::lock_guard lock(mutex_);
  releaseLocked(rowId);
}

void HashClaims::releaseLocked(int64_t rowId) {
  auto it = byRow_.find(rowId);
  if (it == byRow_.end()) return;
  auto holder = holders_.find(it->second);
  if (holder != holders_.end() && holder->second == rowId) holders_.erase(holder);
  byRow_.erase(it);
  changed_.notify_all();
}

bool HashClaims::held(const std::string& hash) const {
  std::lock_guard lock(mutex_);
  return holders_.count(hash) > 0;
}

SourceOpenings::~SourceOpenings() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return running_ == 0; });
}

std::optional<OpenedSource> SourceOpenings::open(const std::shared_ptr<UploadSource>& source,
                                                 const UploadQueueRow& row, const RowSignals& rowSignals) {
  Key key{source.get(), row.id()};
  std::shared_ptr<Opening> opening;
  {
    std::lock_guard lock(mutex_);
    auto it = openings_.find(key);
    if (it == openings_.end()) {
      opening = std::make_shared<Opening>();
      openings_[key] = opening;
      ++running_;
      startLoose("source opening", [this, source, row, key, opening] {
        std::optional<OpenedSource> item;
        std::exception_ptr error;
        try {
          item = source->open(row);
        } catch (...) {
          error = std::current_exception();
        }
        std::function<void()> closeLate;
        {
          std::lock_guard lock(mutex_);
          openings_.erase(key);
          opening->done = true;
          opening->item = std::move(item);
          opening->error = error;
          if (!opening->waiting && !opening->closed && opening->item) {
            opening->closed = true;
            closeLate = opening->item->close;
          } else if (!opening->waiting && error) {
            pipelineLog(LogLevel::fine, "a source left behind by a pause failed: " + exceptionType(error));
          }
        }
        if (closeLate) {
          try {
            closeLate();
          } catch (...) {
            pipelineLog(LogLevel::fine,
                        "a source left behind by a pause failed: " + exceptionType(std::current_exception()));
          }
        }
        std::lock_guard lock(mutex_);
        --running_;
        changed_.notify_all();
      });
    } else {
      opening = it->second;
    }
    opening->waiting = true;
  }
  auto removeListener = rowSignals.stop.listen([this] {
    std::lock_guard lock(mutex_);
    changed_.notify_all();
  });
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return opening->done || rowSignals.stop.aborted(); });
  if (!opening->done) {
    opening->waiting = false;
    lock.unlock();
    removeListener();
    return std::nullopt;
  }
  auto item = opening->item;
  auto error = opening->error;
  lock.unlock();
  removeListener();
  if (error) std::rethrow_exception(error);
  return item;
}

PipelineStop::~PipelineStop() {
  keepPuts();
  if (timerThread_.joinable()) timerThread_.join();
}

std::shared_ptr<RowSignals> PipelineStop::beginRow(int64_t rowId) {
  auto rowSignals = std::make_shared<RowSignals>();
  if (signal_.aborted()) rowSignals->stop.abort();
  std::lock_guard lock(mutex_);
  rows_[rowId] = rowSignals;
  return rowSignals;
}

void PipelineStop::endRow(int64_t rowId, const std::shared_ptr<RowSignals>& rowSignals) {
  std::lock_guard lock(mutex_);
  auto it = rows_.find(rowId);
  if (it != rows_.end() && it->second == rowSignals) rows_.erase(it);
}

void PipelineStop::dropPutsAfter(std::chrono::microseconds grace) {
  signal_.abort();
  std::map<int64_t, std::shared_ptr<RowSignals>> rows;
  {
    std::lock_guard lock(mutex_);
    rows = rows_;
  }
  for (auto& [id, rowSignals] : rows)
    rowSignals->stop.abort();
  if (grace < std::chrono::microseconds(1)) {
    keepPuts();
    dropPuts();
    return;
  }
  std::lock_guard lock(mutex_);
  if (timer_ || timerThread_.joinable()) return;
  timer_ = CancelToken();
  CancelToken token = *timer_;
  auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(grace);
  timerThread_ = std::thread([this, token, wait] {
    if (!clock_.sleepFor(wait, &token)) dropPuts();
  });
}

void PipelineStop::keepPuts() {
  std::lock_guard lock(mutex_);
  if (timer_) timer_->cancel();
  timer_.reset();
}

void PipelineStop::stopRow(int64_t rowId) {
  std::shared_ptr<RowSignals> rowSignals;
  {
    std::lock_guard lock(mutex_);
    auto it = rows_.find(rowId);
    if (it == rows_.end()) return;
    rowSignals = it->second;
  }
  rowSignals->stop.abort();
  rowSignals->puts.abort();
}

void PipelineStop::dropPuts() {
  std::map<int64_t, std::shared_ptr<RowSignals>> rows;
  {
    std::lock_guard lock(mutex_);
    rows = rows_;
  }
  for (auto& [id, rowSignals] : rows)
    rowSignals->puts.abort();
}

}  // namespace ombrel
