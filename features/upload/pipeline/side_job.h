#pragma once

#include <pthread.h>

#include <exception>
#include <optional>
#include <thread>
#include <utility>

namespace ombrel {

// Runs one piece of work in a thread of its own; the result (or the error) is taken with `take`. The thread
// is joined on every path, so the work may use the caller's locals.
template <class Result>
class SideJob {
 public:
  template <class Work>
  explicit SideJob(Work work)
      : thread_([this, work = std::move(work)]() mutable {
          pthread_setname_np(pthread_self(), "upload-prepare");
          try {
            result_.emplace(work());
          } catch (...) {
            error_ = std::current_exception();
          }
        }) {}
  SideJob(const SideJob&) = delete;
  SideJob& operator=(const SideJob&) = delete;
  ~SideJob() {
    if (thread_.joinable()) thread_.join();
  }

  Result take() {
    if (thread_.joinable()) thread_.join();
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
    return std::move(*result_);
  }

 private:
  std::optional<Result> result_;
  std::exception_ptr error_;
  std::thread thread_;  // last: the thread starts once the members it writes exist
};

}  // namespace ombrel
