/*
 * Resolves the database, store, crypto and sync engine on the calling side, then hands them to one
 * worker job that does the blocking reads and the database writes. A locked library is refused
 * before that job exists, so it leaves no attempt time behind.
 */
#include "features/background/health/health_run.h"

#include "core/async/worker.h"
#include "core/providers/core_providers.h"
#include "core/session/library_wiring.h"
#include "core/session/session_states.h"
#include "features/stores/reads/original_reads.h"

namespace ombrel::background {

QCoro::Task<HealthResult> runHealthCheck(ProviderContainer* container, std::shared_ptr<const HealthRun> run) {
  auto db = container->read(databaseProvider);
  // Originals are checked in the stores that hold them; everything else in the home.
  auto store = container->read(stores::originalCheckStoreProvider);
  auto crypto = container->read(cryptoBridgeProvider);
  auto making = container->future(syncEngineProvider);
  std::shared_ptr<sync::SyncEngine> engine = co_await std::move(making);
  if (!db || !store || !crypto || !engine) throw LibraryLocked();
  Clock* clock = run->clock ? run->clock : &SystemClock::instance();
  // Everything is captured by value, so the shared pointers keep the engine, the stores and run
  // alive for as long as the worker needs them.
  auto checking = onWorker([db, store, crypto, engine, run, clock] {
    // Written before the first read, so a check that fails or is cancelled still leaves its start
    // time.
    db->putKv(kHealthAttemptKey, std::to_string(clock->nowMs()));
    LibraryHealthCheck::Deps deps;
    deps.history = [engine](sync::RandomBelow random,
                            const std::function<void(int64_t, int64_t)>& onBatches) {
      return engine->checkHistory(std::move(random), onBatches);
    };
    deps.store = store;
    deps.db = db;
    deps.crypto = crypto;
    deps.budget = run->budget;
    deps.clock = clock;
    deps.cancel = run->cancel;
    auto result = LibraryHealthCheck(std::move(deps)).check(run->onStep);
    // Flagged before encoding, so the stored text, the log line and the returned value agree.
    if (run->background) result = copyFlagged(std::move(result));
    db->putKv(kHealthResultKey, encodeHealthResult(result));
    logHealthResult(result);
    return result;
  });
  HealthResult result = co_await std::move(checking);
  co_return result;
}

}  // namespace ombrel::background
