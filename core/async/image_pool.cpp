#include "core/async/image_pool.h"

#include <pthread.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>
#include <cstdio>
#include <thread>

#include "core/async/worker.h"

namespace ombrel {

QThreadPool& imagePool() {
  static QThreadPool* pool = &newPoolJoinedAtEnd(int(std::max(1u, std::thread::hardware_concurrency())));
  return *pool;
}

QFuture<void> InTurn::queue(worker_detail::PoolWork* work) {
  auto promise = std::make_shared<QPromise<void>>();
  QFuture<void> done = promise->future();
  promise->start();
  std::shared_ptr<worker_detail::PoolWork> held(work);
  state_->waiting.push_back([promise, held]() mutable {
    held->run();
    // Its captures go before the awaiting side resumes, so none is freed here after its owners ended.
    held.reset();
    promise->finish();
  });
  startNext(state_);
  return done;
}

void InTurn::startNext(const std::shared_ptr<State>& state) {
  if (state->running || state->waiting.empty()) return;
  state->running = true;
  std::function<void()> job = std::move(state->waiting.front());
  state->waiting.pop_front();
  QThreadPool& pool = imagePool();
  pool.start([state, job = std::move(job)] {
    freeCryptoStateAsThisThreadEnds();
    job();
    // The next one is handed over by the UI thread, which alone touches the queue.
    if (QCoreApplication* app = QCoreApplication::instance())
      QMetaObject::invokeMethod(
          app,
          [state] {
            state->running = false;
            startNext(state);
          },
          Qt::QueuedConnection);
  });
}

void nameImageThread(const char* name) {
  char shortName[16] = {};
  std::snprintf(shortName, sizeof shortName, "%s", name);
  pthread_setname_np(pthread_self(), shortName);
}

}  // namespace ombrel
