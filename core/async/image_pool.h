#pragma once

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

#include "core/async/worker.h"

namespace ombrel {

// The pool that runs picture work (renders, toned previews) off the UI thread, one thread a core.
QThreadPool& imagePool();

// Names the running pool thread for what it does now (the kernel keeps 15 characters).
void nameImageThread(const char* name);

// Work that must run one at a time, in the order it was asked for, on the image pool. No thread waits for
// the one before: the UI thread hands the next item to the pool when one ends, whether it succeeded or
// failed. For the UI thread only.
class InTurn {
 public:
  template <class F>
  QCoro::Task<std::invoke_result_t<F&>> run(const char* name, F work) {
    using R = std::invoke_result_t<F&>;
    auto outcome = std::make_shared<WorkerOutcome<R>>();
    QFuture<void> done = queue(worker_detail::poolWork([name, outcome, work = std::move(work)]() mutable {
      nameImageThread(name);
      runCatching(work, *outcome);
    }));
    return worker_detail::awaitRun<R>(std::move(done), std::move(outcome));
  }

 private:
  struct State {
    std::deque<std::function<void()>> waiting;
    bool running = false;
  };
  // The returned future finishes once the work has run, or once it was dropped unrun.
  QFuture<void> queue(worker_detail::PoolWork* work);
  static void startNext(const std::shared_ptr<State>& state);
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Runs `work` on the image pool, its thread named `name`, and gives its result to the awaiting coroutine.
template <class F>
auto onImageWorker(const char* name, F work) -> QCoro::Task<std::invoke_result_t<F&>> {
  using R = std::invoke_result_t<F&>;
  auto outcome = std::make_shared<WorkerOutcome<R>>();
  QFuture<void> done = worker_detail::startOnPool(
      imagePool(), worker_detail::poolWork([name, outcome, work = std::move(work)]() mutable {
        nameImageThread(name);
        runCatching(work, *outcome);
      }));
  return worker_detail::awaitRun<R>(std::move(done), std::move(outcome));
}

}  // namespace ombrel
