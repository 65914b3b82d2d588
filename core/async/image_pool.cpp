#include "core/async/image_pool.h"

#include <pthread.h>

#include <QCoreApplication>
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

void nameImageThread(const char* name) {
  char shortName[16] = {};
  std::snprintf(shortName, sizeof shortName, "%s", name);
  pthread_setname_np(pthread_self(), shortName);
}

}  // namespace ombrel
