/*
 * Works out how much space a planned restore needs and words both the plan's summary and the job's
 * state for the page. The form side goes from a RestoreSummary through the byte sums to a list of
 * lines, and the same fit test drives the error line and the restore button. The job side sorts a
 * view into running, stopped or finished and picks title, notes and buttons from that.
 */
#include "features/restore/screens/restore_summary.h"

#include <limits>

#include "core/ui/count_format.h"
#include "core/ui/size_format.h"
#include "features/restore/screens/restore_texts.h"

namespace ombrel::restore {

namespace {

// Adds and stops at the type's limits instead of overflowing. A sum overflows only when both
// operands have the same sign, so the sign of b tells which limit: the maximum plus 5 stays the
// maximum.
int64_t plus(int64_t a, int64_t b) {
  int64_t out = 0;
  if (__builtin_add_overflow(a, b, &out))
    return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  return out;
}

// An overflow always gives the maximum, which suits the non-negative count passed in here.
int64_t times(int64_t a, int64_t b) {
  int64_t out = 0;
  if (__builtin_mul_overflow(a, b, &out)) return std::numeric_limits<int64_t>::max();
  return out;
}

}  // namespace

std::string restoreFilesText(int64_t count) {
  return count == 1 ? "1 file" : formatCount(count) + " files";
}

// Files already there cost nothing, and each missing one adds an allowance to its bytes. With 10
// items of 1000 bytes in total, 4 of them there with 400 bytes, the need is 600 bytes plus 6
// allowances. The result never drops below zero.
int64_t restoreNeededBytes(const RestoreSummary& s) {
  const int64_t missing = std::max<int64_t>(0, static_cast<int64_t>(s.plan.items.size()) - s.thereCount);
  return std::max<int64_t>(
      0, plus(plus(s.plan.totalBytes, times(missing, kRestoreItemAllowance)), -s.thereBytes));
}

bool restoreFits(const RestoreSummary& s) {
  // Unknown free space counts as fitting, so a folder that cannot be measured does not block the
  // restore.
  if (!s.freeBytes) return true;
  // In a wider type, so sizes near the limit cannot make a need that fits anything.
  const __int128 missing = std::max<int64_t>(0, static_cast<int64_t>(s.plan.items.size()) - s.thereCount);
  const __int128 needed = std::max<__int128>(
      0, __int128(s.plan.totalBytes) + missing * kRestoreItemAllowance - __int128(s.thereBytes));
  // The spare bytes count here but not in the "Needs" line, so a need slightly below the free
  // space can still fail to fit.
  return __int128(*s.freeBytes) >= needed + kRestoreSpareBytes;
}

std::vector<RestoreLine> restoreSummaryLines(const RestoreSummary& s, bool folderChosen) {
  const auto& plan = s.plan;
  if (plan.items.empty()) return {{"There is nothing to restore here."}};
  std::vector<RestoreLine> lines;
  // Copies are taken out of the headline size because a line below reports them: 1000 bytes with
  // 200 in copies show as 800.
  lines.push_back(
      {restoreFilesText(plan.fileCount) + ", " + formatBytes(plus(plan.totalBytes, -plan.copyBytes)), true});
  const std::string needed = formatBytes(restoreNeededBytes(s));
  if (folderChosen) {
    if (!s.freeBytes)
      lines.push_back({"Needs " + needed + ". Free space there is unknown."});
    else
      lines.push_back({"Needs " + needed + ", " + formatBytes(*s.freeBytes) + " free there."});
  }
  if (plan.copies > 0)
    lines.push_back({"Files in several albums get a real copy in each. That adds " +
                     restoreFilesText(plan.copies) + ", " + formatBytes(plan.copyBytes) +
                     ", included in what it needs."});
  if (plan.unsortedCount > 0)
    lines.push_back({restoreFilesText(plan.unsortedCount) + " in no album " +
                     (plan.unsortedCount == 1 ? "goes" : "go") + " to a folder called Unsorted."});
  if (s.thereCount > 0)
    lines.push_back({restoreFilesText(s.thereCount) +
                     " of the right size already there. Those are checked by hash, "
                     "not written."});
  if (plan.unnamedCount > 0)
    lines.push_back({restoreFilesText(plan.unnamedCount) +
                     " cannot be read on this device yet and will show as failed."});
  if (folderChosen && !restoreFits(s))
    lines.push_back({"This does not fit. It needs " + needed + " and " + formatBytes(kRestoreSpareBytes) +
                         " to spare. Choose another folder or free some space.",
                     false, true});
  return lines;
}

RestoreJobTexts restoreJobTexts(const RestoreView& view) {
  RestoreJobTexts t;
  const auto& job = view.job;
  const auto& c = view.counts;
  const bool running = view.running();
  const bool stopped = job.state() == "stopped";
  const bool test = job.mode() == "test";
  t.title =
      running ? std::string(test ? "Testing" : "Restoring") + ": " + job.label() : restoreOutcomeText(view);
  t.path = job.targetPath().value_or("");
  // A finished run without failures shows a full bar whatever fraction() returns; one with
  // failures keeps its real fraction.
  const bool clean = !running && !stopped && c.failed == 0;
  t.progress = clean ? 1.0 : view.fraction();
  t.muted = !running;
  if (running || stopped) {
    t.detail = restoreProgressText(view);
  } else {
    const int64_t all = c.pending + c.restored + c.there + c.failed + c.other;
    t.detail = restoreFilesText(all) + ", " + formatBytes(c.totalBytes);
  }
  if (running && c.failed > 0) t.failedLine = formatCount(c.failed) + " failed";
  if (stopped) {
    t.stopText = restoreStopText(job.stopReason());
    // Only a stop by the user is neutral; any other reason, or none recorded, is shown as an
    // error.
    t.stopIsError = job.stopReason().value_or("") != "user";
  }
  if (!running && !stopped && test) t.notes.push_back("Nothing was written.");
  if (!running) {
    if (c.there > 0)
      t.notes.push_back(restoreFilesText(c.there) + " already there, checked by hash, not written.");
    if (c.other > 0) t.notes.push_back(restoreFilesText(c.other) + " left the library during the run.");
    if (c.sidecarsMissing > 0)
      t.notes.push_back(restoreFilesText(c.sidecarsMissing) + " without a sidecar, it could not be written.");
  }
  // Running offers cancel; stopped offers resume and done. Finished offers retry if files failed,
  // show unless it was a test, and done.
  if (running) t.buttons.push_back("cancel");
  if (stopped) t.buttons.push_back("resume");
  if (!running && !stopped && c.failed > 0) {
    t.buttons.push_back("retry");
    t.retryLabel = "Retry " + formatCount(c.failed);
  }
  if (!running && !stopped && !test) t.buttons.push_back("show");
  if (!running) t.buttons.push_back("done");
  return t;
}

}  // namespace ombrel::restore
