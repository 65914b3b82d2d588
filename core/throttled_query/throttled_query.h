#pragma once

// Index answers that follow the index without recomputing on every write. A throttled query reruns when
// its tables change, but never more often than its own cost allows: after a run that took d, the next one
// waits d times the cost factor. The upload drain can hold it back further (QueryPace), and right after
// the person edits something it follows at once. Values arrive on the UI thread.

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QPointer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "core/providers/core_providers.h"
#include "core_base/src/clock.h"
#include "core_sync/src/db/library_db.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "core_sync/src/db/paced_watch.h"

namespace ombrel {

// The upload drain's pacing as paced views see it: an extra cool-down now, and a signal when it may
// have changed (the signal fires whenever `delay` may give something new). The upload worker service
// gives the real one.
class QueryPace : public QObject {
  Q_OBJECT
 public:
  virtual std::chrono::milliseconds delay() const = 0;

 Q_SIGNALS:
  void changes();
};

template <class R>
struct ThrottleOptions {
  int64_t costFactor = 8;
  std::chrono::milliseconds lag{0};
  // An extra cool-down chosen from the value just produced; called on the database thread.
  std::function<std::chrono::milliseconds(const R&)> minGap{};
  QPointer<QueryPace> pace{};
  // Usually the app's UserEdits: each touch opens a one-second window without cool-down.
  QPointer<UserEdits> edits{};
  Clock* clock = nullptr;  // the system clock when none
};

namespace throttled_detail {

// What the database thread hands to the UI thread; gone once the query is cancelled.
struct Delivery {
  std::atomic<bool> cancelled{false};
  std::atomic<int64_t> paceDelayMs{0};
};

void onUiThread(std::function<void()> work);

// What a throttled query of any value type shares, made once out of line.
std::shared_ptr<Delivery> newDelivery(QueryPace* pace);
// The extra gap a value asks for, at least the upload drain's current pace.
std::chrono::milliseconds withPace(const std::weak_ptr<Delivery>& delivery, std::chrono::milliseconds gap);
// Runs `work` on the UI thread while the query has not been cancelled.
void deliver(const std::weak_ptr<Delivery>& delivery, std::function<void()> work);
// Errors from the database thread, handed to `onError` (when given) on the UI thread.
std::function<void(std::exception_ptr)> errorsOnUiThread(const std::weak_ptr<Delivery>& delivery,
                                                         std::function<void(std::exception_ptr)> onError);

}  // namespace throttled_detail

// A running throttled query: pause and resume as the screen's listener would, cancel (or destroy) to stop.
class ThrottledQuery {
 public:
  ThrottledQuery() = default;
  // Made by throttledQuery: follows the pace and the edits for the paced stream.
  ThrottledQuery(std::shared_ptr<throttled_detail::Delivery> delivery,
                 std::unique_ptr<sync::db::PacedSubscription> paced, QueryPace* pace, UserEdits* edits);
  ThrottledQuery(ThrottledQuery&&) noexcept = default;
  ThrottledQuery& operator=(ThrottledQuery&& other) noexcept;
  ~ThrottledQuery() { cancel(); }

  void pause() {
    if (paced_) paced_->pause();
  }
  void resume() {
    if (paced_) paced_->resume();
  }
  void cancel();

