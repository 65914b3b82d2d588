#include "core/async/image_pool.h"

#include <pthread.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>
#include <cstdio>
#include <thread>

namespace ombrel {

namespace {

constexpr int kImageExitWaitMs = 10'000;

void waitForImageWorkAtExit() {
  imagePool().waitForDone(kImageExitWaitMs);
}

}  // namespace

QThreadPool& imagePool() {
  static QThreadPool* pool = [] {
    auto* created = new QThreadPool();
    created->setMaxThreadCount(int(std::max(1u, std::thread::hardware_concurrency())));
    qAddPostRoutine(waitForImageWorkAtExit);
    return created;
  }();
  return *pool;
}

void InTurn::startNext(const std::shared_ptr<State>& state) {
  if (state->running || state->waiting.empty()) return;
  state->running = true;
  std::function<void()> job = std::move(state->waiting.front());
  state->waiting.pop_front();
  QThreadPool& pool = imagePool();
  pool.start([state, job = std::move(job)] {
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
