#pragma once

// The one way a bucket check runs in a container: the app's controller and the monthly headless check
// both use it, so both keep the result and the attempt time under the same keys.

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

#include "core/container/provider_container.h"
#include "features/background/health/library_health_check.h"

namespace ombrel::background {

struct HealthRun {
  bool background = false;
  // Runs on the check's worker thread.
  std::function<void(const HealthStep&)> onStep;
  CancelToken cancel;
  Clock* clock = nullptr;
  HealthBudget budget;
};

// Notes the attempt, runs the check off the UI thread, then stores and logs the result. Throws
// HealthUnreachable, Cancelled, LibraryLocked and other errors with nothing stored but the attempt time.
QCoro::Task<HealthResult> runHealthCheck(ProviderContainer* container, std::shared_ptr<const HealthRun> run);

}  // namespace ombrel::background
