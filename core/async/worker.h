#pragma once

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>
#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace ombrel {

// The pool that runs blocking package calls (keychain, files, stores) off the UI thread.
QThreadPool& blockingPool();

template <class R>
struct WorkerOutcome {
  std::exception_ptr error;
  std::optional<std::conditional_t<std::is_void_v<R>, bool, R>> value;
};

template <class R>
QCoro::Task<R> awaitWorker(QFuture<WorkerOutcome<R>> future) {
  WorkerOutcome<R> outcome = co_await future;
  if (outcome.error) std::rethrow_exception(outcome.error);
  if constexpr (!std::is_void_v<R>) co_return std::move(*outcome.value);
}

// Runs `work` where it is called and keeps its result or its exception for the awaiting side.
template <class R, class F>
WorkerOutcome<R> runCatching(F& work) {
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
}

// Runs `work` on the blocking pool and gives its result (or rethrows its exception, whatever its type)
// to the awaiting coroutine on the UI thread. Not a coroutine itself: the callable is handed to the pool
// before any coroutine frame would have to hold it.
template <class F>
auto onWorker(F work) -> QCoro::Task<std::invoke_result_t<F&>> {
  using R = std::invoke_result_t<F&>;
  auto future =
      QtConcurrent::run(&blockingPool(), [work = std::move(work)]() mutable { return runCatching<R>(work); });
  return awaitWorker<R>(std::move(future));
}

}  // namespace ombrel
