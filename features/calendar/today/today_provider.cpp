#include "features/calendar/today/today_provider.h"

#include <algorithm>

#include "features/calendar/today/on_this_day.h"

namespace ombrel {

const Provider<UiTimers*> todayTimersProvider("todayTimersProvider",
                                              [](Ref&) { return &UiTimers::system(); });
const Provider<AppLifecycle*> todayLifecycleProvider("todayLifecycleProvider",
                                                     [](Ref&) { return &AppLifecycle::application(); });
const NotifierProvider<TodayNotifier> todayProvider("todayProvider");

CivilDate localDateAt(int64_t ms) {
  return dateOfDayKey(captureDayKey(ms, std::nullopt));
}

TodayNotifier::~TodayNotifier() {
  QObject::disconnect(resumed_);
}

CivilDate TodayNotifier::build(Ref& ref) {
  timers_ = ref.watch(todayTimersProvider);
  AppLifecycle* lifecycle = ref.watch(todayLifecycleProvider);
  QObject::disconnect(resumed_);
  if (lifecycle) {
    resumed_ = QObject::connect(lifecycle, &AppLifecycle::changed, [this](AppLifecycleState state) {
      if (state == AppLifecycleState::resumed) check();
    });
  }
  ref.onDispose([this] {
    timer_.reset();
    retired_.reset();
    QObject::disconnect(resumed_);
  });
  const CivilDate today = localDateAt(timers_->nowMs());
  arm(today);
  return today;
}

void TodayNotifier::arm() {
  arm(state());
}

void TodayNotifier::arm(const CivilDate& today) {
  timer_.reset();
  const int64_t midnight = localMidnight(today.year, today.month, today.day + 1);
  const int64_t left = midnight - timers_->nowMs();
  // Once a minute at most, so a changed clock or zone is seen soon; the stroke of midnight when it is near.
  const int64_t delay = std::clamp<int64_t>(left, 0, 60'000);
  timer_ = timers_->start(std::chrono::milliseconds(delay), [this] {
    // The firing timer is kept until the next one fires: it must not go while its own call runs.
    retired_ = std::move(timer_);
    check();
    arm();
  });
}

void TodayNotifier::check() {
  if (!timers_) return;
  const CivilDate now = localDateAt(timers_->nowMs());
  if (!hasState() || !(now == state())) setState(now);
}

}  // namespace ombrel
