// The sync service's own cost. An idle library with the service running on its real timers: CPU of the
// process over a minute (OMBREL_BENCH_IDLE_SECONDS shortens it) and requests to the store a minute. And a
// pull of 10,000 new ops from another device through the service's pull-only turn against the engine's own
// pull of the same batches in the same run (an applier that only moves the cursor, as sync_pull_bench).
#include <sys/resource.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "bench/ratio_report.h"
#include "bench/sync_bench_support.h"
#include "core/async/worker.h"
#include "core_storage/src/memory/memory_object_store.h"
#include "core_sync/src/db/queries.h"
#include "features/sync/service/app_sync_service.h"
#include "testing/src/forwarding_store.h"

namespace {

using namespace ombrel;

// Measures what AppSyncService adds on top of the engine it drives. One device fills a counting
// in-memory store with ops. A second pulls them by calling its engine directly, and a third pulls
// them through the service, so both timings cover the same ops. The third device's service is then
// started and left alone on the event loop, while process CPU and the store's request counter are
// read before and after. The pulls come first, so that the idle stretch begins with a device that
// is already up to date.
constexpr int kBatches = 50;
constexpr int kOpsPerBatch = 200;
// 50 * 200 = 10,000. Only this product is used below: it sizes the queue and is the count both
// pulls must reach.
constexpr int kOps = kBatches * kOpsPerBatch;

// Counts the requests that reach the store.
class CountingStore final : public testing::ForwardingStore {
 public:
  using ForwardingStore::ForwardingStore;
  // Counted before the call is passed on, so a request that throws is counted too. An operation
  // without an override here goes uncounted.
  Bytes get(const std::string& key, std::optional<int64_t> start, std::optional<int64_t> end) override {
    ++requests;
    return ForwardingStore::get(key, start, end);
  }
  storage::ObjectData getObject(const std::string& key, std::optional<int64_t> start,
                                std::optional<int64_t> end) override {
    ++requests;
    return ForwardingStore::getObject(key, start, end);
  }
  std::optional<storage::ObjectInfo> head(const std::string& key) override {
    ++requests;
    return ForwardingStore::head(key);
  }
  storage::ObjectInfo put(const std::string& key, ByteView bytes,
                          const storage::PutOptions& options) override {
    ++requests;
    return ForwardingStore::put(key, bytes, options);
  }
  // One call is one page, so a long listing counts once for each page fetched.
  storage::ListPage list(const std::string& prefix, const storage::ListOptions& options) override {
    ++requests;
    return ForwardingStore::list(prefix, options);
  }
  // Atomic because the engine's pulls and pushes run on worker threads, while main reads the
  // counter from its own thread.
  std::atomic<int64_t> requests{0};
};

// The service's work over one engine and its index, as the app's container gives it.
class EngineWork final : public SyncWork {
 public:
  // Keeps a reference, so the Side must outlive this object. In main the Side is declared before
  // the service and is therefore destroyed after it.
  explicit EngineWork(bench::Side& side) : side_(side) {}
  QCoro::Task<> lookForHomeMove() override { co_return; }
  // The callback goes straight into the engine, and close() takes it out again, so the engine does
  // not keep calling into a service that has closed its work.
  QCoro::Task<> open(std::function<void(const sync::SyncProgress&)> onProgress) override {
    side_.engine->setOnProgress(std::move(onProgress));
    co_return;
  }
  void close() override { side_.engine->setOnProgress(nullptr); }
  QCoro::Task<> publishDeviceRecord() override { co_return; }
  // The blocking engine call runs on a worker, which keeps the event loop free. The job captures
  // the bare engine pointer, so the engine has to stay alive until the job ends.
  QCoro::Task<sync::SyncReport> pull() override {
    return onWorker([engine = side_.engine.get()] { return engine->pull(); });
  }
  QCoro::Task<sync::SyncReport> push() override {
    return onWorker([engine = side_.engine.get()] { return engine->push(); });
  }
  QCoro::Task<int64_t> purgeExpiredTrash() override { co_return 0; }
  QCoro::Task<int64_t> pendingOps() override {
    return onWorker([db = &side_.db] { return sync::db::unsentOutboxCount(*db); });
  }
  // The key is moved into the job, because the worker may run after this function's own parameter
  // is gone.
  QCoro::Task<std::optional<std::string>> readKv(std::string key) override {
    return onWorker([db = &side_.db, key = std::move(key)] { return sync::db::getKv(*db, key); });
  }
  QCoro::Task<> writeKv(std::string key, std::string value) override {
    return onWorker(
        [db = &side_.db, key = std::move(key), value = std::move(value)] { db->putKv(key, value); });
  }
  std::optional<int64_t> serverOffsetMs() override { return std::nullopt; }
  void roundEnded(bool) override {}
  bool unlocked() override { return true; }
  // Neither callback is ever called and there is no watch to hold: nothing is queued on this
  // device during the run.
  std::shared_ptr<void> watchPending(std::function<void(int64_t)>,
                                     std::function<void(std::exception_ptr)>) override {
    return nullptr;
  }

