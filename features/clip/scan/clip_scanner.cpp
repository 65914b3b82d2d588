/*
 * Runs one coroutine loop that finds files without an image vector, has the model embed them,
 * stores the results and ships them to the bucket. A pass in cycle() checks the switches, takes in
 * shards through intake(), asks the database for candidates and hands them to batch(). There
 * prepare() reads ahead on the pool while embed() handles one picture at a time; flush() ships
 * once enough rows are stored or nothing is left to scan. Members are touched on the UI thread
 * alone, so lambdas given to onWorker capture copies and not `this`. Other calls can come in at a
 * co_await, which is why `stopped_` is tested again after many of them.
 */
#include "features/clip/scan/clip_scanner.h"

#include <algorithm>
#include <map>
#include <utility>

#include "core/async/worker.h"
#include "core/log/log.h"
#include "core_crypto/src/crypto_failure.h"
#include "core_storage/src/common/store_errors.h"
#include "core_sync/src/db/clip_queries.h"
#include "core_sync/src/db/db_errors.h"
#include "core_sync/src/db/face_queries.h"
#include "core_sync/src/db/queries.h"
#include "features/clip/model/clip_part.h"
#include "features/clip/scan/clip_shard.h"

namespace ombrel {
namespace {

using namespace std::chrono_literals;

// With 50 candidates a batch and a row stored for each, the tenth batch reaches the 500 of
// kClipFlushAfter.
constexpr size_t kClipScanCandidates = 50;
constexpr int kClipFlushAfter = 500;
// The log line in loop() spells this number out; change both together.
constexpr int kClipStreakLimit = 3;
constexpr int64_t kClipIntakeGapMs = 300'000;
// One more than the items in preparation: the one being embedded.
constexpr size_t kClipSpares = 4;

const ScopedLog& clipScanLog() {
  static const ScopedLog log("clip");
  return log;
}

// Puts only the exception's type into the log, not its message.
std::string clipScanTypeName(std::exception_ptr error) {
  return LogError::of(error).typeName;
}

// Three model failures in a row: the loop ends in `failed`.
struct ClipEngineFailing {};

// A stamp taken on the UI thread, for queries that run on the pool.
class ClipScanStamp final : public Clock {
 public:
  explicit ClipScanStamp(int64_t nowMs) : nowMs_(nowMs) {}
  int64_t nowMs() const override { return nowMs_; }
  // The time stands still here, so a query gets a stamp from this clock but can't wait on it.
  bool sleepFor(std::chrono::milliseconds, const CancelToken*) override { return false; }

