#pragma once

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>
#include <QFuture>
#include <QFutureWatcher>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>
#include <chrono>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace ombrel {

// The pool that runs blocking package calls (keychain, files, stores) off the UI thread.
QThreadPool& blockingPool();

// A new pool of some work's own (long jobs that must not take the blocking pool's threads), never destroyed.
// The program's end waits for its work and joins its threads, as for the blocking pool's.
QThreadPool& newPoolJoinedAtEnd(int maxThreads);

// The end of the program's background threads, before the statics and the libraries' exit handlers go:
// each pool's work is waited for at most `withinEach` and its threads joined, then the loose threads
// (core_base/src/loose_threads.h). True when none was left running. The application object's end does
// it as well, for programs whose main does not.
bool endBackgroundThreads(std::chrono::milliseconds withinEach = std::chrono::seconds(10));

template <class R>
struct WorkerOutcome {
  std::exception_ptr error;
  std::optional<std::conditional_t<std::is_void_v<R>, bool, R>> value;
};

// Resumes the awaiting coroutine once the future has finished; never blocks the awaiting thread.
template <class T>
struct FutureFinished {
  QFuture<T> future;
  bool await_ready() const { return future.isFinished(); }
  void await_suspend(std::coroutine_handle<> awaiting) {
    auto* watcher = new QFutureWatcher<T>();
    QObject::connect(watcher, &QFutureWatcherBase::finished, [watcher, awaiting] {
      watcher->deleteLater();
      awaiting.resume();
    });
    watcher->setFuture(future);
  }
  void await_resume() const {}
};

// For a future the awaiting side alone holds (the pools' own runs): its outcome is taken out of it, so a
// large result (a frame's pixels) is moved, never copied while the future's store keeps its own. A future
// others may await too goes through awaitWorker, which leaves the result for them.
template <class R>
QCoro::Task<R> awaitOwnWorker(QFuture<WorkerOutcome<R>> future) {
  co_await FutureFinished<WorkerOutcome<R>>{future};
  if (future.resultCount() == 0) throw std::runtime_error("the work was dropped before it ran");
  WorkerOutcome<R> outcome = future.takeResult();
  if (outcome.error) std::rethrow_exception(outcome.error);
  if constexpr (!std::is_void_v<R>) co_return std::move(*outcome.value);
}

template <class R>
QCoro::Task<R> awaitWorker(QFuture<WorkerOutcome<R>> future) {
  WorkerOutcome<R> outcome = co_await future;
  if (outcome.error) std::rethrow_exception(outcome.error);
  if constexpr (!std::is_void_v<R>) co_return std::move(*outcome.value);
}

// Runs `work` where it is called and keeps its result or its exception for the awaiting side.
// On a pool's thread: what the crypto library keeps for the thread (made on its first use, by a store call
// or a digest) is freed as the thread ends, before its pool's join returns. Qt's pool threads are detached
// and their own exit handlers run only after that join, possibly as the process exits.
void freeCryptoStateAsThisThreadEnds();

template <class R, class F>
void runCatching(F& work, WorkerOutcome<R>& into) {
  freeCryptoStateAsThisThreadEnds();
  try {
    if constexpr (std::is_void_v<R>) {
      work();
      into.value = true;
    } else {
      into.value.emplace(work());
    }
  } catch (...) {
    into.error = std::current_exception();
  }
}

template <class R, class F>
WorkerOutcome<R> runCatching(F& work) {
  WorkerOutcome<R> result;
  runCatching(work, result);
  return result;
}

// Tests: while one is held, work asked of the pool runs at once where it is asked and its task is ready
// before it is awaited, as work the pool ends before the await is reached would be.
class WorkAnswersAtOnce {
 public:
  WorkAnswersAtOnce() { ++held(); }
  ~WorkAnswersAtOnce() { --held(); }
  WorkAnswersAtOnce(const WorkAnswersAtOnce&) = delete;
  WorkAnswersAtOnce& operator=(const WorkAnswersAtOnce&) = delete;
  static bool active() { return held().load() > 0; }

 private:
  static std::atomic<int>& held();
};

template <class R>
QCoro::Task<R> outcomeOf(WorkerOutcome<R> outcome) {
  if (outcome.error) std::rethrow_exception(outcome.error);
  if constexpr (std::is_void_v<R>) {
    co_return;
  } else {
    co_return std::move(*outcome.value);
  }
}

namespace worker_detail {

// Work handed to a pool without its type, so that each caller's work instantiates one small class and
// not the pool's and the future's machinery. It runs, and what it holds is freed, on the pool's thread.
class PoolWork {
 public:
  virtual ~PoolWork() = default;
  virtual void run() = 0;
};

template <class F>
class PoolWorkOf final : public PoolWork {
 public:
  explicit PoolWorkOf(F work) : work_(std::move(work)) {}
  void run() override { work_(); }

 private:
  F work_;
};

// A plain pointer, taken over at once by the functions below: a smart pointer of each work's own type
// cost more to compile than the rest of the hand-over.
template <class F>
PoolWork* poolWork(F work) {
  return new PoolWorkOf<F>(std::move(work));
}

// Take over `work`. The returned future finishes once the work has run, or once the pool dropped it unrun.
QFuture<void> startOnPool(QThreadPool& pool, PoolWork* work);
// As startOnPool on the blocking pool; while a WorkAnswersAtOnce is held, runs the work here and now.
QFuture<void> startOnBlockingPool(PoolWork* work);

// Resumes the awaiting coroutine on its own thread once `done` has finished; never blocks that thread.
struct RunEnded {
  QFuture<void> done;
  bool await_ready() const;
  void await_suspend(std::coroutine_handle<> awaiting);
  void await_resume() const {}
};

// The outcome is filled by the run before `done` finishes, and moved out of it here, never copied.
template <class R>
QCoro::Task<R> awaitRun(QFuture<void> done, std::shared_ptr<WorkerOutcome<R>> outcome) {
  co_await RunEnded{std::move(done)};
  if (outcome->error) std::rethrow_exception(outcome->error);
  if (!outcome->value) throw std::runtime_error("the work was dropped before it ran");
  if constexpr (!std::is_void_v<R>) co_return std::move(*outcome->value);
}

extern template QCoro::Task<void> awaitRun<void>(QFuture<void>, std::shared_ptr<WorkerOutcome<void>>);
extern template QCoro::Task<bool> awaitRun<bool>(QFuture<void>, std::shared_ptr<WorkerOutcome<bool>>);

}  // namespace worker_detail

// Runs `work` on the blocking pool and gives its result (or rethrows its exception, whatever its type)
// to the awaiting coroutine on the UI thread. Not a coroutine itself: the callable is handed to the pool
// before any coroutine frame would have to hold it.
template <class F>
auto onWorker(F work) -> QCoro::Task<std::invoke_result_t<F&>> {
  using R = std::invoke_result_t<F&>;
  auto outcome = std::make_shared<WorkerOutcome<R>>();
  QFuture<void> done = worker_detail::startOnBlockingPool(
      worker_detail::poolWork([outcome, work = std::move(work)]() mutable { runCatching(work, *outcome); }));
  return worker_detail::awaitRun<R>(std::move(done), std::move(outcome));
}

}  // namespace ombrel
