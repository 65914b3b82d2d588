// GCC 12 at -O2 warns that a future provider's optional result may be used uninitialised: a false alarm.
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "features/sync/service/sync_work.h"

#include <QCoreApplication>
#include <atomic>
#include <mutex>

#include "core/async/ui_hop.h"
#include "core/async/worker.h"
#include "core/providers/core_providers.h"
#include "core/session/library_wiring.h"
#include "core/session/session_notifier.h"
#include "core_storage/src/common/provider_http.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/query_rows.h"

namespace ombrel {

const Provider<std::shared_ptr<HomeMoveLook>> homeMoveLookProvider("homeMoveLookProvider",
                                                                   [](Ref&) -> std::shared_ptr<HomeMoveLook> {
                                                                     return nullptr;
                                                                   });

// Null by default; purgeExpiredTrash() then answers 0.
const Provider<std::shared_ptr<TrashPurger>> trashPurgerProvider("trashPurgerProvider",
                                                                 [](Ref&) -> std::shared_ptr<TrashPurger> {
                                                                   return nullptr;
                                                                 });

const Provider<std::function<void(bool)>> syncRoundEndedProvider("syncRoundEndedProvider",
                                                                 [](Ref&) -> std::function<void(bool)> {
                                                                   return [](bool) {};
                                                                 });

namespace {

// The engine reports progress to one forwarder per engine; a round points the forwarder at its sink.
struct ProgressRelay {
  std::mutex mutex;
  std::function<void(const sync::SyncProgress&)> sink;
  // Copies the sink under the lock and calls it after letting go, so a sink that calls close()
  // does not deadlock on this mutex. A call that has already taken its copy can still reach the
  // sink just after close() has cleared it.
  void forward(const sync::SyncProgress& progress) {
    std::function<void(const sync::SyncProgress&)> target;
    {
      std::lock_guard lock(mutex);
      target = sink;
    }
    if (target) target(progress);
  }
};

// Keeps the engine between open() and close() and hands blocking calls to worker threads. Those
// jobs capture shared pointers and values, not `this`, so a job still running does not need this
// object.
class ContainerSyncWork final : public SyncWork {
 public:
  explicit ContainerSyncWork(ProviderContainer& container) : container_(container) {}
  ~ContainerSyncWork() override { *alive_ = false; }

  void dispose() override {
    // From here container() throws LibraryLocked, so a round that resumes later fails instead of
    // reading a container that is gone. The shared flag goes false as well, for the hops made by
    // watchPending().
    disposed_ = true;
    *alive_ = false;
    close();
  }

  QCoro::Task<> lookForHomeMove() override {
    auto look = container().read(homeMoveLookProvider);
    if (look) co_await look->lookForMove();
  }

  QCoro::Task<> open(std::function<void(const sync::SyncProgress&)> onProgress) override {
    {
      // The sink goes in before the engine is read. If that read throws, the sink stays until
      // close(), so the caller has to close after a failed open too.
      std::lock_guard lock(relay_->mutex);
      relay_->sink = std::move(onProgress);
    }
    auto making = container().future(syncEngineProvider);
    std::shared_ptr<sync::SyncEngine> engine = co_await std::move(making);
    if (!engine) throw LibraryLocked();
    // wired_ remembers the engine whose callback already leads to the relay, so later rounds on
    // the same engine only swap the sink. It is weak so that it does not keep a replaced engine
    // alive; once that engine is gone, lock() gives null, which differs from the new one and gets
    // it wired.
    if (wired_.lock() != engine) {
      // A new engine: its callback is set between its own calls, under its round lock.
      auto wiring = onWorker([engine, relay = relay_] {
        engine->underRoundLock(
            [&] { engine->setOnProgress([relay](const sync::SyncProgress& p) { relay->forward(p); }); });
      });
      co_await std::move(wiring);
      wired_ = engine;
    }
    // Set last, so a newly made engine is not handed out by requireEngine() before its progress is
    // wired.
    engine_ = std::move(engine);
  }

  void close() override {
    std::lock_guard lock(relay_->mutex);
    relay_->sink = nullptr;
    engine_.reset();
  }

  QCoro::Task<> publishDeviceRecord() override {
    // Held in a local before the wait for the name: a close() in between clears engine_ but not
    // this copy.
    auto engine = requireEngine();
    auto naming = container().future(deviceNameProvider);
    std::string name = co_await std::move(naming);
    auto running = onWorker([engine, name] { engine->refreshDeviceRecord(name); });
    co_await std::move(running);
  }