 private:
  int64_t nowMs_;
};

}  // namespace

// The constructor is private, which rules out make_shared; the shared_ptr must exist before
// start() or setPaused() call shared_from_this().
std::shared_ptr<ClipScanner> ClipScanner::create(ClipScannerParts parts) {
  return std::shared_ptr<ClipScanner>(new ClipScanner(std::move(parts)));
}

ClipScanner::~ClipScanner() {
  *alive_ = false;
}

// Does not call `changed` for the present state; the caller reads that itself. The list keeps a
// second reference, by which changed() tells whether the handle is still held.
StreamHandle ClipScanner::watch(std::function<void()> changed) {
  auto listener = std::make_shared<std::function<void()>>(std::move(changed));
  listeners_.push_back(listener);
  return listener;
}

void ClipScanner::changed() {
  // A count of 1 means that only this list still holds the callback, so its watcher has dropped
  // the handle.
  std::erase_if(listeners_, [](const auto& listener) { return listener.use_count() == 1; });
  // A callback may call watch() and grow `listeners_`; walking a copy keeps the iteration valid.
  auto listeners = listeners_;
  for (const auto& listener : listeners)
    if (listener.use_count() > 1) (*listener)();
}

// After stop() the status freezes and watchers hear of no further phase, so the closing steps of
// the loop may call this freely.
void ClipScanner::setStatus(ClipScanPhase phase, std::optional<std::string> message) {
  if (stopped_) return;
  status_ = ClipScanStatus{phase, std::move(message)};
  changed();
}

void ClipScanner::setScansHere(bool here) {
  if (scansHere_ == here) return;
  scansHere_ = here;
  changed();
}

void ClipScanner::setSkipped(int64_t skipped) {
  if (skipped_ == skipped) return;
  skipped_ = skipped;
  changed();
}

void ClipScanner::clearInbox() {
  if (parts_.inbox) parts_.inbox->clear();
}

// loop() clears `running_` when it ends, which lets retry() start a new one. The scanner is passed
// as a parameter because the coroutine frame keeps parameters, while captures would die with the
// temporary lambda.
void ClipScanner::start() {
  if (running_) return;
  running_ = true;
  // The loop holds the scanner while it runs.
  [](std::shared_ptr<ClipScanner> self) -> QCoro::Task<> { co_await self->loop(); }(shared_from_this());
}

// `stopped_` is set before wake(), so that the loop finds it when it resumes and does not begin
// another pass. Nothing sets it back: a stopped scanner can't be started again.
void ClipScanner::stop() {
  stopped_ = true;
  clearInbox();
  wake();
  closeWorker();
}

void ClipScanner::wake() {
  sleepTimer_.reset();
  // With no sleep to end, the wake is remembered and sleep() uses it up; otherwise an upload
  // offered during a pass would wait out the next sleep.
  if (!sleeping_) {
    wakePending_ = true;
    return;
  }
  // The slot is emptied before the future completes, so a loop that resumes and sleeps again does
  // not lose its new future.
  auto sleeping = std::move(*sleeping_);
  sleeping_.reset();
  sleeping.complete(true);
}

void ClipScanner::retry() {
  if (stopped_ || status_.phase != ClipScanPhase::failed) return;
  setStatus(ClipScanPhase::starting);
  start();
}

// Writes the switch on the pool and then wakes the loop, whether or not the write worked, so that
// switchedOn() reads the stored value at once. The hold on `work_` lets the program's end wait for
// the write.
void ClipScanner::setPaused(bool paused) {
  auto db = parts_.db;
  auto self = shared_from_this();
  [](std::shared_ptr<ClipScanner> self, std::shared_ptr<sync::db::LibraryDb> db, bool paused,
     RunningWork::Hold held) -> QCoro::Task<> {
    try {
      co_await onWorker([db, paused] {
        // Being there is what counts: switchedOn() tests for the key and ignores its value, so
        // resuming has to delete it.
        if (paused)
          db->putKv(kClipScanPausedKey, "1");
        else
          sync::db::deleteKv(*db, kClipScanPausedKey);
        return true;
      });
    } catch (const std::exception&) {
      // The switch keeps its old place; the loop shows which.
    }
    self->wake();
  }(self, db, paused, work_.hold());
}

// Forgetting the last intake lifts the five-minute gap, and the wake brings the next pass on now.
void ClipScanner::recheckShards() {
  lastIntakeMs_.reset();
  wake();
}

// Returns at once when stopped or when a wake came in while the loop was busy; one such wake skips
// one sleep. Otherwise the timer or any call of wake() ends it early or on time.
QCoro::Task<> ClipScanner::sleep(std::chrono::milliseconds d) {
  if (stopped_ || std::exchange(wakePending_, false)) co_return;
  SharedFuture<bool> sleeping;
  sleeping_ = sleeping;
  // Only the scanner owns `alive_`, so the weak pointer expires with it and a late timer does not
  // touch a destroyed object.
  std::weak_ptr<bool> alive = alive_;
  sleepTimer_ = parts_.timers->start(d, [this, alive] {
    if (!alive.expired()) wake();
  });
  co_await sleeping;
}

// Ends a pass that has nothing to run: the model is closed, and so not kept in memory through the
// wait, and the phase is shown before the sleep starts.
QCoro::Task<> ClipScanner::wait(ClipScanPhase phase, std::optional<std::string> message,
                                std::chrono::milliseconds d) {
  // Thumbnails offered while idle are kept for the next pass; in the other phases the scan isn't
  // taking any, so they are let go.
  if (phase != ClipScanPhase::idle && !stopped_) clearInbox();
  closeWorker();
  setStatus(phase, std::move(message));
  co_await sleep(d);
}

Bytes ClipScanner::takeSpare() {
  if (spares_.empty()) return {};
  Bytes spare = std::move(spares_.back());
  spares_.pop_back();
  return spare;
}

void ClipScanner::keepSpare(Bytes pixels) {
  // A buffer moved into a decode comes back without capacity and isn't worth a place; those beyond
  // the limit are freed.
  if (pixels.capacity() > 0 && spares_.size() < kClipSpares) spares_.push_back(std::move(pixels));
}

// Forgets the worker at once and closes it in a coroutine of its own, so callers don't wait. With
// `embedder_` empty and `threads_` at 0, the next workerFor() opens a new one.
void ClipScanner::closeWorker() {
  spares_.clear();
  auto worker = std::move(embedder_);
  embedder_.reset();
  threads_ = 0;
  if (!worker) return;
  [](std::shared_ptr<ClipEmbedder> worker) -> QCoro::Task<> {
    try {
      co_await worker->close();
    } catch (...) {
      clipScanLog().w("closing the model failed: " + clipScanTypeName(std::current_exception()));
    }
  }(std::move(worker));
}

// Hands out the open worker if its thread count matches, else closes it and opens another.
QCoro::Task<std::shared_ptr<ClipEmbedder>> ClipScanner::workerFor(int threads) {
  // A copy: co_return would move from the member.
  if (embedder_ && threads_ == threads) co_return std::shared_ptr<ClipEmbedder>(embedder_);
  closeWorker();
  auto opened = co_await parts_.openEmbedder(threads);
  // stop() may have run while the model was opening, when `embedder_` was still empty and its
  // closeWorker() had nothing to close. The new worker is closed here, and the exception ends
  // loop() without a failed status.
  if (stopped_) {
    [](std::shared_ptr<ClipEmbedder> worker) -> QCoro::Task<> {
      try {
        co_await worker->close();
      } catch (...) {
      }
    }(opened);
    throw sync::db::LocalIndexClosed();
  }
  embedder_ = opened;
  threads_ = threads;
  co_return opened;
}

// On needs the first key present and the pause key absent; both are read afresh on each call.
QCoro::Task<bool> ClipScanner::switchedOn() {
  auto db = parts_.db;
  co_return co_await onWorker([db] {
    return sync::db::getKv(*db, kClipSearchOnKey).has_value() && !sync::db::getKv(*db, kClipScanPausedKey);
  });
}

QCoro::Task<> ClipScanner::dropDeleted() {
  auto db = parts_.db;
  co_await onWorker([db] {
    db->call([](sync::db::DbContext& context) {
      context.transaction([&] { sync::db::dropClipsOfDeletedFiles(context); });
    });
    return true;
  });
}

QCoro::Task<> ClipScanner::storeRow(const std::string& fileId, std::optional<Bytes> vec, double scale) {
  auto db = parts_.db;
  // The time is taken here on the UI thread and travels to the pool as a plain number.
  int64_t now = parts_.timers->nowMs();
  co_await onWorker([db, fileId, vec = std::move(vec), scale, now] {
    ClipScanStamp clock(now);
    sync::db::storeClipVector(*db, fileId, vec, scale, clock);
    return true;
  });
  // Rows without a vector count too, since they are shipped as well.
  ++storedSinceFlush_;
}

// Repeats cycle() until stopped. An unreachable bucket or a missing model only makes it wait and
// try again; other errors end the loop, and those that set `failed` can be restarted by retry().
QCoro::Task<> ClipScanner::loop() {
  auto held = work_.hold();
  try {
    while (!stopped_) {
      // What the cycle ended on that only makes the loop wait.
      std::optional<std::pair<std::string, std::chrono::milliseconds>> waitFor;
      // C++ allows no co_await inside a catch handler, so the handlers only note the wait and it
      // is made after them.
      try {
        co_await cycle();
      } catch (const sync::db::LocalIndexClosed&) {
        throw;
      } catch (const storage::StoreException&) {
        if (stopped_) break;
        clipScanLog().i("content scan waits for the bucket: " + clipScanTypeName(std::current_exception()));
        waitFor.emplace("The bucket cannot be reached", 60s);
      } catch (const ClipModelMissing&) {
        if (stopped_) break;
        waitFor.emplace("Waiting for the model", 30s);
      }
      if (waitFor) co_await wait(ClipScanPhase::paused, waitFor->first, waitFor->second);
    }
  } catch (const sync::db::LocalIndexClosed&) {
    if (!stopped_) clearInbox();
  } catch (const ClipEngineFailing&) {
    clipScanLog().w("content scan stopped: the model failed on 3 files");
    setStatus(ClipScanPhase::failed, "The model failed on several photos in a row");
    if (!stopped_) clearInbox();
  } catch (...) {
    if (!stopped_) {
      clipScanLog().w("content scan stopped: " + clipScanTypeName(std::current_exception()));
      setStatus(ClipScanPhase::failed, "Looking at photos stopped on an error");
      clearInbox();
    }
  }
  running_ = false;
  closeWorker();
}

// One pass: each early return has waited first, which keeps the loop from spinning. The checks go
// from the user's switch to the state of other work, and intake() comes before the local hold, so
// that a device that doesn't scan still gets the others' vectors.
QCoro::Task<> ClipScanner::cycle() {
  if (!co_await switchedOn()) {
    co_await wait(ClipScanPhase::off, std::nullopt, 60s);
    co_return;
  }
  if (auto reason = parts_.waitReason()) {
    co_await wait(ClipScanPhase::paused, *reason, 60s);
    co_return;
  }
  co_await intake();
  if (stopped_) co_return;
  auto hold = parts_.localHold();
  // Only an empty text means that this device does not scan; a hold with a reason is a pause and
  // still counts as scanning here.
  setScansHere(!(hold && hold->empty()));
  if (hold) {
    if (hold->empty()) {
      // This branch never reaches the housekeeping further down, so deleted files are cleared out
      // here.
      co_await dropDeleted();
      co_await wait(ClipScanPhase::idle, std::nullopt, 30s);
    } else {
      co_await wait(ClipScanPhase::paused, *hold, 30s);
    }
    co_return;
  }
  if (!parts_.hasVision()) {
    co_await wait(ClipScanPhase::paused, "Waiting for the model", 30s);
    co_return;
  }
  ScanPace pace = parts_.pace();
  if (parts_.othersBusy() && !pace.deferHousekeeping) {
    co_await wait(ClipScanPhase::paused, "Waiting for the face and text scans", 30s);
    co_return;
  }
  if (!stopped_ && parts_.inbox) {
    // The scanner shares ownership of the inbox; a strong pointer in its listener would keep both
    // alive in a circle.
    std::weak_ptr<ClipScanner> weak = weak_from_this();
    parts_.inbox->listener = [weak] {
      if (auto self = weak.lock()) self->wake();
    };
  }
  auto db = parts_.db;
  auto skip = unreadableFiles_;
  // The walk goes on where the last batch left it, a new scanner's where the last scanner's did; once
  // that finds nothing, from the newest again.
  auto page = co_await onWorker([db, skip, after = cursor_, fromSaved = !cursorRead_] {
    const auto limit = static_cast<int64_t>(kClipScanCandidates);
    return sync::db::nextClipScanCandidates(*db, skip, fromSaved ? sync::db::savedClipScanCursor(*db) : after,
                                            limit);
  });
  cursorRead_ = true;
  cursor_ = page.last;
  auto ids = std::move(page.ids);
  // The inbox may hold uploads when the list is empty, and these still need a batch.
  if (ids.empty() && (!parts_.inbox || parts_.inbox->items.empty())) {
    if (!pace.deferHousekeeping) {
      co_await dropDeleted();
      co_await flush();
    }
    int64_t waiting = 0;
    // Counts the unreadable files that are still candidates; one that has left the candidates
    // since no longer shows up in `skipped_`.
    if (!unreadableFiles_.empty()) {
      auto unreadable = unreadableFiles_;
      waiting = co_await onWorker([db, unreadable] {
        int64_t count = 0;
        for (const auto& id : sync::db::clipScanCandidates(*db, unreadable.size()))
          count += unreadable.count(id) ? 1 : 0;
        return count;
      });
    }
    setSkipped(waiting);
    co_await wait(ClipScanPhase::idle, std::nullopt, 30s);
    co_return;
  }
  setStatus(ClipScanPhase::scanning);
  co_await batch(std::move(ids));
  // Below the limit the rows stay unshipped in the database until a later pass reaches it or finds
  // nothing to scan.
  if (storedSinceFlush_ >= kClipFlushAfter) co_await flush();
}

// Reads and decodes one file on the pool and reports in one of three ways: a picture to embed;
// `skip`, for a file that needs no row now; or neither, for bytes that do not decode, which
// embed() stores as a row without a vector. Exceptions other than a CryptoFailure from the read
// pass on to batch().
QCoro::Task<ClipScanner::Prepared> ClipScanner::prepare(std::string fileId, std::optional<Bytes> inboxBytes) {
  auto db = parts_.db;
  auto read = parts_.readThumb;
  auto decode = parts_.decode;
  struct Outcome {
    bool unreadable = false;
    bool skip = false;
    std::optional<library::DecodedThumb> image;
    Bytes unused;
  };
  Outcome outcome = co_await onWorker(
      [db, read, decode, fileId, inboxBytes = std::move(inboxBytes), spare = takeSpare()]() mutable {
        Outcome out;
        out.unused = std::move(spare);
        std::optional<Bytes> bytes;
        if (inboxBytes) {
          // An offered file did not come from the candidate query, so it may have its row already.
          if (!sync::db::clipNeedsScan(*db, fileId)) {
            out.skip = true;
            return out;
          }
          bytes = inboxBytes;
        } else {
          try {
            bytes = read(fileId);
          } catch (const crypto::CryptoFailure&) {
          }
          if (!bytes) {
            // Remembered in `unreadableFiles_` for this scanner's lifetime, which keeps the file
            // out of the next candidate queries until an upload offers its bytes.
            out.unreadable = true;
            out.skip = true;
            return out;
          }
        }
        try {
          out.image = decode(*bytes, std::move(out.unused));
        } catch (const std::exception&) {
          // Stored without a vector: never tried again.
        }
        return out;
      });
  // On a skip the borrowed buffer was not used and goes back to the spares.
  keepSpare(std::move(outcome.unused));
  if (outcome.unreadable) unreadableFiles_.insert(fileId);
  co_return Prepared{std::move(fileId), std::move(outcome.image), outcome.skip};
}

// Keeps a few prepare() tasks in flight and embeds their results in order. If it breaks off, the
// files left over have no row, and the walk meets them again once it restarts from the newest.
QCoro::Task<> ClipScanner::batch(std::vector<std::string> ids) {
  std::deque<std::string> queue(ids.begin(), ids.end());
  std::set<std::string> taken;
  std::map<std::string, Bytes> offeredLate;
  std::deque<QCoro::Task<Prepared>> inFlight;
  ScanPace pace = parts_.pace();
  int threads = pace.workers;
  // `ahead` of 0 gives 1 task and 1 gives 2, while 2 or more gives 3, which is what kClipSpares is
  // sized for.
  size_t limit = size_t(std::min(pace.ahead, 2) + 1);
  auto fill = [&] {
    while (inFlight.size() < limit) {
      std::optional<std::pair<std::string, std::optional<Bytes>>> next;
      // Offered uploads go before the list, as their bytes are already in memory.
      if (parts_.inbox && !parts_.inbox->items.empty()) {
        auto item = std::move(parts_.inbox->items.front());
        parts_.inbox->items.pop_front();
        next.emplace(std::move(item.fileId), std::move(item.jpeg));
      } else if (!queue.empty()) {
        next.emplace(std::move(queue.front()), std::nullopt);
        queue.pop_front();
      } else {
        break;
      }
      // Each file is taken once per batch; a repeat without bytes has nothing new to give.
      if (!taken.insert(next->first).second) {
        if (!next->second) continue;
        // Offered after the same file was taken from the list: read now if that found no thumbnail,
        // else kept for when it does.
        if (!unreadableFiles_.erase(next->first)) {
          offeredLate[next->first] = std::move(*next->second);
          continue;
        }
      }
      inFlight.push_back(prepare(std::move(next->first), std::move(next->second)));
    }
  };
  std::exception_ptr failure;
  try {
    // Opened before anything is read, so a model that fails to open costs no thumbnail reads.
    co_await workerFor(threads);
    fill();
    bool first = true;
    while (!inFlight.empty() && !stopped_) {
      // Asked again before each item, so a pause or a hold takes effect without waiting for the
      // rest of the batch.
      if (!co_await switchedOn() || parts_.waitReason() || parts_.localHold()) break;
      // The worker is bound to its thread count; the next batch opens one with the new count.
      if (parts_.pace().workers != threads) break;
      auto task = std::move(inFlight.front());
      inFlight.pop_front();
      Prepared item = co_await std::move(task);
      // Taken from the list before its upload offered the thumbnail: the offered bytes are read instead.
      if (auto offered = offeredLate.find(item.fileId);
          item.skip && offered != offeredLate.end() && unreadableFiles_.erase(item.fileId)) {
        Bytes jpeg = std::move(offered->second);
        offeredLate.erase(offered);
        inFlight.push_front(prepare(std::move(item.fileId), std::move(jpeg)));
        continue;
      }
      // Refilled before the embedding, so the next reads run while the model is busy.
      fill();
      // Skipped files go on before the pause, so they cost no waiting time.
      if (item.skip) continue;
      if (!first && pace.pause > 0ms) co_await sleep(pace.pause);
      first = false;
      if (stopped_) break;
      co_await embed(std::move(item));
    }
  } catch (...) {
    // Kept until the tasks below have been awaited, which a catch handler could not do.
    failure = std::current_exception();
  }
  // These tasks already run on the pool. Awaiting them means that none outlives the batch; their
  // results are dropped and their errors do not hide `failure`.
  while (!inFlight.empty()) {
    auto task = std::move(inFlight.front());
    inFlight.pop_front();
    try {
      co_await std::move(task);
    } catch (...) {
    }
  }
  if (failure) std::rethrow_exception(failure);
}

QCoro::Task<> ClipScanner::embed(Prepared item) {
  if (!item.image) {
    co_await storeRow(item.fileId, std::nullopt, 0);
    co_return;
  }
  // After a failure closed the worker `threads_` is 0, and the present pace decides.
  auto worker = co_await workerFor(threads_ ? threads_ : parts_.pace().workers);
  std::optional<clip::QuantizedVector> quantized;
  bool failed = false;
  try {
    // The pixels are lent: they move to the worker and come back in `embedded.rgba` for the next
    // decode.
    auto embedded =
        co_await worker->embedImageLent(std::move(item.image->rgba), item.image->width, item.image->height);
    // A vector of another length, or one that quantizeVector() refuses, counts as a failure just
    // like an exception.
    if (embedded.vector.size() == sync::db::kClipDims) quantized = clip::quantizeVector(embedded.vector);
    // If the worker was closed meanwhile, the spares went with it and this buffer is let go too.
    if (worker == embedder_) keepSpare(std::move(embedded.rgba));
    failed = !quantized;
  } catch (const ClipModelMissing&) {
    throw;
  } catch (...) {
    // stop() closes the worker under a running call, so an error then says nothing about the
    // photo.
    if (stopped_) co_return;
    clipScanLog().w("the model did not take a photo: " + clipScanTypeName(std::current_exception()));
    closeWorker();
    failed = true;
  }
  if (stopped_) co_return;
  if (!failed) {
    // One success shows that the model works: after two failures and a success, the two files keep
    // their rows without a vector and the count starts again.
    streak_.clear();
    co_await storeRow(item.fileId, std::move(quantized->bytes), quantized->scale);
    co_return;
  }
  streak_.push_back(item.fileId);
  // Stored even on a failure, so that one bad photo isn't picked again. A third in a row puts the
  // blame on the model, and all three rows are deleted below.
  co_await storeRow(item.fileId, std::nullopt, 0);
  if (streak_.size() >= size_t(kClipStreakLimit)) {
    auto failing = std::move(streak_);
    streak_.clear();
    auto db = parts_.db;
    co_await onWorker([db, failing] {
      sync::db::deleteClipVectors(*db, failing);
      return true;
    });
    // Forgotten with the rows: a retry looks for them from the newest.
    cursor_.reset();
    throw ClipEngineFailing{};
  }
}

// Ships unshipped rows one shard per round until the query gives none.
QCoro::Task<> ClipScanner::flush() {
  storedSinceFlush_ = 0;
  auto db = parts_.db;
  auto store = parts_.store;
  auto crypto = parts_.crypto;
  auto signer = parts_.signer;
  search::ScanShardKeys keys{clip::kClipShardPrefix, parts_.deviceId};
  while (!stopped_) {
    // Files of a running streak stay behind: a further failure may delete their rows, and a shard
    // already sent could not be taken back.
    std::set<std::string> failing(streak_.begin(), streak_.end());
    auto rows = co_await onWorker([db, failing] {
      auto rows = sync::db::unshippedClipVectors(*db);
      std::erase_if(rows, [&](const auto& row) { return failing.count(row.fileId) > 0; });
      return rows;
    });
    if (rows.empty() || stopped_) break;
    bool writeManifest = !manifestWritten_;
    int64_t now = parts_.timers->nowMs();
    std::string embedder = parts_.embedder;
    co_await onWorker([=] {
      if (writeManifest) {
        ClipScanStamp clock(now);
        sync::db::putSealedOnce(*store, *crypto, sync::db::kClipManifestKey,
                                sync::db::clipIndexHeader(clock, embedder));
      }
      Bytes body = clip::encodeClipShard(rows, embedder);
      search::writeScanShard(*db, *store, *crypto, *signer, keys, body, clip::kClipShardSeqKey);
      std::vector<std::string> ids;
      for (const auto& row : rows)
        ids.push_back(row.fileId);
      // Marked only after the shard is written; an error before this leaves the rows to be shipped
      // again.
      sync::db::markClipsShipped(*db, ids);
      return true;
    });
    // Set after the write succeeded, so a failed first round tries the manifest again.
    manifestWritten_ = true;
  }
}

QCoro::Task<> ClipScanner::intake() {
  int64_t now = parts_.timers->nowMs();
  // With the last intake at 1,000,000 ms, a pass at 1,200,000 returns and one at 1,300,000 lists
  // again. A clock set back to 900,000 lists too, instead of blocking until it catches up.
  if (lastIntakeMs_ && now - *lastIntakeMs_ < kClipIntakeGapMs && now >= *lastIntakeMs_) co_return;
  auto db = parts_.db;
  auto store = parts_.store;
  auto crypto = parts_.crypto;
  auto trust = parts_.trust;
  std::vector<std::string> keys = co_await onWorker([store] {
    std::vector<std::string> keys;
    storage::ListOptions options;
    while (true) {
      auto page = store->list(clip::kClipShardPrefix, options);
      for (const auto& object : page.objects)
        keys.push_back(object.key);
      // Without a key to go on from, another request would fetch the same page again for ever.
      if (!page.truncated || !page.nextStartAfter) break;
      options.startAfter = page.nextStartAfter;
    }
    return keys;
  });
  for (const auto& key : keys) {
    if (stopped_) co_return;
    if (unreadableShards_.count(key)) continue;
    if (co_await onWorker([db, key] { return sync::db::knowsShard(*db, key); })) continue;
    setStatus(ClipScanPhase::scanning);
    int64_t takenAt = parts_.timers->nowMs();
    enum class Taken { done, newer, left, unopenable };
    Taken taken = co_await onWorker([=] {
      auto shard = search::readScanShard(*store, *crypto, *trust, clip::kClipShardPrefix, key);
      // Not noted as read, so the next intake tries it again.
      if (shard.reading == search::ShardReading::missing || shard.reading == search::ShardReading::waitForKey)
        return Taken::left;
      if (shard.reading != search::ShardReading::verified) {
        sync::db::noteShardRead(*db, key);
        return shard.reading == search::ShardReading::unopenable ? Taken::unopenable : Taken::done;
      }
      auto entries = clip::parseClipShard(shard.body);
      if (!entries) return Taken::newer;
      ClipScanStamp clock(takenAt);
      sync::db::storeShardVectors(*db, *entries, clock);
      // Noted after the vectors are stored; the other order could lose a shard to an error in
      // between.
      sync::db::noteShardRead(*db, key);
      return Taken::done;
    });
    // Kept in memory only, so a newer program that can parse the shard still finds it unread.
    if (taken == Taken::newer) unreadableShards_.insert(key);
    if (taken == Taken::unopenable) clipScanLog().w("a content shard does not open");
  }
  // Set only after a full walk; an intake cut short by an error is repeated on the next pass.
  if (!stopped_) lastIntakeMs_ = parts_.timers->nowMs();
}

}  // namespace ombrel
