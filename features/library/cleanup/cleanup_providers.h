#pragma once

// The cleanup helpers in the container.

#include <atomic>
#include <memory>

#include "core/container/provider_container.h"
#include "core/startup/app_lifecycle.h"
#include "core_base/src/clock.h"
#include "features/library/cleanup/originals_here_changed.h"

namespace ombrel {

// The lifecycle and the clock the count follows; tests give their own.
extern const Provider<AppLifecycle*> originalsHereLifecycleProvider;
extern const Provider<const Clock*> originalsHereClockProvider;
// Made when first watched, at 0; each return of the app to the front raises it, at most once in 30 seconds.
extern const Provider<std::shared_ptr<library::OriginalsHereChanged>> originalsHereChangedProvider;

// Whether Check files is busy or a removal run of the review is going: folder scans wait meanwhile, so no
// scan reads a file the cleanup is about to move. Read from any thread.
class CleanupRunning {
 public:
  bool running() const { return check_.load() || review_.load(); }
  void setCheckBusy(bool busy) { check_.store(busy); }
  void setReviewRunning(bool running) { review_.store(running); }

 private:
  std::atomic<bool> check_{false};
  std::atomic<bool> review_{false};
};
extern const Provider<std::shared_ptr<CleanupRunning>> cleanupRunningProvider;

}  // namespace ombrel
