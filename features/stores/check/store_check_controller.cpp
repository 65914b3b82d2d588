/*
 * Schedules the store checks of an unlocked library and publishes their state. When keys arrive,
 * build() opens a session with a timer and a load of the stored results; when keys change or go,
 * end() closes it. Both tick() and checkNow() lead to check(), which runs StoreCheck on a worker,
 * stores the result and then informs the state, the refusals and the move activity. Coroutines can
 * outlast a session, so they hold a weak pointer to current_ and drop their state changes once it
 * has expired.
 */
#include "features/stores/check/store_check_controller.h"

#include <exception>
#include <filesystem>
#include <vector>

#include "core/async/worker.h"
#include "core/log/log.h"
#include "core/providers/core_providers.h"
#include "core/session/library_wiring.h"
#include "core/ui/size_format.h"
#include "core_sync/src/db/queries.h"
#include "features/stores/mirror/mirror_controller.h"
#include "features/stores/move/move_controller.h"
#include "features/stores/placement/content_count.h"
#include "features/stores/records/store_providers.h"
#include "features/sync/leases/engine_lease.h"
#include "features/upload/providers/upload_providers.h"

namespace ombrel::stores {

namespace {

const ScopedLog kControllerLog("stores.check");

// Bad copies are logged as a warning; a check that could not be carried out is plain information.
void logResult(const std::optional<storage::StoreKind>& kind, const StoreCheckResult& r) {
  const std::string which = "store check (" + storeKindLabel(kind) + "): ";
  if (r.problem) {
    kControllerLog.i(which + nameOf(*r.problem));
  } else if (r.failed > 0) {
    kControllerLog.w(which + std::to_string(r.failed) + " did not read back, " + std::to_string(r.marked) +
                     " marked to copy back, " + std::to_string(r.onlyCopy) + " only there; read " +
                     std::to_string(r.checked) + " originals, " + formatMebibytes(r.bytes));
  } else {
    kControllerLog.i(which + "all fine; read " + std::to_string(r.checked) + " originals, " +
                     formatMebibytes(r.bytes));
  }
}

// Asked by tick() and checkNow(), but not by check() itself, so a direct call can reach a store
// these two would pass over.
bool checkable(const StoreEntry& entry) {
  return !entry.home && entry.open() && !entry.leaving;
}

}  // namespace

const Provider<std::shared_ptr<MoveActivity>> moveActivityProvider(
    "moveActivityProvider", [](Ref& ref) { return moveActivityOf(ref.container()); }, Lifetime::keep);
const Provider<std::shared_ptr<MirrorActivity>> mirrorActivityProvider(
    "mirrorActivityProvider",
    [](Ref&) -> std::shared_ptr<MirrorActivity> { return std::make_shared<MirrorActivityHub>(); },
    Lifetime::keep);
const Provider<StoreCheckGates> storeCheckGatesProvider(
    "storeCheckGatesProvider",
    [](Ref& ref) {
      StoreCheckGates gates;
      // Asked at each tick: the worker comes and goes with the unlocked library, and none means no drain.
      ProviderContainer* container = &ref.container();
      gates.uploadsDraining = [container] {
        try {
          auto worker = container->read(uploadWorkerProvider);
          return worker && worker->progress().draining;
        } catch (...) {
          // A failed lookup counts as no drain, so it does not hold a tick back.
          return false;
        }
      };
      std::filesystem::path folder;
      try {
        folder = ref.read(appDirsProvider).support();
      } catch (...) {
        return gates;  // no folders: no engine of this device can hold the lease either
      }
      // Any engine of this device that moves originals holds this lease while it runs.
      gates.moveLeaseHeld = [folder] { return MoveLease(folder, "look").readHolder().has_value(); };
      return gates;
    },
    Lifetime::keep);

StoreCheckState StoreCheckController::build(Ref& ref) {
  // The fresh state, published first: stored results read before their await change it in the build.
  setState(StoreCheckState{});
  container_ = &ref.container();
  ref.onDispose([this] { end(); });
  ref.listen(
      libraryKeysProvider,
      [this](const KeysPtr& keys) {
        // Comes first on any change of keys, so that a new key set also expires the old session's
        // token and work begun under the old keys can no longer publish.
        end();
        if (keys) {
          ended_ = false;
          start();
        }
      },
      true);
  // The stores load after the keys: a store that shows up then shows the result of its last check.
  ref.listen(
      libraryStoresProvider,
      [this](const LibraryStores& stores) {
        if (ended_) return;
        for (const auto& entry : stores.entries)
          if (!loadedIds_.count(entry.id)) {
            (void)loadResults();
            return;
          }
      },
      false);
  return state();
}

// Resetting current_ is what expires the weak pointers held by running coroutines. running_ is
// left alone: a check still on the worker clears it when it finishes, so a new session cannot
// start a second check beside it.
void StoreCheckController::end() {
  ended_ = true;
  loadedIds_.clear();
  current_.reset();
  timer_.reset();
}

// Expects ended_ to be false already, since tick() and the tail of loadResults() give up while it
// is set. Stored results are loaded at once, but the first tick comes a full interval later,
// 300,000 ms or five minutes.
void StoreCheckController::start() {
  current_ = std::make_shared<bool>(true);
  timer_ = std::make_unique<QTimer>();
  timer_->setInterval(kStoreCheckTickMs);
  QObject::connect(timer_.get(), &QTimer::timeout, [this] { (void)tick(); });
  timer_->start();
  (void)loadResults();
}

QCoro::Task<> StoreCheckController::loadResults() {
  std::weak_ptr<bool> current = current_;
  try {
    auto stores = container_->read(libraryStoresProvider);
    auto db = container_->read(databaseProvider);
    std::vector<std::string> ids;
    for (const auto& entry : stores.entries) {
      ids.push_back(entry.id);
      loadedIds_.insert(entry.id);
    }
    auto loaded = co_await onWorker([db, ids] {
      std::map<std::string, StoreCheckResult> results;
      // A store with no row, or with text that fromJson() turns down, gets no entry, and tick()
      // then treats it as due.
      for (const auto& id : ids)
        if (auto text = sync::db::getKv(*db, storeCheckKey(id)))
          if (auto result = StoreCheckResult::fromJson(*text)) results[id] = *result;
      return results;
    });
    // The local token is tested first because the controller may be gone after the wait. current_
    // dies with it, so the test stops before a member is touched.
    if (current.expired() || ended_) co_return;
    auto next = state();
    // Results already in the state win, as a check may have finished while the older rows were
    // being read.
    for (const auto& [id, result] : next.results)
      loaded[id] = result;
    next.results = std::move(loaded);
    setState(std::move(next));
  } catch (...) {
    auto error = std::current_exception();
    if (!isLockedError(error) && !sync::db::isIndexClosed(error))
      kControllerLog.d("no stored store checks: " + LogError::of(error).typeName);
  }
}

QCoro::Task<> StoreCheckController::tick() {
  if (running_ || ended_) co_return;
  try {
    const auto& gates = container_->read(storeCheckGatesProvider);
    // Nothing is queued when one of these conditions holds: the tick is given up, and a store that
    // is due stays due for the next one.
    if (container_->read(moveActivityProvider)->running()) co_return;
    if (gates.moveLeaseHeld && gates.moveLeaseHeld()) co_return;
    if (container_->read(mirrorActivityProvider)->runningId()) co_return;
    if (gates.uploadsDraining && gates.uploadsDraining()) co_return;
    Clock& clock = gates.clock ? *gates.clock : SystemClock::instance();
    auto stores = container_->read(libraryStoresProvider);
    const int64_t now = clock.nowMs();
    for (const auto& entry : stores.entries) {
      if (!checkable(entry)) continue;
      auto found = state().results.find(entry.id);
      std::optional<StoreCheckResult> last;
      if (found != state().results.end()) last = found->second;
      if (!storeCheckDue(last, now)) continue;
      // With two stores due, the first in the list is checked now and the second gets its turn at
      // a later tick, once the first has a fresh result.
      co_await check(entry.id);
      co_return;
    }
  } catch (...) {
    auto error = std::current_exception();
    if (!isLockedError(error) && !sync::db::isIndexClosed(error))
      kControllerLog.d("store check not started: " + LogError::of(error).typeName);
  }
}

// Passes by the gates and the interval that tick() obeys. The id is taken by value because a
// reference could dangle once the coroutine suspends.
QCoro::Task<> StoreCheckController::checkNow(std::string storeId) {
  try {
    auto stores = container_->read(libraryStoresProvider);
    const auto* entry = stores.entryById(storeId);
    if (!entry || !checkable(*entry)) co_return;
  } catch (...) {
    co_return;
  }
  co_await check(storeId);
}

QCoro::Task<std::optional<StoreCheckResult>> StoreCheckController::check(std::string storeId) {
  if (running_ || ended_) co_return std::nullopt;
  // Set before the first suspension, so that a tick or button press arriving while this check
  // waits turns back.
  running_ = true;
  std::weak_ptr<bool> current = current_;
  std::weak_ptr<bool> life = life_;
  auto publish = [this, current](auto change) {
    if (current.expired() || ended_) return;
    auto next = state();
    change(next);
    setState(std::move(next));
  };
  publish([&](StoreCheckState& s) {
    s.runningId = storeId;
    s.done = 0;
    s.total = 0;
  });
  std::optional<StoreCheckResult> outcome;
  try {
    auto* container = container_;
    StoreCheckParts parts;
    parts.stores = container->read(libraryStoresProvider);
    parts.db = container->read(databaseProvider);
    parts.crypto = container->read(cryptoBridgeProvider);
    parts.storeId = storeId;
    parts.clock = container->read(storeCheckGatesProvider).clock;
    const auto* entry = parts.stores.entryById(storeId);
    if (!entry) throw std::logic_error("no such store to check");
    auto kind = entry->kind;
    // Awaited here, ahead of the worker, so that the writer call inside StoreCheck merely hands
    // out a finished object.
    auto writer = co_await container->future(opWriterProvider);
    parts.writer = [writer] { return writer; };
    QPointer<QObject> guard(timer_.get());
    auto onProgress = [this, guard, current](int64_t done, int64_t total) {
      // StoreCheck reports progress on the worker, so the queued call moves the state change to
      // the timer's thread. The token is tested again there, as the session may end between
      // posting and delivery.
      QMetaObject::invokeMethod(
          guard.data(),
          [this, current, done, total] {
            if (current.expired() || ended_) return;
            auto next = state();
            next.done = done;
            next.total = total;
            setState(std::move(next));
          },
          Qt::QueuedConnection);
    };
    auto db = parts.db;
    auto result = co_await onWorker([parts, onProgress, db, storeId] {
      auto found = StoreCheck(parts).run(onProgress);
      // Stored before it is published, and with its problem if it has one, so that storeCheckDue()
      // can pick the matching interval after a restart too. A lock during the check stops the
      // publishing, not this write.
      db->putKv(storeCheckKey(storeId), found.toJson());
      return found;
    });
    logResult(kind, result);
    outcome = result;
    if (!current.expired() && !ended_) {
      publish([&](StoreCheckState& s) { s.results[storeId] = result; });
      auto& refusals = container->notifier(storeRefusalsProvider);
      if (result.problem == StoreCheckProblem::refused) refusals.markRefused(storeId);
      // A check without candidates ends with checked 0 and no problem although it sent the store
      // no request, so it does not count as an answer.
      if (!result.problem && result.checked > 0) refusals.markAnswered(storeId);
      if (result.marked > 0) container->read(moveActivityProvider)->soon();
    }
  } catch (...) {
    kControllerLog.w("store check failed", std::current_exception());
    // Informing the others can throw after the result was taken; the caller then gets none.
    outcome.reset();
  }
  // Depends on life, not on current: after a lock the flag still has to be cleared, or no later
  // check would start, while after the controller's end there is no flag left to write.
  if (!life.expired()) running_ = false;
  publish([](StoreCheckState& s) { s.runningId.reset(); });
  co_return outcome;
}

const NotifierProvider<StoreCheckController> storeCheckProvider("storeCheckProvider");

}  // namespace ombrel::stores
