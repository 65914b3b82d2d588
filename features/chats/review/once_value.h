#pragma once

#include <chrono>
#include <coroutine>
#include <memory>
#include <optional>
#include <vector>

#include "core/async/ui_timers.h"

namespace ombrel::chats {

// A value that arrives once, awaited with a time limit on the UI thread's timers. Cancelling wakes every
// waiter without a value, so that no waiting coroutine outlives its owner.
template <class T>
class OnceValue : public std::enable_shared_from_this<OnceValue<T>> {
 public:
  explicit OnceValue(UiTimers& timers) : timers_(timers) {}

  void fulfil(T value) {
    if (value_ || cancelled_) return;
    value_ = std::move(value);
    wakeAll();
  }
  void cancel() {
    cancelled_ = true;
    wakeAll();
  }
  const std::optional<T>& value() const { return value_; }

  class Awaiter {
   public:
    Awaiter(std::shared_ptr<OnceValue> owner, std::chrono::milliseconds limit)
        : owner_(std::move(owner)), limit_(limit) {}
    bool await_ready() const noexcept { return owner_->value_ || owner_->cancelled_; }
    void await_suspend(std::coroutine_handle<> handle) {
      auto waiter = std::make_shared<Waiter>();
      waiter->handle = handle;
      std::weak_ptr<Waiter> weak = waiter;
      waiter->timer = owner_->timers_.start(limit_, [weak] {
        if (auto w = weak.lock()) w->wake();
      });
      owner_->waiters_.push_back(std::move(waiter));
    }
    // None on a time-out or when cancelled.
    std::optional<T> await_resume() const { return owner_->cancelled_ ? std::nullopt : owner_->value_; }

   private:
    std::shared_ptr<OnceValue> owner_;
    std::chrono::milliseconds limit_;
  };

  Awaiter waitFor(std::chrono::milliseconds limit) { return Awaiter(this->shared_from_this(), limit); }

 private:
  struct Waiter {
    std::coroutine_handle<> handle;
    std::unique_ptr<OneShotTimer> timer;
    bool done = false;
    void wake() {
      if (done) return;
      done = true;
      handle.resume();
    }
  };

  void wakeAll() {
    auto waiters = std::move(waiters_);
    waiters_.clear();
    for (auto& waiter : waiters)
      waiter->wake();
  }

  UiTimers& timers_;
  std::optional<T> value_;
  bool cancelled_ = false;
  std::vector<std::shared_ptr<Waiter>> waiters_;
};

}  // namespace ombrel::chats
