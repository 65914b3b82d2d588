#pragma once

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace ombrel {

// A result that several waiters share: completed once with a value or an error, awaitable any number of
// times from coroutines of the UI thread, and observable with callbacks. Copies refer to the same result.
template <class T>
class SharedFuture {
 public:
  SharedFuture() : state_(std::make_shared<State>()) {}

  static SharedFuture ready(T value) {
    SharedFuture future;
    future.complete(std::move(value));
    return future;
  }
  static SharedFuture failed(std::exception_ptr error) {
    SharedFuture future;
    future.fail(std::move(error));
    return future;
  }

  bool isDone() const { return state_->done; }
  bool hasError() const { return state_->done && state_->error; }
  std::exception_ptr error() const { return state_->error; }
  // The value; rethrows the error. Only when done.
  const T& result() const {
    if (state_->error) std::rethrow_exception(state_->error);
    return *state_->value;
  }

  // The first completion wins; later ones are ignored.
  void complete(T value) {
    if (state_->done) return;
    state_->value.emplace(std::move(value));
    finish();
  }
  void fail(std::exception_ptr error) {
    if (state_->done) return;
    state_->error = std::move(error);
    finish();
  }

  // Runs `callback` when done (at once when it already is).
  void onDone(std::function<void()> callback) const {
    if (state_->done) {
      callback();
      return;
    }
    state_->waiters.push_back(std::move(callback));
  }

  bool await_ready() const noexcept { return state_->done; }
  void await_suspend(std::coroutine_handle<> waiting) const {
    state_->waiters.push_back([waiting] { waiting.resume(); });
  }
  T await_resume() const { return result(); }

  bool sameAs(const SharedFuture& other) const { return state_ == other.state_; }

 private:
  struct State {
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;
    std::vector<std::function<void()>> waiters;
  };

  void finish() {
    state_->done = true;
    auto waiters = std::move(state_->waiters);
    state_->waiters.clear();
    auto keep = state_;  // a waiter may drop the last other copy
    for (auto& waiter : waiters)
      waiter();
  }

  std::shared_ptr<State> state_;
};

// The value type of futures that carry no value.
struct Done {
  bool operator==(const Done&) const = default;
};

}  // namespace ombrel
