#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core_sync/src/oplog/sync_progress.h"

namespace ombrel::sync {

// What one push or pull did; problems the round survived are one line each, step first.
struct SyncReport {
  int64_t applied = 0;
  int64_t pushed = 0;
  int64_t refused = 0;
  bool snapshot = false;
  int64_t collected = 0;
  bool rebuilt = false;
  std::vector<std::string> errors;

  bool ok() const { return errors.empty(); }
  // "SyncReport(applied A, pushed P, snapshot S, collected C, rebuilt R, errors E)"; refused is left out.
  std::string toString() const;
};

// Devices in the order they were first counted, each with its count.
class DeviceCounts {
 public:
  void add(const std::string& deviceId, int64_t amount = 1);
  void set(const std::string& deviceId, int64_t value);
  int64_t of(const std::string& deviceId) const;
  bool has(const std::string& deviceId) const { return values_.count(deviceId) > 0; }
  const std::vector<std::string>& order() const { return order_; }
  void clear();

 private:
  std::vector<std::string> order_;
  std::map<std::string, int64_t> values_;
};

// The counters of the running round, copied into the published progress.
struct SyncRoundTally {
  int64_t snapshotPart = 0;
  int64_t snapshotParts = 0;
  std::optional<double> partFraction;
  int64_t photosLoaded = 0;
  std::optional<int64_t> photosTotal;
  bool rebuilding = false;
  int64_t batchesApplied = 0;
  int64_t opsApplied = 0;
  bool counting = false;
  int64_t appliedBeforePass = 0;
  DeviceCounts listedByDevice;
  DeviceCounts fetchedByDevice;
  DeviceCounts appliedByDevice;
  int64_t batchesPushed = 0;
  int64_t batchesToPush = 0;
  int64_t opsToPush = 0;
  int64_t snapshotPartsWritten = 0;

  // Batches applied before this pass plus, per device, the larger of listed and fetched.
  int64_t expectedBatches() const;
  SyncProgress toProgress(SyncPhase phase) const;
  // One batch handled (applied or refused) with `ops` operations applied.
  void recordBatch(const std::string& deviceId, int64_t ops);
};

// The session's flag that a large catch-up runs; the upload drain paces itself by it.
class BulkPull {
 public:
  bool active() const;
  // Turning it off notifies every listener once; setting the value it already has does nothing.
  void setActive(bool active);
  int listen(std::function<void()> onChange);
  void unlisten(int id);
  // Drops the listeners; later changes notify nobody.
  void dispose();

 private:
  mutable std::mutex mutex_;
  bool active_ = false;
  bool disposed_ = false;
  int nextId_ = 0;
  std::map<int, std::function<void()>> listeners_;
};

}  // namespace ombrel::sync
