/*
 * Runs a coroutine loop that reads the text out of photo thumbnails, saves it in the local
 * database and exchanges sealed shards of it through the bucket. `run` repeats `pass`, which
 * checks the reasons to wait, takes in shards and then scans a batch of candidates or, with none
 * left, tidies up and sleeps. Blocking work goes to `onWorker` in lambdas that capture their own
 * shared pointers, while the members stay with the UI thread. A stop can come during a suspension,
 * so `stopped_` is asked again after waits. Errors leave a pass as exceptions, and `run` decides
 * whether to wait, fail or end.
 */
#include "features/search/text_scan/text_scanner.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>
#include <deque>
#include <utility>

#include "core/async/worker.h"
#include "core/log/log.h"
#include "core_crypto/src/crypto_failure.h"
#include "core_storage/src/common/store_errors.h"
#include "core_sync/src/db/clip_queries.h"
#include "core_sync/src/db/db_errors.h"
#include "core_sync/src/db/face_queries.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/text_queries.h"
#include "features/search/scan/scan_thumb.h"
#include "features/search/text_scan/text_scan_queries.h"
#include "features/search/text_scan/text_shard.h"

namespace ombrel::search {

namespace {

using namespace std::chrono_literals;

const ScopedLog kTextScanLog("text");
constexpr int kBatchSize = 50;
constexpr int kMostReads = 3;
// Compared only between batches, so the count can overshoot: 480 saved texts and a full batch of
// 50 make 530 before shards are written.
constexpr int kShardAfterTexts = 500;
constexpr int64_t kListingEveryMs = 300'000;
const char* const kBucketWait = "The bucket cannot be reached";

std::string typeNameOf(std::exception_ptr error) {
  return LogError::of(error).typeName;
}

// Cuts ASCII blanks only, which never occur inside a multi-byte UTF-8 sequence, so no character is
// split. For text that is all blanks `start` reaches `end` and the result is empty.
std::string trimmedText(const std::string& text) {
  auto blank = [](unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  size_t start = 0;
  size_t end = text.size();
  while (start < end && blank(static_cast<unsigned char>(text[start])))
    ++start;
  while (end > start && blank(static_cast<unsigned char>(text[end - 1])))
    --end;
  return text.substr(start, end - start);
}

enum class PassEnd { next, indexClosed, bucket, engineMissing, failed };

}  // namespace

// Only the first call counts. Without a waiter it just sets the flag, and a later co_await then
// passes straight through.
void WakeSignal::fire() {
  if (fired_) return;
  fired_ = true;
  if (!waiter_) return;
  auto waiter = std::exchange(waiter_, {});
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [waiter] { waiter.resume(); }, Qt::QueuedConnection);
}

std::shared_ptr<TextScanner> TextScanner::create(TextScannerParts parts) {
  return std::shared_ptr<TextScanner>(new TextScanner(std::move(parts)));
}

TextScanner::TextScanner(TextScannerParts parts) : parts_(std::move(parts)) {
  if (!parts_.timers) parts_.timers = &UiTimers::system();
}

TextScanner::~TextScanner() {
  *alive_ = false;
}

// A QCoro task starts at the call and goes on after its handle is dropped; the loop keeps the
// scanner alive through its own `self`.
void TextScanner::start() {
  auto running = run();
  Q_UNUSED(running);
}

void TextScanner::setStatus(TextScanPhase phase, std::optional<std::string> message) {
  if (stopped_) return;
  TextScanStatus next{phase, std::move(message)};
  // Repeated passes set the same status again and again; listeners hear only of changes.
  if (next == status_) return;
  status_ = std::move(next);
  // Iterates over a copy, because a listener may add a watch or drop a handle during the call and
  // so change the map.
  auto listeners = listeners_;
  for (auto& [id, listener] : listeners)
    listener(status_);
}

std::shared_ptr<void> TextScanner::watch(std::function<void(const TextScanStatus&)> changed) {
  const uint64_t id = nextListener_++;
  listeners_[id] = std::move(changed);
  std::weak_ptr<bool> alive = alive_;
  // A shared_ptr runs its deleter even for a null pointer, so dropping the last copy of the handle
  // removes the listener. The weak pointer covers a handle that outlives the scanner.
  return std::shared_ptr<void>(nullptr, [this, id, alive](void*) {
    if (alive.lock()) listeners_.erase(id);
  });
}

// Ends the current sleep, or marks the next one to be skipped. After firing, `sleep_` stays set
// until the sleeper resumes, so a second wake in between merges with the first.
void TextScanner::wake() {
  timer_.reset();
  if (sleep_)
    sleep_->fire();
  else
    wakePending_ = true;
}

// The flag is set before the wakes, so that whoever resumes from a sleep or from waiting for a
// read already sees it. Reads in flight are not cut off.
void TextScanner::stop() {
  stopped_ = true;
  clearInbox();
  wake();
  if (readEnded_) readEnded_->fire();
}

void TextScanner::retry() {
  // Only a failed loop has returned for certain; starting in another phase could put two loops
  // side by side. Leaving `failed` first also makes a second call do nothing.
  if (stopped_ || status_.phase != TextScanPhase::failed) return;
  setStatus(TextScanPhase::starting);
  start();
}

bool TextScanner::end(std::chrono::milliseconds within) {
  return endInOrder([this] { stop(); }, work_, within);
}

// The key's presence means off and its absence on, so a database without the key scans. The loop
// is woken after the write, so that its next pass reads the new value.
QCoro::Task<> TextScanner::setOn(bool on) {
  auto self = shared_from_this();
  auto held = work_.hold();
  auto db = parts_.db;
  co_await onWorker([db, on] {
    if (on)
      sync::db::deleteKv(*db, kTextScanOffKey);
    else
      db->putKv(kTextScanOffKey, "1");
  });
  wake();
}

void TextScanner::recheckShards() {
  // Without a last time the next `takeInShards` lists at once instead of waiting out the interval.
  lastListingMs_.reset();
  wake();
}

void TextScanner::clearInbox() {
  if (parts_.inbox) parts_.inbox->clear();
}

QCoro::Task<> TextScanner::sleep(std::chrono::milliseconds length) {
  if (std::exchange(wakePending_, false)) co_return;
  auto signal = std::make_shared<WakeSignal>();
  sleep_ = signal;
  // `stop` wakes only once, and that wake may already be used up, so a sleep that begins after it
  // has to end by itself.
  if (stopped_) signal->fire();
  timer_ = parts_.timers->start(length, [this] { wake(); });
  co_await *signal;
  // A newer sleep may have stored its own signal and timer here; those must stay.
  if (sleep_ == signal) {
    sleep_.reset();
    timer_.reset();
  }
}

QCoro::Task<bool> TextScanner::isOff() {
  auto db = parts_.db;
  co_return co_await onWorker([db] { return sync::db::getKv(*db, kTextScanOffKey).has_value(); });
}

// Holds `work_` for as long as the loop lives, which is what `running` reports. A pass that
// returns normally is followed by the next at once, because the sleeps lie inside `pass`.
QCoro::Task<> TextScanner::run() {
  auto self = shared_from_this();
  auto held = work_.hold();
  while (!stopped_) {
    // The error is carried out of the handler, since co_await is not allowed inside a catch block
    // and the bucket case has to sleep.
    std::exception_ptr error;
    try {
      co_await pass();
    } catch (...) {
      error = std::current_exception();
    }
    if (!error) continue;
    // Whatever none of the typed handlers below recognises counts as a failure.
    PassEnd end = PassEnd::failed;
    try {
      std::rethrow_exception(error);
    } catch (const sync::db::LocalIndexClosed&) {
      end = PassEnd::indexClosed;
    } catch (const storage::StoreException&) {
      end = PassEnd::bucket;
    } catch (const TextEngineMissing&) {
      end = PassEnd::engineMissing;
    } catch (...) {
    }
    switch (end) {
      case PassEnd::next:
        break;
      case PassEnd::indexClosed:
        clearInbox();
        co_return;
      // The one error the loop survives: it sleeps a minute and tries a new pass, while the cursor
      // and the skipped files are kept.
      case PassEnd::bucket:
        kTextScanLog.i("text scan waits for the bucket: " + typeNameOf(error));
        setStatus(TextScanPhase::paused, kBucketWait);
        co_await sleep(60s);
        break;
      case PassEnd::engineMissing:
        clearInbox();
        setStatus(TextScanPhase::failed, "Reading text is not in this build. A full rebuild adds it.");
        co_return;
      case PassEnd::failed:
        if (stopped_) co_return;
        clearInbox();
        kTextScanLog.w("text scan stopped: " + typeNameOf(error), error);
        setStatus(TextScanPhase::failed, "Reading text stopped on an error");
        co_return;
    }
  }
}

// Each branch that waits returns after its sleep, so the next pass asks all conditions afresh.
// Shards are taken in before the face scan is looked at, so texts from other devices arrive even
// while that scan holds up the reading here.
QCoro::Task<> TextScanner::pass() {
  if (co_await isOff()) {
    clearInbox();
    setStatus(TextScanPhase::off);
    co_await sleep(60s);
    co_return;
  }
  if (stopped_) co_return;
  auto waitReason = parts_.waitReason;
  if (auto reason = waitReason ? co_await onWorker(waitReason) : std::nullopt) {
    clearInbox();
    setStatus(TextScanPhase::paused, *reason);
    co_await sleep(60s);
    co_return;
  }
  if (stopped_) co_return;
  co_await takeInShards();
  if (stopped_) co_return;
  auto paceOf = parts_.pace;
  const ScanPace pace = paceOf ? co_await onWorker(paceOf) : ScanPace{};
  // A light pass does not wait for the face scan and, when no candidates are left, leaves out the
  // clean-up and the shards.
  const bool light = pace.deferHousekeeping;
  if (!light && parts_.faceScanBusy && parts_.faceScanBusy()) {
    clearInbox();
    setStatus(TextScanPhase::paused, "Waiting for the face scan");
    co_await sleep(30s);
    co_return;
  }
  if (parts_.inbox) {
    // The scanner owns the inbox jointly, so a strong pointer in the listener would form a cycle
    // and keep both alive.
    std::weak_ptr<TextScanner> weak = weak_from_this();
    parts_.inbox->listener = [weak] {
      if (auto scanner = weak.lock()) scanner->wake();
    };
  }
  auto db = parts_.db;
  // The walk goes on where the last batch left it; once that finds nothing, from the newest again.
  auto page = co_await onWorker([db, skip = skippedFiles_, after = cursor_] {
    auto resumed = textScanCandidatesAfter(*db, skip, after, kBatchSize);
    if (resumed.ids.empty() && after) return textScanCandidatesAfter(*db, skip, std::nullopt, kBatchSize);
    return resumed;
  });
  cursor_ = page.last;
  auto candidates = std::move(page.ids);
  if (stopped_) co_return;
  // Handed-over items alone are enough for a batch, which then starts with an empty queue.
  if (candidates.empty() && (!parts_.inbox || parts_.inbox->items.empty())) {
    if (!light) {
      // Cleaning up first means that the rows it removes are no longer there to be shipped.
      co_await onWorker([db] { deleteTextsOfDeletedFiles(*db); });
      co_await writeShards();
    }
    setStatus(TextScanPhase::idle);
    co_await sleep(30s);
    co_return;
  }
  setStatus(TextScanPhase::scanning);
  co_await scanBatch(std::move(candidates));
  if (!stopped_ && readSinceShards_ >= kShardAfterTexts) co_await writeShards();
}

void TextScanner::readEnded() {
  if (readEnded_) readEnded_->fire();
}

// Starts up to 50 reads without awaiting them, one to three at a time. `running` and `kept` are
// shared with those coroutines: the count tells when all have ended, and the first error stops new
// starts. It is rethrown only after the last read is over.
QCoro::Task<> TextScanner::scanBatch(std::vector<std::string> ids) {
  std::deque<std::string> queue(ids.begin(), ids.end());
  std::set<std::string> seen;
  auto running = std::make_shared<int>(0);
  auto kept = std::make_shared<std::exception_ptr>();
  auto waitReason = parts_.waitReason;
  auto paceOf = parts_.pace;
  for (int item = 0; item < kBatchSize; ++item) {
    if (stopped_ || *kept) break;
    const ScanPace pace = paceOf ? co_await onWorker(paceOf) : ScanPace{};
    // A pace of 0 workers still gives 1, so the batch moves on, and 8 gives 3.
    const int most = std::clamp(pace.workers, 1, kMostReads);
    while (*running >= most && !stopped_ && !*kept) {
      // A fired signal stays fired, so each wait needs a new one.
      readEnded_ = std::make_shared<WakeSignal>();
      co_await *readEnded_;
    }
    if (stopped_ || *kept) break;
    if (item > 0 && pace.pause > 0ms) co_await sleep(pace.pause);
    if (stopped_) break;
    // Asked after every wait above: a switch-off or a reason to wait that came while the reads ran or
    // during the pause lets those reads finish and starts no new one.
    if (co_await isOff()) break;
    if (waitReason && (co_await onWorker(waitReason))) break;
    auto next = co_await nextItem(queue, seen);
    if (!next) break;
    // Counted before the call, because the coroutine runs at once and lowers the count itself when
    // it ends.
    ++*running;
    std::optional<Bytes> jpeg;
    // Queue items carry no bytes; they become nullopt, which makes `scanOne` load the thumbnail.
    if (!next->jpeg.empty()) jpeg = std::move(next->jpeg);
    auto reading = scanOne(std::move(next->fileId), std::move(jpeg), running, kept);
    Q_UNUSED(reading);
  }
  while (*running > 0) {
    readEnded_ = std::make_shared<WakeSignal>();
    co_await *readEnded_;
  }
  readEnded_.reset();
  if (*kept) std::rethrow_exception(*kept);
}

// Handed-over items go before the queue, and `seen` covers both: with A in the inbox and A, B in
// the queue, A is read once, from its handed bytes, and then B.
QCoro::Task<std::optional<ScanInbox::Item>> TextScanner::nextItem(std::deque<std::string>& queue,
                                                                  std::set<std::string>& seen) {
  auto db = parts_.db;
  while (true) {
    if (parts_.inbox && !parts_.inbox->items.empty()) {
      // Taken out before the co_await below, during which the inbox may be cleared or filled.
      ScanInbox::Item handed = std::move(parts_.inbox->items.front());
      parts_.inbox->items.pop_front();
      if (!seen.insert(handed.fileId).second) continue;
      // Queue ids come from the candidate query, but handed ones do not, so they are checked here.
      const bool still = co_await onWorker([db, id = handed.fileId] { return isTextScanCandidate(*db, id); });
      if (still) co_return handed;
      continue;
    }
    if (queue.empty()) co_return std::nullopt;
    std::string id = std::move(queue.front());
    queue.pop_front();
    if (seen.insert(id).second) co_return ScanInbox::Item{std::move(id), {}};
  }
}

// Nobody awaits this coroutine, so no exception may leave it: errors go into `kept`, and every
// path reaches the count and the signal at the end.
QCoro::Task<> TextScanner::scanOne(std::string fileId, std::optional<Bytes> jpeg,
                                   std::shared_ptr<int> running, std::shared_ptr<std::exception_ptr> kept) {
  auto self = shared_from_this();
  try {
    bool skip = false;
    if (!jpeg) {
      auto db = parts_.db;
      auto store = parts_.store;
      auto crypto = parts_.crypto;
      auto cache = parts_.thumbCache;
      try {
        jpeg = co_await onWorker([db, store, crypto, cache, fileId] {
          return readScanThumb(*db, *store, *crypto, *cache, fileId);
        });
      } catch (const crypto::CryptoFailure&) {
        skip = true;
      }
      if (!jpeg) skip = true;
    }
    if (skip) {
      // Remembered in memory only, so a new scanner tries these files again.
      skippedFiles_.insert(fileId);
    } else {
      std::optional<std::string> body;
      bool refused = false;
      try {
        body = co_await parts_.engine->read(std::move(*jpeg));
      } catch (const TextEngineRefused&) {
        refused = true;
      }
      // A read that ends after a stop is thrown away unsaved.
      if (!stopped_) {
        auto db = parts_.db;
        if (refused) {
          // A refusal is saved as nullopt, distinct from the empty string of an image without
          // text, and does not count towards the next shards.
          co_await onWorker([db, fileId] { saveFileText(*db, fileId, std::nullopt); });
        } else {
          // Trimmed before it is limited, so that leading blanks do not use up the allowance.
          std::string text = limitText(trimmedText(sanitizedUtf8(*body)));
          co_await onWorker([db, fileId, text = std::move(text)] { saveFileText(*db, fileId, text); });
          ++readSinceShards_;
        }
      }
    }
  } catch (...) {
    if (!*kept) *kept = std::current_exception();
  }
  // Lowered before the signal, because the woken batch looks at the count.
  --*running;
  readEnded();
}

QCoro::Task<> TextScanner::writeShards() {
  // Reset even without a signer; otherwise `pass` would call this after every further batch.
  readSinceShards_ = 0;
  if (!parts_.signer) co_return;
  auto db = parts_.db;
  auto store = parts_.store;
  auto crypto = parts_.crypto;
  auto signer = parts_.signer;
  const ScanShardKeys keys{kTextShardPrefix, parts_.deviceId};
  while (!stopped_) {
    auto rows = co_await onWorker([db] { return sync::db::unshippedTexts(*db); });
    if (rows.empty() || stopped_) break;
    if (!manifestWritten_) {
      const int64_t now = parts_.timers->nowMs();
      co_await onWorker([store, crypto, now] {
        sync::db::putSealedOnce(*store, *crypto, kTextManifestKey, textManifestBytes(now));
      });
      manifestWritten_ = true;
    }
    auto shared = std::make_shared<std::vector<sync::db::ShardText>>(std::move(rows));
    Bytes bytes = co_await onWorker([shared] { return textShardBytes(*shared); });
    if (stopped_) break;
    co_await onWorker([db, store, crypto, signer, keys, bytes = std::move(bytes)] {
      writeScanShard(*db, *store, *crypto, *signer, keys, bytes, kTextShardSeqKey);
    });
    // Marked only after the shard is written: if the write throws, the rows stay unshipped and go
    // out with a later one.
    co_await onWorker([db, shared] {
      std::vector<std::string> ids;
      ids.reserve(shared->size());
      for (const auto& row : *shared)
        ids.push_back(row.fileId);
      sync::db::markTextsShipped(*db, ids);
    });
  }
}

QCoro::Task<> TextScanner::takeInShards() {
  if (!parts_.trust) co_return;
  const int64_t now = parts_.timers->nowMs();
  // The last comparison covers a clock set back. With a listing at 1,000,000, a call at 1,200,000
  // returns, while 1,300,000 and 900,000 both list.
  if (lastListingMs_ && now - *lastListingMs_ < kListingEveryMs && now >= *lastListingMs_) co_return;
  auto store = parts_.store;
  auto db = parts_.db;
  storage::ListOptions options;
  TakenShards taken;
  while (true) {
    auto page = co_await onWorker([store, options] { return store->list(kTextShardPrefix, options); });
    for (const auto& object : page.objects) {
      if (stopped_) co_return;
      if (skippedShards_.count(object.key)) continue;
      const bool known = co_await onWorker([db, key = object.key] { return sync::db::knowsShard(*db, key); });
      if (known || stopped_) continue;
      setStatus(TextScanPhase::scanning);
      auto shard = co_await takeInShard(object.key);
      // Shards collect across pages and are written whenever `add` returns true; the rest follows
      // after the loop.
      if (shard && taken.add(std::move(*shard))) co_await applyTaken(taken.take());
    }
    if (!page.truncated || !page.nextStartAfter) break;
    options.startAfter = page.nextStartAfter;
  }
  co_await applyTaken(taken.take());
  // Set only after a full listing, so one that was broken off by an error or a stop does not hold
  // back the next.
  lastListingMs_ = parts_.timers->nowMs();
}

// Returns only verified shards that parse. A missing shard or one waiting for its key leaves no
// trace and is tried at the next listing; one of a newer format is skipped while this scanner
// lives; the others are noted as read and not fetched again.
QCoro::Task<std::optional<TakenShard>> TextScanner::takeInShard(std::string key) {
  auto store = parts_.store;
  auto crypto = parts_.crypto;
  auto trust = parts_.trust;
  auto db = parts_.db;
  auto checked = std::make_shared<CheckedShard>(co_await onWorker(
      [store, crypto, trust, key] { return readScanShard(*store, *crypto, *trust, kTextShardPrefix, key); }));
  switch (checked->reading) {
    case ShardReading::missing:
    case ShardReading::waitForKey:
      co_return std::nullopt;
    case ShardReading::unopenable:
      kTextScanLog.w("a text shard does not open");
      break;
    case ShardReading::verified: {
      auto entries = co_await onWorker([checked] { return parseTextShard(checked->body); });
      if (!entries) {
        skippedShards_.insert(key);
        co_return std::nullopt;
      }
      co_return TakenShard{std::move(key), std::move(*entries)};
    }
    default:
      break;
  }
  co_await onWorker([db, key] { sync::db::noteShardRead(*db, key); });
  co_return std::nullopt;
}

// Shards read but not yet written are read again by the next listing when the scan stops first.
QCoro::Task<> TextScanner::applyTaken(std::vector<TakenShard> taken) {
  if (taken.empty() || stopped_) co_return;
  auto db = parts_.db;
  co_await onWorker([db, taken = std::move(taken)] { applyShardTexts(*db, taken); });
}

}  // namespace ombrel::search
