#include "core/async/worker.h"

namespace ombrel {

QThreadPool& blockingPool() {
  static QThreadPool* pool = [] {
    auto* created = new QThreadPool();
    created->setMaxThreadCount(8);
    return created;
  }();
  return *pool;
}

}  // namespace ombrel
