#pragma once

#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "core_base/src/cancel_token.h"
#include "core_base/src/clock.h"
#include "core_base/src/loose_threads.h"

// Short-lived named threads for decoding and rendering pictures, which must not hold the caller's own stack
// or be waited on for ever.
namespace ombrel::media {

inline void nameThisThread(const char* name) {
  char shortName[16] = {};
  std::snprintf(shortName, sizeof shortName, "%s", name);  // the kernel keeps 15 characters
  pthread_setname_np(pthread_self(), shortName);
}

// Runs `work` in a short-lived thread of its own and hands back its result or its exception.
template <class Work>
auto runInWorker(const char* name, Work work) -> decltype(work()) {
  using Result = decltype(work());
  std::optional<Result> result;
  std::exception_ptr error;
  std::thread worker([&] {
    nameThisThread(name);
    try {
      result.emplace(work());
    } catch (...) {
      error = std::current_exception();
    }
  });
  worker.join();
  if (error) std::rethrow_exception(error);
  return std::move(*result);
}

// A result that a loose worker delivers unless the caller has stopped waiting for it.
template <class Result>
struct WorkerResult {
  std::mutex mutex;
  std::optional<Result> result;
  std::exception_ptr error;
  CancelToken finished;
  CancelToken abandoned;
};

// Starts `work` in a loose worker and waits for it at most `timeout` on `clock`. Nothing when the time ran
// out: the worker then runs to its end on its own (the program's end waits for it) and its result is
// dropped.
template <class Result, class Work>
std::optional<Result> runWithTimeout(const char* name, Clock& clock, std::chrono::milliseconds timeout,
                                     Work work, CancelToken* abandoned = nullptr) {
  auto pending = std::make_shared<WorkerResult<Result>>();
  if (abandoned) *abandoned = pending->abandoned;
  startLoose(name, [pending, work = std::move(work)]() mutable {
    try {
      Result value = work(pending->abandoned);
      std::lock_guard lock(pending->mutex);
      pending->result.emplace(std::move(value));
    } catch (...) {
      std::lock_guard lock(pending->mutex);
      pending->error = std::current_exception();
    }
    pending->finished.cancel();
  });
  clock.sleepFor(timeout, &pending->finished);
  std::lock_guard lock(pending->mutex);
  if (!pending->finished.isCancelled()) {
    pending->abandoned.cancel();
    return std::nullopt;
  }
  if (pending->error) std::rethrow_exception(pending->error);
  return std::move(pending->result);
}

}  // namespace ombrel::media