  // The calls below are no coroutines: they hand their work to the pool before any frame would hold it.
  QCoro::Task<sync::SyncReport> pull() override {
    // With no engine open this throws from the call itself, not from the returned task.
    auto engine = requireEngine();
    return onWorker([engine] { return engine->pull(); });
  }

  QCoro::Task<sync::SyncReport> push() override {
    auto engine = requireEngine();
    return onWorker([engine] { return engine->push(); });
  }

  QCoro::Task<int64_t> purgeExpiredTrash() override {
    auto purger = container().read(trashPurgerProvider);
    return onWorker([purger]() -> int64_t { return purger ? purger->purgeExpired() : 0; });
  }

  QCoro::Task<int64_t> pendingOps() override {
    auto db = container().read(databaseProvider);
    return onWorker([db] { return sync::db::unsentOutboxCount(*db); });
  }

  QCoro::Task<std::optional<std::string>> readKv(std::string key) override {
    auto db = container().read(databaseProvider);
    return onWorker([db, key = std::move(key)] { return sync::db::getKv(*db, key); });
  }

  QCoro::Task<> writeKv(std::string key, std::string value) override {
    auto db = container().read(databaseProvider);
    return onWorker([db, key = std::move(key), value = std::move(value)] { db->putKv(key, value); });
  }

  std::optional<int64_t> serverOffsetMs() override {
    try {
      auto store = container().read(objectStoreProvider);
      // Only a store that also implements ServerClock can tell; for another kind, or a null store,
      // the cast gives null and the answer is no offset.
      if (auto* clock = dynamic_cast<const storage::ServerClock*>(store.get())) return clock->offsetMs();
    } catch (...) {
      // No store: no offset.
    }
    return std::nullopt;
  }

  void roundEnded(bool changed) override {
    if (auto told = container().read(syncRoundEndedProvider)) told(changed);
  }

  bool unlocked() override {
    // Tested first because container() would throw after dispose(), and this question needs a
    // plain answer.
    if (disposed_) return false;
    const auto& session = container().read(sessionProvider);
    return session.value() && std::holds_alternative<Unlocked>(*session.value());
  }

  // A failed read of the database goes to onError at once, on the caller's thread, and gives no
  // handle; a null database gives no handle and no error. Callers have to accept null as the
  // result.
  std::shared_ptr<void> watchPending(std::function<void(int64_t)> onCount,
                                     std::function<void(std::exception_ptr)> onError) override {
    std::shared_ptr<sync::db::LibraryDb> db;
    try {
      db = container().read(databaseProvider);
    } catch (...) {
      if (onError) onError(std::current_exception());
      return nullptr;
    }
    if (!db) return nullptr;
    auto alive = alive_;
    // Results come on the database thread: each travels to the UI thread.
    auto toUi = uiHopWhile(alive);
    // Counts the outbox rows with no uploaded_seq again when the table changes: of three rows, one
    // of them numbered, onCount gets 2.
    auto subscription = db->database().watch<int64_t>(
        {"outbox"},
        [](sync::db::DbContext& context) {
          return sync::db::countOf(
              context, "SELECT COUNT(\"outbox\".\"id\") FROM \"outbox\" WHERE \"uploaded_seq\" IS NULL");
        },
        [toUi, onCount](const int64_t& count) { toUi([onCount, count] { onCount(count); }); },
        [toUi, onError](std::exception_ptr error) {
          if (onError) toUi([onError, error] { onError(error); });
        });
    // The index stays open while its stream does.
    auto held = std::make_shared<std::pair<std::shared_ptr<sync::db::LibraryDb>, sync::db::Subscription>>(
        db, std::move(subscription));
    // The pair destroys its second member first, so the subscription ends before this hold on the
    // database is let go.
    return held;
  }

 private:
  // The container, unless it went while a round was running.
  ProviderContainer& container() {
    if (disposed_) throw LibraryLocked();
    return container_;
  }

  std::shared_ptr<sync::SyncEngine> requireEngine() {
    if (!engine_) throw LibraryLocked();
    return engine_;
  }

  ProviderContainer& container_;
  bool disposed_ = false;
  std::shared_ptr<sync::SyncEngine> engine_;
  std::weak_ptr<sync::SyncEngine> wired_;
  std::shared_ptr<ProgressRelay> relay_ = std::make_shared<ProgressRelay>();
  std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
};

}  // namespace

std::shared_ptr<SyncWork> containerSyncWork(ProviderContainer& container) {
  return std::make_shared<ContainerSyncWork>(container);
}

}  // namespace ombrel
