/*
 * Chooses the one line shown for the scan from its status and counts. The first matching case
 * wins, so the order of the tests matters.
 */
#include "features/search/text_scan/text_scan_line.h"

namespace ombrel::search {

TextScanLine textScanLine(const ScanStatus& status, const TextScanCounts& counts,
                          const std::function<std::string(int64_t)>& count) {
  const std::string doneOfTotal = count(counts.done) + " of " + count(counts.total);
  // An empty library, 0 of 0, counts as complete.
  const bool complete = counts.done >= counts.total;
  if (status.phase == ScanPhase::failed) return {"failed", status.message.value_or("The scan stopped")};
  if (status.phase == ScanPhase::off) return {"off", "Paused at " + doneOfTotal};
  // A paused scan at 5 of 5 falls through to "done".
  if (status.phase == ScanPhase::paused && !complete)
    return {"paused", status.message.value_or("") + ", " + doneOfTotal};
  if (complete) {
    std::string items = counts.total == 1 ? "1 item" : count(counts.total) + " items";
    return {"done", items + ", " + count(counts.withText) + " with text"};
  }
  return {"reading", "Reading text, " + doneOfTotal};
}

}  // namespace ombrel::search
