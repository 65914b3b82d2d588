#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ombrel::sync {

enum class SyncPhase { checking, loadingSnapshot, catchingUp, pushing, writingSnapshot, tidying };

// Per device with batches to read: batches applied and known (the larger of listed and fetched).
struct DeviceCatchUp {
  std::string deviceId;
  int64_t applied = 0;
  int64_t known = 0;
  bool operator==(const DeviceCatchUp&) const = default;
};

// The line the status bar, the menu bar and the background activity show for a sync round.
struct SyncActivity {
  SyncPhase phase = SyncPhase::checking;
  std::string title;
  std::optional<std::string> detail;
  std::optional<double> fraction;
  std::optional<std::string> timeLeft;
  std::optional<std::string> rate;
  bool shown = false;
  bool prominent = false;
  bool loadingLibrary = false;
  std::vector<DeviceCatchUp> devices;
  bool resumed = false;
  bool operator==(const SyncActivity&) const = default;
};

struct SyncActivityOptions {
  std::optional<double> fraction;
  bool resumed = false;
  std::optional<std::chrono::milliseconds> timeLeft;
  // Photos a second while loading a snapshot, batches a second while catching up.
  std::optional<double> unitsPerSecond;
};

// What a running sync round reports; the default value is the idle one.
struct SyncProgress {
  SyncPhase phase = SyncPhase::checking;
  int64_t snapshotPart = 0;
  int64_t snapshotParts = 0;
  double partFraction = 0.0;
  int64_t photosLoaded = 0;
  std::optional<int64_t> photosTotal;
  bool rebuilding = false;
  int64_t batchesApplied = 0;
  int64_t batchesFound = 0;
  bool counting = false;
  int64_t opsApplied = 0;
  std::vector<DeviceCatchUp> devices;
  int64_t batchesPushed = 0;
  int64_t batchesToPush = 0;
  int64_t opsToPush = 0;
  int64_t snapshotPartsWritten = 0;

  static SyncActivity activity(const SyncProgress& progress, bool shown,
                               const SyncActivityOptions& options = {});
};

std::string timeLeftText(std::chrono::milliseconds duration);
// A count with digit grouping.
std::string groupedCount(int64_t value);

}  // namespace ombrel::sync
