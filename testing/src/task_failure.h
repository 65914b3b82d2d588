#pragma once

#include <qcoro/qcorotask.h>

#include <exception>
#include <utility>

namespace ombrel::testing {

namespace task_failure_detail {
struct Failure {
  std::exception_ptr error;
};

template <class R>
QCoro::Task<Failure> failureOf(QCoro::Task<R> task) {
  try {
    co_await std::move(task);
  } catch (...) {
    co_return Failure{std::current_exception()};
  }
  co_return Failure{};
}
}  // namespace task_failure_detail

// What the task failed with, or nothing once it succeeded: QCoro::waitFor alone never returns from a task
// that throws.
template <class R>
std::exception_ptr taskFailure(QCoro::Task<R> task) {
  return QCoro::waitFor(task_failure_detail::failureOf(std::move(task))).error;
}

}  // namespace ombrel::testing
