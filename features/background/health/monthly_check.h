#pragma once

// The monthly bucket check without a window: `ombrel --monthly-check` builds the container, makes sure
// no other engine of this device runs, checks when the last result is a month old, leaves a note when it
// found something, and ends with one word.

#include <qcoro/qcorotask.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core/container/provider_container.h"
#include "features/background/headless/drain_report.h"
#include "features/background/health/library_health_check.h"
#include "features/sync/leases/engine_lease.h"

namespace ombrel::background {

// The words a monthly check ends with.
namespace monthly_word {
inline constexpr const char* busy = "busy";
inline constexpr const char* lockedOut = "locked_out";
inline constexpr const char* notDue = "not_due";
inline constexpr const char* fine = "fine";
inline constexpr const char* found = "found";
inline constexpr const char* unreachable = "unreachable";
inline constexpr const char* failed = "failed";
}  // namespace monthly_word

// The process's exit code for a word: 0 when nothing needs the person, 2 for findings, 75 when the bucket
// was out of reach (try again later), 1 for a failure.
int monthlyExitCode(const std::string& word);

struct MonthlyCheckOptions {
  std::function<void(const FinalNote&)> finish;
  Clock* clock = nullptr;
  LeaseOptions lease;
  HealthBudget budget;
  std::chrono::milliseconds touch{30'000};
  // Stops the check (at its next read) and ends it as busy, when set and true.
  std::function<bool()> takenBack;
};

// The check's whole run; never throws.
QCoro::Task<std::string> runMonthlyCheck(ProviderContainer* container, std::filesystem::path support,
                                         std::shared_ptr<const MonthlyCheckOptions> options);

}  // namespace ombrel::background
