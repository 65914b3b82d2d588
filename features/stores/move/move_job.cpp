/*
 * Runs one move job under the device's lease and decides whether a background engine should start
 * one. The run takes the lease, keeps it fresh from a second thread, and gives each pass a newly
 * built ledger and engine until a pass ends with anything but partial work. It then stores the end
 * time and outcome as text, which the check for due work parses later together with the ledger's
 * open items. The renewal thread and the engine's stop check share the lease, so both go through
 * one mutex.
 */
#include "features/stores/move/move_job.h"

#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "core/log/log.h"
#include "core/providers/core_providers.h"
#include "core_sync/src/db/queries.h"

namespace ombrel::stores {

namespace {

const ScopedLog kMoveJobLog("stores.move");

constexpr std::chrono::milliseconds kLeaseRenewal{30'000};
constexpr int64_t kRunAgainAfterMs = 1'799'999;

struct LastRun {
  int64_t ms = 0;
  bool complete = false;
};

// "<epoch ms> <outcome>"; none for anything else.
std::optional<LastRun> parseLastRun(const std::string& text) {
  const auto blank = text.find(' ');
  const std::string first = text.substr(0, blank);
  // At most 18 digits keeps std::stoll within int64, so it can't throw here. "1700000000000
  // complete" parses, while "12x complete" or a number without an outcome gives none.
  if (first.empty() || first.size() > 18) return std::nullopt;
  for (char c : first)
    if (c < '0' || c > '9') return std::nullopt;
  if (blank == std::string::npos) return std::nullopt;
  const std::string outcome = text.substr(blank + 1);
  if (outcome != "busy" && outcome != "complete" && outcome != "partial" && outcome != "failed")
    return std::nullopt;
  return LastRun{std::stoll(first), outcome == "complete"};
}

}  // namespace

std::optional<int64_t> maxFileBytesOf(const StoreEntry& entry) {
  if (!entry.record) return std::nullopt;
  const auto& extra = entry.record->extra();
  if (!extra.is_object()) return std::nullopt;
  auto found = extra.find("maxFileBytes");
  if (found == extra.end() || !found->is_number()) return std::nullopt;
  const double value = found->get<double>();
  // Written as a negation so that NaN is refused too; the upper bound keeps the cast within int64.
  // 0.5 gives none, 1.9 becomes 1.
  if (!(value >= 1) || value > 9.0e18) return std::nullopt;
  return static_cast<int64_t>(value);
}

std::vector<storage::MoveStore> moveStoresOf(const LibraryStores& stores) {
  std::vector<storage::MoveStore> out;
  for (const auto* entry : stores.openEntries())
    out.push_back({entry->id, entry->store, maxFileBytesOf(*entry)});
  return out;
}

// The clock reference is bound from the member, since the parameter has been moved from by then;
// this needs source_ declared before clock_. A clock passed in must outlive the job.
MoveJob::MoveJob(MoveJobSource source, std::shared_ptr<MoveLease> lease, std::string name)
    : source_(std::move(source)),
      lease_(std::move(lease)),
      name_(std::move(name)),
      clock_(source_.clock ? *source_.clock : SystemClock::instance()) {}

std::shared_ptr<AppMoveLedger> MoveJob::ledgerOf(const LibraryStores& stores,
                                                 std::function<void(int64_t)> onBytes) const {
  return std::make_shared<AppMoveLedger>(
      MoveLedgerParts{source_.db, source_.crypto, stores, source_.writer, std::move(onBytes)});
}

std::optional<storage::MoveReport> MoveJob::run(const MoveRunRequest& request) {
  auto keepGoing = [&] { return !request.keepGoing || request.keepGoing(); };
  auto stores = source_.stores();

  // The renewal thread and the workers share the lease.
  std::mutex leaseMutex;
  auto take = [&] {
    std::lock_guard lock(leaseMutex);
    return lease_->take();
  };
  bool taken = take();
  // The deadline is checked before each sleep, not after it. With a wait of 105 s and a retry of
  // 10 s, the last try comes at about 110 s.
  if (!taken && request.leaseWait.count() > 0) {
    kMoveJobLog.i("move (" + name_ + "): another engine of this device is moving, waiting");
    const int64_t deadline = clock_.nowMs() + request.leaseWait.count();
    while (!taken) {
      if (!keepGoing() || clock_.nowMs() >= deadline) break;
      clock_.sleepFor(source_.leaseRetry);
      taken = take();
    }
  }
  if (!taken) {
    kMoveJobLog.i("move (" + name_ + "): another engine of this device is moving");
    return std::nullopt;
  }

  CancelToken stopRenewing;
  // An exception leaving a thread's function would end the process, so a failed refresh must be
  // caught inside the loop.
  std::thread renewal([&] {
    while (!clock_.sleepFor(kLeaseRenewal, &stopRenewing)) {
      try {
        std::lock_guard lock(leaseMutex);
        lease_->refresh();
      } catch (...) {  // the next renewal tries again; the file goes stale only after 90 s
      }
    }
  });
  auto going = [&] {
    if (!keepGoing()) return false;
    std::lock_guard lock(leaseMutex);
    return !lease_->lost();
  };

  std::optional<storage::MoveReport> last;
  // Failures are held until the renewal thread is joined and the lease released: unwinding past a
  // joinable std::thread would terminate the process.
  std::exception_ptr failure;
  try {
    // Done once, before the first pass, so the engine doesn't start out with waits on copies that
    // their stores want again.
    ledgerOf(stores)->endWaits();
    while (true) {
      // The first entry is the home store, which also serves as the engine's lease store. It is
      // checked in every pass because the list is read again between passes.
      if (stores.entries.empty() || !stores.entries.front().open())
        throw std::runtime_error("the home store is not open");
      storage::MoveEngineParts parts;
      parts.leaseStore = stores.entries.front().store;
      parts.stores = moveStoresOf(stores);
      parts.ledger = ledgerOf(stores, request.onBytes);
      parts.holder = source_.deviceId;
      parts.leaveNowFrom = request.leaveNowFrom;
      parts.keepGoing = going;
      parts.onProgress = request.onProgress;
      parts.onBytes = request.onBytes;
      parts.clock = source_.clock;
      last = storage::MoveEngine(std::move(parts)).run();
      if (request.onReport) request.onReport(*last);
      // Only a partial pass is followed by another, and only while the caller agrees and the lease
      // is held. A partial pass followed by a complete one sends two reports and returns the
      // second.
      if (last->outcome != storage::MoveOutcome::partial || !going()) break;
      stores = source_.stores();
      if (stores.entries.size() < 2) break;
    }
    // A run that throws never gets here, so the previous entry stays. The outcome names must be
    // ones parseLastRun accepts, or the entry counts as unreadable.
    try {
      source_.db->putKv(kMoveLastRunKey,
                        std::to_string(clock_.nowMs()) + " " + storage::nameOf(last->outcome));
    } catch (...) {
      kMoveJobLog.d("move (" + name_ +
                    "): end not stored: " + LogError::of(std::current_exception()).typeName);
    }
    kMoveJobLog.i("move " + std::string(storage::nameOf(last->outcome)) + " (" + name_ +
                  (request.leaveNowFrom ? ", leave now" : "") + "): " + std::to_string(last->copied) +
                  " copied, " + std::to_string(last->beganToWait) + " began to wait, " +
                  std::to_string(last->removed) + " removed, " + std::to_string(last->leftFiles) + " left" +
                  (last->lastError ? ", last error " + *last->lastError : ""));
  } catch (...) {
    failure = std::current_exception();
  }
  // The order matters: once the thread is joined, no refresh can touch the lease after its
  // release.
  stopRenewing.cancel();
  renewal.join();
  {
    std::lock_guard lock(leaseMutex);
    lease_->release();
  }
  if (failure) std::rethrow_exception(failure);
  return last;
}

std::optional<MoveDue> MoveJob::due(const MoveJobSource& source) {
  LibraryStores stores;
  try {
    stores = source.stores();
  } catch (...) {
    // A locked library means there is nothing to do now; other failures go on to the caller.
    if (isLockedError(std::current_exception())) return std::nullopt;
    throw;
  }
  if (stores.entries.size() < 2) return std::nullopt;
  if (sync::db::getKv(*source.db, kMovesPausedKey) == std::optional<std::string>("1")) return std::nullopt;
  Clock& clock = source.clock ? *source.clock : SystemClock::instance();
  // This job has no lease and serves only to build a ledger; calling run on it would dereference
  // null.
  MoveJob job(source, nullptr, "due");
  const auto items = job.ledgerOf(stores)->items();
  const int64_t now = clock.nowMs();
  MoveDue due;
  for (const auto& item : items) {
    if (item.isResting(now)) continue;
    ++due.files;
    due.bytes += item.bytes;
  }
  if (due.files == 0) return std::nullopt;
  std::optional<LastRun> last;
  if (auto text = sync::db::getKv(*source.db, kMoveLastRunKey)) {
    last = parseLastRun(*text);
    if (!last) sync::db::deleteKv(*source.db, kMoveLastRunKey);  // unreadable: as if never run
  }
  // Only a complete run holds the next one back. After one that ended at 1,000,000, the answer is
  // none at 2,799,999 and due at 2,800,000. An end time in the future, as after the clock was set
  // back, doesn't block either.
  if (!last || !last->complete || now < last->ms || now - last->ms > kRunAgainAfterMs) return due;
  return std::nullopt;
}

}  // namespace ombrel::stores
