#pragma once

#include <QMetaObject>
#include <memory>

#include "core/async/ui_timers.h"
#include "core/container/provider_container.h"
#include "core/startup/app_lifecycle.h"
#include "features/calendar/days/capture_day.h"

namespace ombrel {

// Today's local date, turned at midnight, within a minute of a change of the clock or the zone, and at
// once when the app comes back to the front.
class TodayNotifier : public Notifier<CivilDate> {
 public:
  ~TodayNotifier() override;
  CivilDate build(Ref& ref) override;
  // Reads the clock again; a new date becomes the state.
  void check();

 private:
  void arm();
  void arm(const CivilDate& today);
  UiTimers* timers_ = nullptr;
  std::unique_ptr<OneShotTimer> timer_;
  std::unique_ptr<OneShotTimer> retired_;
  QMetaObject::Connection resumed_;
};

extern const NotifierProvider<TodayNotifier> todayProvider;
// What the notifier reads: the clock and its timers, and the app's lifecycle.
extern const Provider<UiTimers*> todayTimersProvider;
extern const Provider<AppLifecycle*> todayLifecycleProvider;

// The device's date at an instant.
CivilDate localDateAt(int64_t ms);

}  // namespace ombrel
