#include "core/async/worker.h"

#include <QCoreApplication>

namespace ombrel {

namespace {

// Work still running when the application ends (an index closing after its last query) gets this long to
// finish before the process exits; exiting under it would tear the libraries down beneath it.
constexpr int kExitWaitMs = 10'000;

void waitForBlockingWorkAtExit() {
  blockingPool().waitForDone(kExitWaitMs);
}

}  // namespace

std::atomic<int>& WorkAnswersAtOnce::held() {
  static std::atomic<int> count{0};
  return count;
}

QThreadPool& blockingPool() {
  static QThreadPool* pool = [] {
    auto* created = new QThreadPool();
    created->setMaxThreadCount(8);
    // Runs when the application object is destroyed, before static destructors and exit handlers.
    qAddPostRoutine(waitForBlockingWorkAtExit);
    return created;
  }();
  return *pool;
}

}  // namespace ombrel
