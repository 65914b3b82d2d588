/*
 * Turns an animation's running time into a repeating phase that shimmers share. Subscriptions are
 * counted: the first starts the ticker and the last one gone stops it, and ShimmerSubscription
 * calls in just when its active flag flips, so its calls pair up.
 */
#include "features/library/screens/shimmer_clock.h"

#include <QQmlEngine>

namespace ombrel {

ShimmerClock::ShimmerClock() = default;

ShimmerClock& ShimmerClock::instance() {
  // Never deleted, so a subscription destroyed late can still reach it.
  static auto* clock = new ShimmerClock();
  return *clock;
}

ShimmerClock* ShimmerClock::create(QQmlEngine*, QJSEngine*) {
  auto* clock = &instance();
  // Keeps the QML engine from deleting the shared instance.
  QQmlEngine::setObjectOwnership(clock, QQmlEngine::CppOwnership);
  return clock;
}

bool ShimmerClock::ticking() const {
  return ticker_.state() == QAbstractAnimation::Running;
}

void ShimmerClock::subscribe() {
  if (subscribers_++ == 0) ticker_.start();
}

void ShimmerClock::unsubscribe() {
  if (subscribers_ == 0) return;
  if (--subscribers_ == 0) ticker_.stop();
}

void ShimmerClock::setPhase(double phase) {
  if (phase == phase_) return;
  phase_ = phase;
  Q_EMIT phaseChanged();
}

void ShimmerClock::Ticker::updateCurrentTime(int ms) {
  // At 2000 ms: 2000 % 1600 = 400, a phase of 0.25.
  clock_.setPhase(double(ms % kCycleMs) / kCycleMs);
}

ShimmerSubscription::~ShimmerSubscription() {
  if (active_) ShimmerClock::instance().unsubscribe();
}

void ShimmerSubscription::setActive(bool active) {
  if (active == active_) return;
  active_ = active;
  if (active_) {
    ShimmerClock::instance().subscribe();
  } else {
    ShimmerClock::instance().unsubscribe();
  }
  Q_EMIT activeChanged();
}

}  // namespace ombrel
