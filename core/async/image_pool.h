#pragma once

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>
#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <utility>

#include "core/async/worker.h"

namespace ombrel {

// The pool that runs picture work (renders, toned previews) off the UI thread, one thread a core.
QThreadPool& imagePool();

// Names the running pool thread for what it does now (the kernel keeps 15 characters).
void nameImageThread(const char* name);

// Work that must run one at a time, in the order it was asked for, on the image pool. Nothing waits for
// the one before: each item is a continuation of the last, started by the pool when that one ends, whether
// it succeeded or failed. For the UI thread only.
class InTurn {
 public:
  template <class F>
  QCoro::Task<std::invoke_result_t<F&>> run(const char* name, F work) {
    using R = std::invoke_result_t<F&>;
    QFuture<WorkerOutcome<R>> future = last_.then(&imagePool(), [name, work = std::move(work)]() mutable {
      nameImageThread(name);
      WorkerOutcome<R> result;
      try {
        if constexpr (std::is_void_v<R>) {
          work();
          result.value = true;
        } else {
          result.value.emplace(work());
        }
      } catch (...) {
        result.error = std::current_exception();
      }
      return result;
    });
    last_ = future.then(QtFuture::Launch::Sync, [](const WorkerOutcome<R>&) {});
    return awaitWorker<R>(std::move(future));
  }

 private:
  QFuture<void> last_ = QtFuture::makeReadyFuture();
};

// Runs `work` on the image pool, its thread named `name`, and gives its result to the awaiting coroutine.
template <class F>
auto onImageWorker(const char* name, F work) -> QCoro::Task<std::invoke_result_t<F&>> {
  using R = std::invoke_result_t<F&>;
  auto future = QtConcurrent::run(&imagePool(), [name, work = std::move(work)]() mutable {
    nameImageThread(name);
    WorkerOutcome<R> result;
    try {
      if constexpr (std::is_void_v<R>) {
        work();
        result.value = true;
      } else {
        result.value.emplace(work());
      }
    } catch (...) {
      result.error = std::current_exception();
    }
    return result;
  });
  return awaitWorker<R>(std::move(future));
}

}  // namespace ombrel
