#include "core/async/worker.h"

#include <QCoreApplication>
#include <QThread>
#include <mutex>
#include <vector>

#include "core_base/src/loose_threads.h"

namespace ombrel {

namespace {

struct Pools {
  Pools() {
    // Runs when the application object is destroyed, before static destructors and exit handlers.
    qAddPostRoutine([] { endBackgroundThreads(); });
  }
  std::mutex mutex;
  std::vector<QThreadPool*> made;
};

// Never destroyed, as the pools: work may still reach them while the statics go.
Pools& pools() {
  static Pools* made = new Pools;
  return *made;
}

bool waitForPools(std::chrono::milliseconds withinEach) {
  std::vector<QThreadPool*> each;
  {
    std::lock_guard lock(pools().mutex);
    each = pools().made;
  }
  bool allDone = true;
  // Also joins the pool's idle threads.
  for (QThreadPool* pool : each)
    if (!pool->waitForDone(int(withinEach.count()))) allDone = false;
  return allDone;
}

}  // namespace

std::atomic<int>& WorkAnswersAtOnce::held() {
  static std::atomic<int> count{0};
  return count;
}

void freeCryptoStateAsThisThreadEnds() {
  static thread_local bool hooked = false;
  if (hooked) return;
  hooked = true;
  QThread* thread = QThread::currentThread();
  // The main thread never ends before the process; a thread without a Qt object is not a pool's.
  QCoreApplication* app = QCoreApplication::instance();
  if (!thread || (app && thread == app->thread())) return;
  // Emitted on the thread itself as it finishes, before its waiters are woken.
  QObject::connect(
      thread, &QThread::finished, thread, [] { freeThreadCryptoState(); }, Qt::DirectConnection);
}

QThreadPool& newPoolJoinedAtEnd(int maxThreads) {
  auto* pool = new QThreadPool();
  pool->setMaxThreadCount(maxThreads);
  Pools& all = pools();
  std::lock_guard lock(all.mutex);
  all.made.push_back(pool);
  return *pool;
}

bool endBackgroundThreads(std::chrono::milliseconds withinEach) {
  // Work still running when the application ends (an index closing after its last query) gets its time to
  // finish before the process exits: exiting under it would tear the libraries down beneath it. The pools'
  // work may leave loose threads, which may hand work to a pool in turn.
  bool allEnded = waitForPools(withinEach);
  allEnded = awaitLooseThreads(withinEach) && allEnded;
  return waitForPools(withinEach) && allEnded;
}

namespace worker_detail {

QFuture<void> startOnPool(QThreadPool& pool, PoolWork* work) {
  return QtConcurrent::run(&pool, [owned = std::unique_ptr<PoolWork>(work)] { owned->run(); });
}

QFuture<void> startOnBlockingPool(PoolWork* work) {
  if (!WorkAnswersAtOnce::active()) return startOnPool(blockingPool(), work);
  std::unique_ptr<PoolWork>(work)->run();
  return QtFuture::makeReadyFuture();
}

bool RunEnded::await_ready() const {
  return done.isFinished();
}

void RunEnded::await_suspend(std::coroutine_handle<> awaiting) {
  auto* watcher = new QFutureWatcher<void>();
  QObject::connect(watcher, &QFutureWatcherBase::finished, [watcher, awaiting] {
    watcher->deleteLater();
    awaiting.resume();
  });
  watcher->setFuture(done);
}

template QCoro::Task<void> awaitRun<void>(QFuture<void>, std::shared_ptr<WorkerOutcome<void>>);
template QCoro::Task<bool> awaitRun<bool>(QFuture<void>, std::shared_ptr<WorkerOutcome<bool>>);

}  // namespace worker_detail

QThreadPool& blockingPool() {
  static QThreadPool* pool = &newPoolJoinedAtEnd(8);
  return *pool;
}

}  // namespace ombrel
