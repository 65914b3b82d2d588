#include "core/throttled_query/throttled_query.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace ombrel {

namespace throttled_detail {

void onUiThread(std::function<void()> work) {
  if (auto* app = QCoreApplication::instance()) {
    QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
  }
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
