/*
 * Chooses a scan's speed from two facts, whether uploads drain and whether the device runs on
 * battery. The pace and the wait reason both ask one MacPower, which remembers the host's answer.
 * An unknown power source slows a scan down but does not make it wait.
 */
#include "features/sync/rules/scan_pace.h"

#include <algorithm>
#include <thread>

#include "core_base/src/log.h"

namespace ombrel {

ScanPace fullScanPace(unsigned processors) {
  // Halving 0 or 1 gives 0, which the clamp lifts to one worker; hardware_concurrency may return
  // 0.
  return ScanPace{std::clamp(static_cast<int>(processors / 2), 1, 4), 6, std::chrono::milliseconds(0), false};
}

const ScanPace& kMacFullPace() {
  static const ScanPace pace = fullScanPace(std::thread::hardware_concurrency());
  return pace;
}

ScanPace batteryScanPace() {
  return ScanPace{1, 0, std::chrono::milliseconds(50), false};
}

ScanPace drainingScanPace() {
  return ScanPace{1, 1, std::chrono::milliseconds(200), true};
}

std::optional<bool> MacPower::isOnBattery() {
  {
    std::lock_guard lock(mutex_);
    const int64_t now = clock_.nowMs();
    if (askedAt_ && now - *askedAt_ < 15'000) return onBattery_;
    // Noted before asking, so that questions during the call get the old answer.
    askedAt_ = now;
  }
  // Asked without the lock, so a slow host does not block other threads. On the first question
  // they get none meanwhile.
  const PowerAnswer answer = ask_ ? ask_() : PowerAnswer{};
  std::optional<bool> result;
  if (answer.kind == PowerAnswer::Kind::answered) result = answer.onBattery;
  if (answer.kind == PowerAnswer::Kind::failed)
    logMessage(LogLevel::warning, "faces", "power source unavailable");
  std::lock_guard lock(mutex_);
  onBattery_ = result;
  return result;
}

ScanPace scanPace(bool draining, MacPower& power) {
  if (draining) return drainingScanPace();
  return power.isOnBattery() == std::optional<bool>(false) ? kMacFullPace() : batteryScanPace();
}

std::optional<std::string> scanWaitReason(bool allowedOnBattery, MacPower& power) {
  if (!allowedOnBattery && power.isOnBattery() == std::optional<bool>(true))
    return std::string("Waiting for the charger");
  return std::nullopt;
}

}  // namespace ombrel
