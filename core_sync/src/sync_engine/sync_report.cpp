/*
 * Keeps the counts of a sync round and turns them into progress values and a one-line report. The
 * tally holds separate per-device counts for listed, fetched and applied batches, and derives the
 * expected total from them each time a progress value is built. The tally has no lock of its own,
 * while the bulk pull flag guards its state and listeners with a mutex.
 */
#include "core_sync/src/sync_engine/sync_report.h"

#include <algorithm>

namespace ombrel::sync {

std::string SyncReport::toString() const {
  auto flag = [](bool value) { return value ? std::string("true") : std::string("false"); };
  return "SyncReport(applied " + std::to_string(applied) + ", pushed " + std::to_string(pushed) +
         ", snapshot " + flag(snapshot) + ", collected " + std::to_string(collected) + ", rebuilt " +
         flag(rebuilt) + ", errors " + std::to_string(errors.size()) + ")";
}

void DeviceCounts::add(const std::string& deviceId, int64_t amount) {
  // This check must come before values_[deviceId], which creates the entry: afterwards the device
  // would look known and never reach order_.
  if (!has(deviceId)) order_.push_back(deviceId);
  values_[deviceId] += amount;
}

void DeviceCounts::set(const std::string& deviceId, int64_t value) {
  if (!has(deviceId)) order_.push_back(deviceId);
  values_[deviceId] = value;
}

int64_t DeviceCounts::of(const std::string& deviceId) const {
  auto found = values_.find(deviceId);
  return found == values_.end() ? 0 : found->second;
}

void DeviceCounts::clear() {
  order_.clear();
  values_.clear();
}

// With 10 applied before the pass, listed a=5 and b=2, and fetched a=3 and c=4, the result is 10 +
// 5 + 2 + 4 = 21. The second loop adds only devices that were not listed, so a is not counted
// twice.
int64_t SyncRoundTally::expectedBatches() const {
  int64_t total = appliedBeforePass;
  for (const auto& device : listedByDevice.order())
    total += std::max(listedByDevice.of(device), fetchedByDevice.of(device));
  for (const auto& device : fetchedByDevice.order())
    if (!listedByDevice.has(device)) total += fetchedByDevice.of(device);
  return total;
}

SyncProgress SyncRoundTally::toProgress(SyncPhase phase) const {
  SyncProgress progress;
  progress.phase = phase;
  progress.snapshotPart = snapshotPart;
  progress.snapshotParts = snapshotParts;
  progress.partFraction = partFraction.value_or(0.0);
  progress.photosLoaded = photosLoaded;
  progress.photosTotal = photosTotal;
  progress.rebuilding = rebuilding;
  progress.batchesApplied = batchesApplied;
  progress.batchesFound = expectedBatches();
  progress.counting = counting;
  progress.opsApplied = opsApplied;
  progress.batchesPushed = batchesPushed;
  progress.batchesToPush = batchesToPush;
  progress.opsToPush = opsToPush;
  progress.snapshotPartsWritten = snapshotPartsWritten;
  // Both loops go through this, so a device both listed and fetched appears once, at its listed
  // place.
  auto addDevice = [&](const std::string& device) {
    for (const auto& listed : progress.devices)
      if (listed.deviceId == device) return;
    int64_t known = std::max(listedByDevice.of(device), fetchedByDevice.of(device));
    if (known >= 1) progress.devices.push_back({device, appliedByDevice.of(device), known});
  };
  for (const auto& device : listedByDevice.order())
    addDevice(device);
  for (const auto& device : fetchedByDevice.order())
    addDevice(device);
  return progress;
}

void SyncRoundTally::recordBatch(const std::string& deviceId, int64_t ops) {
  batchesApplied += 1;
  opsApplied += ops;
  appliedByDevice.add(deviceId);
}

bool BulkPull::active() const {
  std::lock_guard lock(mutex_);
  return active_;
}

void BulkPull::setActive(bool active) {
  // Listeners are copied under the lock and called after its release, so one may call active,
  // listen or unlisten without deadlocking on the non-recursive mutex. A listener removed after
  // the copy can still be called this once.
  std::vector<std::function<void()>> notify;
  {
    std::lock_guard lock(mutex_);
    if (active_ == active) return;
    active_ = active;
    if (active || disposed_) return;
    for (const auto& [id, listener] : listeners_)
      notify.push_back(listener);
  }
  for (const auto& listener : notify)
    listener();
}

int BulkPull::listen(std::function<void()> onChange) {
  std::lock_guard lock(mutex_);
  if (disposed_) return -1;
  int id = nextId_++;
  listeners_[id] = std::move(onChange);
  return id;
}

void BulkPull::unlisten(int id) {
  std::lock_guard lock(mutex_);
  listeners_.erase(id);
}

void BulkPull::dispose() {
  std::lock_guard lock(mutex_);
  disposed_ = true;
  listeners_.clear();
}

}  // namespace ombrel::sync
