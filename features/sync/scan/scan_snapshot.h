#pragma once

// What a background scan of the library shows of itself at one moment: plain values, without Qt.

#include <cstdint>
#include <optional>
#include <string>

namespace ombrel {

enum class ScanPhase { starting, idle, scanning, paused, off, failed };

struct ScanStatus {
  ScanPhase phase = ScanPhase::idle;
  // Why it waits, what it does now or why it failed; none when it says nothing.
  std::optional<std::string> message;
  bool operator==(const ScanStatus&) const = default;
};

struct ScanCounts {
  int64_t done = 0;
  int64_t total = 0;
  // What the scan found on the way: faces, photos with text; 0 for the scans that count nothing more.
  int64_t found = 0;
  bool operator==(const ScanCounts&) const = default;
};

// Everything a scan shows: its status, its counts and what only some scans tell.
struct ScanSnapshot {
  ScanStatus status;
  // Files it passed over (the face and content scans).
  int64_t passedOver = 0;
  // None while they load.
  std::optional<ScanCounts> counts;
  // The content scan: true when this device runs it, false when its results come from the person's other
  // devices. True for the other scans.
  bool here = true;
  // The near-duplicate scan: why it waits (none while it may run), and the groups found so far (0 while
  // they load).
  std::optional<std::string> waitText;
  int64_t groups = 0;
  bool operator==(const ScanSnapshot&) const = default;
};

}  // namespace ombrel