 private:
  bench::Side& side_;
};

// User plus system time of the whole process, with its worker threads. The microsecond parts may
// add up to over a second: 0.7 s user and 0.6 s system give 1.3.
double cpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Blocks the caller but keeps its events running, which the service's own steps may need in order
// to finish.
void waitFor(const AppSyncService::Future& future) {
  QEventLoop loop;
  // The quit is posted to the loop's thread and not called directly. If the future completes
  // between the check below and exec(), the posted quit still waits in the queue and ends the
  // loop.
  future.onDone([&loop] { QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection); });
  if (!future.isDone()) loop.exec();
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  bench::Scratch scratch;
  crypto::LibraryKeys keys("lib", crypto::GuardedKey::random(), crypto::GuardedKey::random(), Bytes(32, 1),
                           crypto::GuardedKey::random());
  storage::MemoryObjectStore memory;
  CountingStore store(memory);
  bench::MemorySecrets secrets;
  bench::Side writer(scratch.path, "devA", keys, store, secrets);
  bench::queueFileOps(writer.db, kOps, "devA");
  if (!writer.engine->push().ok()) return 1;

  // The engine's own pull, then the same batches through the service.
  bench::Side direct(scratch.path, "devB", keys, store, secrets);
  const double stolenBefore = bench::stolenSeconds();
  sync::SyncReport pulled;
  // devB is not the writer, so the ops count as another device's and are there to be pulled.
  const bench::Cost engine = bench::measure(bench::CpuOf::process, [&] { pulled = direct.engine->pull(); });

  // A third device with an index of its own: devB's cursor is already past these ops, and a second
  // pull there would find nothing.
  bench::Side served(scratch.path, "devC", keys, store, secrets);
  AppSyncService::Parts parts;
  parts.work = std::make_shared<EngineWork>(served);
  auto service = std::make_shared<AppSyncService>(parts);
  const bench::Cost serviced = bench::measure(bench::CpuOf::process, [&] { waitFor(service->pullOnly()); });
  // Both sides must have applied all 10,000 ops, or the ratio would compare different amounts of
  // work.
  if (!pulled.ok() || pulled.applied != kOps || service->status().lastOpsApplied != kOps) {
    std::printf("pull failed: %s, service applied %lld\n", pulled.toString().c_str(),
                static_cast<long long>(service->status().lastOpsApplied));
    return 1;
  }
  std::printf("engine pull of %d ops: %.2f s (%.0f ops/s); through the service: %.2f s (%.0f ops/s)\n", kOps,
              engine.wall, kOps / engine.wall, serviced.wall, kOps / serviced.wall);
  bench::RatioReport report;
  report.what =
      "a pull of " + std::to_string(kOps) + " ops through the sync service, rate as a share of the engine's";
  report.ours = "AppSyncService::pullOnly, waited for on the event loop";
  report.peer = "SyncEngine::pull of the same batches by another device";
  // Both sides move the same ops, so the peer's time over ours is our rate as a share of its rate:
  // 2.0 s against 2.1 s gives 0.95, which meets the goal of 0.9.
  report.ratioOf = bench::RatioOf::peerOverOurs;
  report.goal = bench::atLeast(0.9);
  report.ways = {{"", serviced, engine}};
  report.stolenBefore = stolenBefore;
  bench::printRatio(report);

  // Idle: the service started on its real timers, nothing to pull or push.
  const char* limit = std::getenv("OMBREL_BENCH_IDLE_SECONDS");
  // Unset means 60. Zero, a negative number or text that is no number becomes 1, so the divisions
  // by elapsed time below have something to divide by.
  const int idleSeconds = limit ? std::max(1, std::atoi(limit)) : 60;
  service->start();
  QElapsedTimer wall;
  wall.start();
  const double cpuBefore = cpuSeconds();
  // The counter still holds the requests of the push and both pulls, so only the difference from
  // here belongs to the idle stretch.
  const int64_t requestsBefore = store.requests.load();
  // The event loop sleeps between the service's timers.
  QTimer::singleShot(std::chrono::seconds(idleSeconds), &app, &QCoreApplication::quit);
  app.exec();
  const double cpu = cpuSeconds() - cpuBefore;
  // Taken from the measured time, not the requested one: 10 requests in 30 s are 20 a minute.
  const double minutes = double(wall.elapsed()) / 60'000.0;
  std::printf("idle for %d s: CPU %.2f %% of a core (target < 1 %%)\n", idleSeconds,
              100.0 * cpu / (double(wall.elapsed()) / 1000.0));
  std::printf("requests to the store: %.1f a minute (a round every 15 s in front)\n",
              double(store.requests.load() - requestsBefore) / minutes);
  service->stop();
  // One more turn is waited for after the stop, before the locals that the work points to are
  // destroyed.
  waitFor(service->pullOnly());
  return 0;
}