 private:
  std::shared_ptr<throttled_detail::Delivery> delivery_;
  std::unique_ptr<sync::db::PacedSubscription> paced_;  // on the heap: the connections point at it
  std::unique_ptr<QObject> connections_;                // the pace and edit connections end with it
};

// Runs `compute` on the database thread at once and again after changes to `tables`, held back as
// described above; each value or error goes to `onValue` or `onError` on the UI thread. A failing run is
// an error, not the end: the next change runs it again.
template <class R>
ThrottledQuery throttledQuery(sync::db::LibraryDb& database, sync::db::TableSet tables,
                              std::function<R(sync::db::DbContext&)> compute,
                              std::function<void(const R&)> onValue,
                              std::function<void(std::exception_ptr)> onError = {},
                              ThrottleOptions<R> options = {}) {
  auto delivery = throttled_detail::newDelivery(options.pace.data());
  std::weak_ptr<throttled_detail::Delivery> weak = delivery;
  auto shared = std::make_shared<std::function<void(const R&)>>(std::move(onValue));
  auto extraGap = [minGap = std::move(options.minGap), weak](const R& value) {
    return throttled_detail::withPace(weak, minGap ? minGap(value) : std::chrono::milliseconds(0));
  };
  sync::db::PacedOptions paced;
  paced.costFactor = options.costFactor;
  paced.lag = options.lag;
  auto subscription = std::make_unique<sync::db::PacedSubscription>(sync::db::watchPaced<R>(
      database.database(), options.clock ? *options.clock : SystemClock::instance(), std::move(tables), paced,
      std::move(compute),
      [weak, shared](const R& value) {
        throttled_detail::deliver(weak, [shared, value] { (*shared)(value); });
      },
      throttled_detail::errorsOnUiThread(weak, std::move(onError)), std::move(extraGap)));
  return ThrottledQuery(std::move(delivery), std::move(subscription), options.pace.data(),
                        options.edits.data());
}

// Converts the newest input of a source with a slow asynchronous step: at most one conversion runs at a
// time, each works on the newest input there was when it started, and inputs that a conversion overtakes
// collapse into one. The source feeds it through add, addError and end; results go to the callbacks on the
// UI thread. Ends (onDone) when the source has ended and the last input is converted.
template <class In, class Out>
class PacedStream {
 public:
  using Convert = std::function<QCoro::Task<Out>(In)>;
  PacedStream(Convert convert, std::function<void(const Out&)> onValue,
              std::function<void(std::exception_ptr)> onError = {}, std::function<void()> onDone = {})
      : state_(std::make_shared<State>()) {
    state_->convert = std::move(convert);
    state_->onValue = std::move(onValue);
    state_->onError = std::move(onError);
    state_->onDone = std::move(onDone);
  }
  ~PacedStream() { cancel(); }
  PacedStream(const PacedStream&) = delete;
  PacedStream& operator=(const PacedStream&) = delete;

  void add(In input) {
    if (state_->closed) return;
    state_->pending.emplace(std::move(input));
    drain(state_);
  }
  void addError(std::exception_ptr error) {
    if (!state_->closed && state_->onError) state_->onError(error);
  }
  void end() {
    state_->sourceDone = true;
    drain(state_);
  }
  void pause() { state_->paused = true; }
  void resume() {
    state_->paused = false;
    drain(state_);
  }
  // Forgets the pending input; nothing more is delivered.
  void cancel() {
    state_->closed = true;
    state_->pending.reset();
  }
  bool converting() const { return state_->draining; }

 private:
  struct State {
    Convert convert;
    std::function<void(const Out&)> onValue;
    std::function<void(std::exception_ptr)> onError;
    std::function<void()> onDone;
    std::optional<In> pending;
    bool draining = false;
    bool sourceDone = false;
    bool paused = false;
    bool closed = false;
  };

  static QCoro::Task<> drain(std::shared_ptr<State> state) {
    if (state->draining) co_return;  // the running drain sees the new input
    state->draining = true;
    while (state->pending && !state->closed && !state->paused) {
      In input = std::move(*state->pending);
      state->pending.reset();
      std::optional<Out> out;
      std::exception_ptr failure;
      try {
        out.emplace(co_await state->convert(std::move(input)));
      } catch (...) {
        failure = std::current_exception();
      }
      if (state->closed) continue;
      if (out) {
        state->onValue(*out);
      } else if (state->onError) {
        state->onError(failure);
      }
    }
    state->draining = false;
    if (state->sourceDone && !state->pending && !state->closed) {
      state->closed = true;
      if (state->onDone) state->onDone();
    }
  }

  std::shared_ptr<State> state_;
};

}  // namespace ombrel
