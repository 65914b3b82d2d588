/*
 * Holds the result types of a bucket check: the kinds of fault, one finding per fault with its
 * count, and tallies of what was read. A HealthResult with no findings counts as fine, whatever
 * its tallies say.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ombrel::sync {

// What a bucket check can find; the history check reports the first seven.
enum class HealthFault {
  // The order matters: isHistory compares positions, so a new history fault belongs before
  // indexManifestUnreadable, and historyUnreadable must stay the last of its group.
  snapshotUnreadable,
  snapshotIncomplete,
  snapshotChunkUnreadable,
  ownHistoryMissing,
  historyMissing,
  historyHeldElsewhere,
  historyUnreadable,
  indexManifestUnreadable,
  thumbnailMissing,
  thumbnailUnreadable,
  originalMissing,
  originalWrongSize,
  originalUnreadable,
};

std::string healthFaultName(HealthFault fault);

struct HealthFinding {
  HealthFault fault = HealthFault::snapshotUnreadable;
  int64_t count = 0;
  // With count 2 and of 40, two of forty objects tried were faulty.
  int64_t of = 0;  // 0 when not counted
  std::optional<std::string> device;

  bool isHistory() const {
    return static_cast<int>(fault) <= static_cast<int>(HealthFault::historyUnreadable);
  }
  bool operator==(const HealthFinding&) const = default;
};

// What a bucket check read.
struct HealthSampled {
  int64_t chunks = 0;
  int64_t batches = 0;
  int64_t indexes = 0;
  int64_t thumbs = 0;
  int64_t large = 0;
  int64_t originals = 0;
  int64_t parts = 0;
  int64_t heads = 0;
  int64_t bytes = 0;
  bool operator==(const HealthSampled&) const = default;
};

struct HealthResult {
  int64_t checkedMs = 0;
  std::vector<HealthFinding> findings;
  HealthSampled sampled;
  bool writeBackHelps = false;
  bool background = false;

  bool isFine() const { return findings.empty(); }
  bool operator==(const HealthResult&) const = default;
};

}  // namespace ombrel::sync
