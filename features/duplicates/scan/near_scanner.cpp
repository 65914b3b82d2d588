/*
 * Drives the near scan as one coroutine loop on the UI thread. Each turn of run() checks whether
 * it must wait, fetches a batch of pending ids and lets printBatch start overlapping prints, whose
 * errors come back through firstError_ to decide the next rest. Rests and the wait for a free
 * place are both NearWait suspensions, so wake(), stop() and a finishing print resume the loop
 * inside their own call. State is therefore updated before each notify.
 */
#include "features/duplicates/scan/near_scanner.h"

#include <utility>

#include "core/async/worker.h"
#include "core/log/log.h"
#include "core_crypto/src/crypto_failure.h"
#include "core_storage/src/common/store_errors.h"
#include "core_sync/src/db/db_errors.h"
#include "features/duplicates/scan/near_scan_store.h"

namespace ombrel::duplicates {

namespace {

using namespace std::chrono_literals;

const ScopedLog& nearLog() {
  static const ScopedLog log("near");
  return log;
}

constexpr auto kWaitingRest = 60s;
constexpr auto kFaceScanRest = 30s;
constexpr auto kIdleRest = 60s;
constexpr auto kBucketRest = 60s;
constexpr auto kErrorRest = 300s;

// Rethrows to test the type, since an exception_ptr cannot be inspected directly.
template <class E>
bool holds(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const E&) {
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

NearScanner::NearScanner(NearScannerParts parts) : parts_(std::move(parts)) {}

NearScanner::~NearScanner() = default;

void NearScanner::setStatus(std::optional<std::string> status) {
  if (status == status_) return;
  status_ = std::move(status);
  // Iterates over a copy, so a listener may add or drop listeners during the call.
  auto listeners = statusListeners_;
  for (auto& [id, listener] : listeners)
    listener(status_);
}

std::shared_ptr<void> NearScanner::onStatus(std::function<void(const std::optional<std::string>&)> listener) {
  const uint64_t id = nextListener_++;
  statusListeners_.emplace(id, std::move(listener));
  std::weak_ptr<NearScanner> weak = weak_from_this();
  // The pointer is null, yet its deleter still runs when the last copy goes, and that removes the
  // listener. Holding only a weak reference, the handle does not keep the scanner alive. Don't
  // test the handle for truth: it reads as false.
  return std::shared_ptr<void>(nullptr, [weak, id](void*) {
    if (auto self = weak.lock()) self->statusListeners_.erase(id);
  });
}

void NearScanner::restOver() {
  if (!resting_) return;
  // Cleared before the notify, because the resumed loop may begin another rest, and set this
  // again, before notify returns.
  resting_ = false;
  woken_.notify();
}

void NearScanner::wake() {
  if (!resting_) return;
  // The old timer goes first: restOver may run the loop into a new rest, and a reset after it
  // would cancel that rest's timer.
  restTimer_.reset();
  restOver();
}

void NearScanner::stop() {
  // Set before waking, so the loop resumed by wake() already sees it.
  stopped_ = true;
  wake();
}

QCoro::Task<> NearScanner::rest(std::chrono::milliseconds duration) {
  // A stop while the loop was busy: no rest to wake from.
  if (stopped_) co_return;
  resting_ = true;
  restTimer_ = parts_.timers->start(duration, [this] {
    // Moved out before restOver, since the resumed loop may assign a new restTimer_ and would
    // otherwise destroy this timer while it is firing.
    firedTimer_ = std::move(restTimer_);
    restOver();
  });
  co_await woken_.next();
}

QCoro::Task<> NearScanner::run() {
  // Keeps the scanner alive across suspensions, even after its owner lets go; `held` keeps work()
  // running for as long.
  auto self = shared_from_this();
  auto held = work_.hold();
  running_ = true;
  while (!stopped_) {
    // A catch block cannot contain co_await, so the error is carried out of it and the rests it
    // calls for come afterwards.
    std::exception_ptr failure;
    try {
      auto reason = co_await parts_.waitReason();
      setStatus(reason);
      if (reason) {
        co_await rest(kWaitingRest);
        continue;
      }
      if (parts_.faceScanBusy()) {
        co_await rest(kFaceScanRest);
        continue;
      }
      auto db = parts_.db;
      // The worker gets its own copy of skip_, which the UI thread may change meanwhile.
      auto ids = co_await onWorker([db, skip = skip_] { return pendingNearPrints(*db, skip); });
      if (ids.empty()) {
        co_await onWorker([db] { cleanUpNearPrints(*db); });
        co_await rest(kIdleRest);
        continue;
      }
      co_await printBatch(std::move(ids));
    } catch (...) {
      failure = std::current_exception();
    }
    if (!failure) continue;
    // A closed index ends the loop for good; other errors lead to a rest and another try, unless
    // the scan was stopped.
    if (holds<sync::db::LocalIndexClosed>(failure)) break;
    if (holds<storage::StoreException>(failure)) {
      nearLog().i("near scan waits for the bucket: " + LogError::of(failure).typeName);
      co_await rest(kBucketRest);
      continue;
    }
    if (stopped_) break;
    nearLog().w("near scan hit an error", failure);
    co_await rest(kErrorRest);
  }
  running_ = false;
}

QCoro::Task<> NearScanner::printBatch(std::vector<std::string> ids) {
  firstError_ = nullptr;
  // Asked again before each file, so a batch of 50 breaks off early when conditions change. The
  // reason itself is dropped here; run() asks again on its next turn and publishes it.
  auto mayStart = [this]() -> QCoro::Task<bool> {
    if (stopped_ || firstError_ || parts_.faceScanBusy()) co_return false;
    co_return !(co_await parts_.waitReason());
  };
  for (size_t i = 0; i < ids.size(); ++i) {
    if (!co_await mayStart()) break;
    const ScanPace pace = co_await parts_.pace();
    // Workers 2 and ahead 1 allow three prints at once; 0 and 0 still allow one, without which the
    // loop below would never end.
    const int limit = std::max(1, pace.workers + pace.ahead);
    while (inFlight_ >= limit)
      co_await printEnded_.next();
    if (i > 0 && pace.pause.count() > 0) co_await rest(pace.pause);
    // The waits above may have let a stop or a failed print in.
    if (stopped_ || firstError_) break;
    (void)printTracked(ids[i]);
  }
  // Prints still under way have no row yet, so returning now would let the next pendingNearPrints
  // pick the same files again.
  while (inFlight_ > 0)
    co_await printEnded_.next();
  if (firstError_) std::rethrow_exception(std::exchange(firstError_, nullptr));
}

// Started without being awaited, so errors are kept for printBatch instead of being thrown; the
// first one wins.
QCoro::Task<> NearScanner::printTracked(std::string fileId) {
  auto self = shared_from_this();
  auto held = work_.hold();
  ++inFlight_;
  try {
    co_await printOne(std::move(fileId));
  } catch (...) {
    if (!firstError_) firstError_ = std::current_exception();
  }
  // Lowered before the notify, because printBatch rechecks the count inside it.
  --inFlight_;
  printEnded_.notify();
}

QCoro::Task<> NearScanner::printOne(std::string fileId) {
  auto db = parts_.db;
  auto store = parts_.store;
  auto crypto = parts_.crypto;
  auto cache = parts_.thumbCache;
  Bytes bytes;
  bool keyless = false;
  try {
    bytes = co_await onWorker([=] { return readNearThumb(*db, *store, *crypto, *cache, fileId); });
  } catch (const crypto::CryptoFailure&) {
    keyless = true;
  }
  if (keyless) {
    // No row is written, so the file stays pending and is picked again once clearSkip() runs.
    skip_.insert(fileId);
    co_return;
  }
  if (bytes.empty()) {
    co_await onWorker([=] { storeNearFailure(*db, fileId); });
    co_return;
  }
  // The "near print" work: decoding and printing, off the UI thread.
  auto print = co_await onWorker([bytes = std::move(bytes)] { return nearPrintOfThumb(bytes); });
  if (!print) {
    co_await onWorker([=] { storeNearFailure(*db, fileId); });
    co_return;
  }
  // A print finished after a stop is dropped; without a row, the file is simply pending for a
  // later scan.
  if (stopped_) co_return;
  co_await onWorker([=, print = *print] { storeNearPrint(*db, fileId, print); });
}

QCoro::Task<bool> NearScanner::wantsPrint(std::string fileId) {
  auto self = shared_from_this();
  auto held = work_.hold();
  std::exception_ptr failure;
  try {
    auto db = parts_.db;
    co_return co_await onWorker([db, fileId] { return wantsNearPrint(*db, fileId); });
  } catch (...) {
    failure = std::current_exception();
  }
  // A closed index is an expected end and stays out of the log.
  if (!holds<sync::db::LocalIndexClosed>(failure)) nearLog().w("near print check failed", failure);
  co_return false;
}

QCoro::Task<> NearScanner::takePrint(std::string fileId, NearPrint print) {
  auto self = shared_from_this();
  auto held = work_.hold();
  std::exception_ptr failure;
  try {
    auto db = parts_.db;
    co_await onWorker([db, fileId, print] { storeNearPrint(*db, fileId, print); });
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure && !holds<sync::db::LocalIndexClosed>(failure))
    nearLog().w("fingerprint from a scan failed", failure);
}

}  // namespace ombrel::duplicates
