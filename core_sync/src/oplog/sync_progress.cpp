/*
 * Turns the counters of a sync round into the titles, details and flags that the app shows. The
 * main function depends only on its arguments: it copies the common fields, then lets the phase
 * choose the wording, and leaves an optional field unset when there is nothing to tell. The number
 * and duration helpers supply the text pieces and hold no state.
 */
#include "core_sync/src/oplog/sync_progress.h"

#include <algorithm>
#include <cmath>

namespace ombrel::sync {
namespace {

int64_t rounded(double value) {
  return static_cast<int64_t>(std::round(value));  // halves away from zero
}

std::string percent(double fraction) {
  // Rounds down, so 0.999 reads "99 %" and a step is not announced as complete too early.
  return std::to_string(static_cast<int64_t>(std::floor(fraction * 100))) + " %";
}

std::string counted(int64_t count, const char* one, const char* many) {
  return groupedCount(count) + " " + (count == 1 ? one : many);
}

}  // namespace

std::string groupedCount(int64_t value) {
  // Negating in unsigned arithmetic also works for the smallest int64_t, whose negation would
  // overflow the signed type.
  uint64_t magnitude = value < 0 ? uint64_t(0) - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  std::string digits = std::to_string(magnitude);
  std::string out;
  int n = static_cast<int>(digits.size());
  for (int i = 0; i < n; ++i) {
    // A comma goes in where the digits still to come are a multiple of three: 1234567 has seven,
    // so commas precede indexes 1 and 4, giving 1,234,567. The test on i keeps "123" from starting
    // with one.
    if (i > 0 && (n - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return value < 0 ? "-" + out : out;
}

std::string timeLeftText(std::chrono::milliseconds duration) {
  int64_t m = duration.count() / 60000;
  if (m < 1) return "under a minute";
  if (m <= 9) return "about " + std::to_string(m) + " min";
  // Steps of five minutes: 13 gives 2.6, rounded to 3, so 15. The branch ends at 57 because 58
  // would round to 60 minutes; it falls through to the quarter hours and reads "about 1 h".
  if (m <= 57) return "about " + std::to_string(rounded(m / 5.0) * 5) + " min";
  int64_t h = duration.count() / 3600000;
  if (h >= 48) return "about " + std::to_string(rounded(h / 24.0)) + " days";
  if (h < 3) {
    // Counts quarter hours: 100 minutes give 6.67, rounded to 7, which is 1 h 45 min. 179 minutes
    // round to 12 quarters and read "about 3 h".
    int64_t q = rounded(m / 15.0);
    if (q % 4 != 0) return "about " + std::to_string(q / 4) + " h " + std::to_string((q % 4) * 15) + " min";
    return "about " + std::to_string(q / 4) + " h";
  }
  return "about " + std::to_string(rounded(m / 60.0)) + " h";
}

SyncActivity SyncProgress::activity(const SyncProgress& p, bool shown, const SyncActivityOptions& options) {
  SyncActivity a;
  a.phase = p.phase;
  a.resumed = options.resumed;
  a.shown = shown;
  std::optional<std::string> left;
  if (options.timeLeft) left = timeLeftText(*options.timeLeft);
  switch (p.phase) {
    case SyncPhase::checking:
      a.title = "Checking for changes";
      if (p.batchesFound >= 1) a.detail = groupedCount(p.batchesFound) + " batches found so far";
      break;
    case SyncPhase::loadingSnapshot: {
      a.title = p.rebuilding ? "Rebuilding your library" : "Loading your library";
      std::optional<std::string> count;
      if (p.photosLoaded != 0) {
        // A total smaller than the count already loaded is not shown, which avoids texts such as
        // "120 of 100 photos".
        if (p.photosTotal && *p.photosTotal >= p.photosLoaded)
          count = groupedCount(p.photosLoaded) + " of " + groupedCount(*p.photosTotal) + " photos";
        else
          count = groupedCount(p.photosLoaded) + " photos so far";
      } else if (options.fraction) {
        count = percent(*options.fraction);
      }
      if (count) a.title += ", " + *count;
      if (p.snapshotParts >= 2)
        a.detail = "Part " + groupedCount(std::min(p.snapshotPart + 1, p.snapshotParts)) + " of " +
                   groupedCount(p.snapshotParts);
      a.fraction = options.fraction;
      a.timeLeft = left;
      if (options.unitsPerSecond)
        a.rate = groupedCount(rounded(*options.unitsPerSecond)) + " photos a second";
      // Loading a snapshot is shown even when the caller passed false.
      a.shown = true;
      a.prominent = true;
      a.loadingLibrary = true;
      break;
    }
    case SyncPhase::catchingUp: {
      // From 20 batches on, the title prefers a percentage to a count and the activity becomes
      // prominent. With no fraction known, a big catch-up has no figure in its title.
      bool big = p.batchesFound >= 20;
      std::optional<std::string> count;
      if (p.counting)
        count = groupedCount(p.batchesFound) + " batches so far";
      else if (!big)
        count = groupedCount(p.batchesApplied) + " of " + groupedCount(p.batchesFound);
      else if (options.fraction)
        count = percent(*options.fraction);
      a.title = "Catching up";
      if (count) a.title += ", " + *count;
      if (p.opsApplied >= 1) a.detail = counted(p.opsApplied, "change", "changes") + " so far";
      double speed = 0;
      // The given rate is in batches, so it is scaled by the average ops per batch: 2 batches a
      // second with 300 ops in 10 batches make 60 changes a second. Zero applied batches would
      // divide by zero.
      if (options.unitsPerSecond && p.batchesApplied != 0)
        speed = *options.unitsPerSecond * static_cast<double>(p.opsApplied) /
                static_cast<double>(p.batchesApplied);
      if (speed >= 1) a.rate = groupedCount(rounded(speed)) + " changes a second";
      a.fraction = options.fraction;
      a.timeLeft = left;
      a.prominent = big;
      a.loadingLibrary = big;
      a.devices = p.devices;
      break;
    }
    case SyncPhase::pushing:
      // With fewer than two batches a batch count says little, so the changes are counted instead.
      if (p.batchesToPush >= 2)
        a.title =
            "Sending changes, " + groupedCount(p.batchesPushed) + " of " + groupedCount(p.batchesToPush);
      else
        a.title = "Sending " + counted(p.opsToPush, "change", "changes");
      a.fraction = options.fraction;
      break;
    case SyncPhase::writingSnapshot:
      a.title = "Saving a snapshot for other devices";
      if (p.snapshotPartsWritten >= 1)
        a.detail = counted(p.snapshotPartsWritten, "part", "parts") + " written";
      break;
    case SyncPhase::tidying:
      a.title = "Finishing up";
      break;
  }
  return a;
}

}  // namespace ombrel::sync
