/*
 * Carries results from the database thread to the UI thread and ties a query's lifetime to its
 * signal connections. The query owns the Delivery while queued work holds it weakly, so cancelling
 * also silences what is already queued.
 */
#include "core/throttled_query/throttled_query.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "core/throttled_query/throttle_clock.h"

namespace ombrel {

const Provider<Clock*> throttleClockProvider("throttleClockProvider",
                                             [](Ref&) -> Clock* { return &SystemClock::instance(); });

namespace throttled_detail {

// Queued even when called from the UI thread, so `work` never runs inside the caller; without an
// application object it is dropped.
void onUiThread(std::function<void()> work) {
  if (auto* app = QCoreApplication::instance()) {
    QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
  }
}

std::shared_ptr<Delivery> newDelivery(QueryPace* pace) {
  auto delivery = std::make_shared<Delivery>();
  if (pace) delivery->paceDelayMs = pace->delay().count();
  return delivery;
}

// The larger gap wins, they do not add up: 2000 ms against a pace of 500 ms stays 2000 ms. A
// cancelled query keeps `gap` as given.
std::chrono::milliseconds withPace(const std::weak_ptr<Delivery>& delivery, std::chrono::milliseconds gap) {
  if (auto live = delivery.lock()) gap = std::max(gap, std::chrono::milliseconds(live->paceDelayMs.load()));
  return gap;
}

void deliver(const std::weak_ptr<Delivery>& delivery, std::function<void()> work) {
  onUiThread([delivery, work = std::move(work)] {
    auto live = delivery.lock();
    if (live && !live->cancelled) work();
  });
}

std::function<void(std::exception_ptr)> errorsOnUiThread(const std::weak_ptr<Delivery>& delivery,
                                                         std::function<void(std::exception_ptr)> onError) {
  auto shared = std::make_shared<std::function<void(std::exception_ptr)>>(std::move(onError));
  return [delivery, shared](std::exception_ptr failure) {
    // An empty handler is only noticed here, on the UI thread, where the error is then dropped.
    onUiThread([delivery, shared, failure] {
      auto live = delivery.lock();
      if (live && !live->cancelled && *shared) (*shared)(failure);
    });
  };
}

}  // namespace throttled_detail

ThrottledQuery& ThrottledQuery::operator=(ThrottledQuery&& other) noexcept {
  if (this != &other) {
    cancel();
    delivery_ = std::move(other.delivery_);
    paced_ = std::move(other.paced_);
    connections_ = std::move(other.connections_);
  }
  return *this;
}

void ThrottledQuery::cancel() {
  if (delivery_) delivery_->cancelled = true;
  // The connections go before the subscription, because their slots hold a raw pointer to it.
  connections_.reset();
  paced_.reset();
  delivery_.reset();
}

ThrottledQuery::ThrottledQuery(std::shared_ptr<throttled_detail::Delivery> delivery,
                               std::unique_ptr<sync::db::PacedSubscription> paced, QueryPace* pace,
                               UserEdits* edits)
    : delivery_(std::move(delivery)), paced_(std::move(paced)), connections_(std::make_unique<QObject>()) {
  auto* subscription = paced_.get();
  std::weak_ptr<throttled_detail::Delivery> weak = delivery_;
  if (pace) {
    QObject::connect(pace, &QueryPace::changes, connections_.get(), [pace, weak, subscription] {
      // The new delay is stored before paceChanged(), so that a gap worked out from then on uses
      // it.
      if (auto live = weak.lock()) live->paceDelayMs = pace->delay().count();
      subscription->paceChanged();
    });
  }
  if (edits) {
    QObject::connect(edits, &UserEdits::touched, connections_.get(),
                     [subscription] { subscription->editMade(); });
  }
}

}  // namespace ombrel
