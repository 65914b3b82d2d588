#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core_base/src/clock.h"

namespace ombrel {

// Engines of one device take turns through small files in the application-support folder: a lease is
// fresh while its file was written less than 90 s ago (a time in the future counts as fresh), else free.
inline constexpr const char* kForegroundEngineLease = "foreground_engine.lease";
inline constexpr const char* kWorkerRunLease = "worker_run.lease";
inline constexpr const char* kMoveRunLease = "move_run.lease";

// The options of a lease; tests give a fake clock, a fixed random part and a shorter settling wait.
struct LeaseOptions {
  Clock* clock = nullptr;  // none: the system clock
  std::function<uint32_t()> random;
  // How long a taker waits before it reads the file back to see whether its text stayed.
  std::chrono::milliseconds settle{300};
};

// A random integer from 0 to 2^30 - 1 in base 36.
std::string leaseRandomPart(uint32_t value);

// A lease that only says that some engine holds it.
class EngineLease {
 public:
  EngineLease(const std::filesystem::path& folder, const std::string& fileName, LeaseOptions options = {});

  // True while the file is fresh; the answer is kept for 5 s.
  bool isHeld();
  // Claims the lease for a run that must be alone: false when the file is fresh, or when another taker's
  // text is in the file after the settling wait. The file itself is tested, never the kept answer, so a
  // lease taken within the last 5 s is never taken twice.
  bool take();
  // Rewrites the file with the current time (creating the folder), keeping the lease fresh.
  void touch();
  // Deletes the file; a file already gone is fine.
  void release();

  const std::filesystem::path& file() const { return file_; }

 private:
  bool freshOnDisk() const;

  std::filesystem::path file_;
  LeaseOptions options_;
  Clock& clock_;
  std::optional<int64_t> lastCheck_;
  bool cachedHeld_ = false;
};

// A lease with a named holder, for runs that move originals between stores.
class MoveLease {
 public:
  // `owner`: "app", "service", "worker", or "look" for a reader that never writes.
  MoveLease(const std::filesystem::path& folder, const std::string& owner, LeaseOptions options = {});

  // The holder of a fresh lease, or none (missing, stale, blank, or unreadable).
  std::optional<std::string> readHolder() const;
  bool take();
  // Keeps a held lease fresh, or notes that another holder has it.
  void refresh();
  // Deletes the file only while this holder has it.
  void release();
  bool lost() const { return lost_; }
  const std::string& holderId() const { return holderId_; }

 private:
  void write();

  std::filesystem::path file_;
  LeaseOptions options_;
  Clock& clock_;
  std::string holderId_;
  bool lost_ = false;
};

}  // namespace ombrel
