#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "core_sync/src/db/upload_tables.h"
#include "features/upload/status/in_flight_file.h"

namespace ombrel {
namespace sync::db {
class LibraryDb;
}

// What the queue still holds of waiting rows, read while some rows are in flight.
struct UploadPendingBytes {
  int64_t count = 0;
  int64_t bytes = 0;
  int64_t unknownSizes = 0;
  int64_t parts = 0;
  // The row ids left out of the read (the files in flight when it started).
  std::set<int64_t> excluded{};
  int64_t largest = 0;
  int64_t likelyDuplicateBytes = 0;
  std::set<int64_t> likelyDuplicateIds{};

  bool operator==(const UploadPendingBytes&) const = default;
};

// The byte figures of the current run.
struct ByteTotals {
  int64_t done = 0;
  int64_t remaining = 0;
  // The figures include averages for files of unknown size.
  bool about = false;
  // No estimate is possible.
  bool unknown = false;
  int64_t wireLeft = 0;
  // Bytes still to pass the local checking and encrypting steps, each step counted on its own.
  int64_t localWork = 0;
  // The local work of the single largest job.
  int64_t largestWork = 0;

  static ByteTotals of(const std::vector<InFlightFile>& files, int64_t doneBytes, int64_t doneFiles,
                       const UploadPendingBytes& pending);
  bool operator==(const ByteTotals&) const = default;
};

// Waiting rows outside cancelled imports, without the excluded ones; likely duplicates are rows whose size
// matches a recorded file's, reported as bytes (waiting rows) and as ids (among the excluded ones).
UploadPendingBytes readWaitingBytes(sync::db::LibraryDb& db, const std::set<int64_t>& excluded);

// Whole seconds until the run ends: all bytes sent plus the largest job read locally, or all local work
// read, whichever is longer. None without a local rate, or with bytes to send and no upload rate.
std::optional<int64_t> timeLeftAt(const ByteTotals& totals, std::optional<double> uploadRate,
                                  double localRate);

}  // namespace ombrel
