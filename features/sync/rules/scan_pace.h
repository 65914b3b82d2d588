#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "core_base/src/clock.h"

namespace ombrel {

// How fast a content scan goes: items at once, items prepared beyond those, the wait between items, and
// whether the face scan puts off its clean-up.
struct ScanPace {
  int workers = 1;
  int ahead = 0;
  std::chrono::milliseconds pause{0};
  bool deferHousekeeping = false;
  bool operator==(const ScanPace&) const = default;
};

// Mains power: half the processors, between 1 and 4. Computed once from this machine.
ScanPace fullScanPace(unsigned processors);
const ScanPace& kMacFullPace();
// On battery, or when the power source is unknown.
ScanPace batteryScanPace();
// While uploads drain: one item at a time with room for the uploads.
ScanPace drainingScanPace();

// The host's answer about the power source.
struct PowerAnswer {
  enum class Kind { answered, noHandler, failed };
  Kind kind = Kind::noHandler;
  bool onBattery = false;
};

// The battery state from the host, asked at most every 15 s and shared by all scanners of a container.
class MacPower {
 public:
  MacPower(Clock& clock, std::function<PowerAnswer()> ask) : clock_(clock), ask_(std::move(ask)) {}
  // True, false, or none when the host gives no answer.
  std::optional<bool> isOnBattery();

 private:
  Clock& clock_;
  std::function<PowerAnswer()> ask_;
  std::mutex mutex_;
  std::optional<bool> onBattery_;
  std::optional<int64_t> askedAt_;
};

ScanPace scanPace(bool draining, MacPower& power);
// "Waiting for the charger" on battery unless scanning on battery is allowed; none when a scan may run.
std::optional<std::string> scanWaitReason(bool allowedOnBattery, MacPower& power);

}  // namespace ombrel
