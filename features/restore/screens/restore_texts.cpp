/*
 * Turns a job view into the wording and drawing structs for the strip and the activity row. Both
 * drawing functions build on the same progress and outcome texts, so the two places agree on their
 * counts. Without a view they return a default struct, whose shown is false; otherwise they branch
 * on a job that is running, stopped or neither. No state is kept between calls.
 */
#include "features/restore/screens/restore_texts.h"

#include "core/ui/count_format.h"
#include "core/ui/size_format.h"

namespace ombrel::restore {

namespace {

// Failed and other items belong to the total too: 1,084 pending, 115 restored and 5 there make
// 1,204.
int64_t allItems(const sync::db::RestoreCounts& c) {
  return c.pending + c.restored + c.there + c.failed + c.other;
}

}  // namespace

std::string restoreProgressText(const RestoreView& view) {
  const auto& c = view.counts;
  const int64_t all = allItems(c);
  // Whatever is not pending counts as gone through, failures included: 1,204 less 1,084 gives 120.
  std::string text = formatCount(all - c.pending) + " of " + formatCount(all);
  // The done bytes come from the view and the total from its counts; a total of 0 drops this part.
  if (c.totalBytes >= 1) text += ", " + formatBytes(view.doneBytes) + " of " + formatBytes(c.totalBytes);
  return text;
}

std::string restoreOutcomeText(const RestoreView& view) {
  const auto& c = view.counts;
  // Files already there count as restored, so 1,190 and 11 read "1,201 restored". The other items
  // are not mentioned.
  std::string text =
      formatCount(c.restored + c.there) + (view.job.mode() == "test" ? " verified" : " restored");
  if (c.failed >= 1) text += ", " + formatCount(c.failed) + " failed";
  return text;
}

std::string restoreStopText(const std::optional<std::string>& stopReason) {
  const std::string reason = stopReason.value_or("");
  if (reason == "disk") return "The disk is full. Free some space, then Resume.";
  if (reason == "connection") return "The bucket stopped answering. Resume when the connection is back.";
  if (reason == "target") return "The folder is not there. If it is on a disk, plug it in, then Resume.";
  // Reached for "user", for no reason at all and for a reason not listed above.
  return "Stopped. What is written stays, and Resume goes on from here.";
}

std::string restoreFailureText(const std::optional<std::string>& reason) {
  static const std::pair<const char*, const char*> kTexts[] = {
      {"missing", "Not in the bucket"},
      {"access", "The bucket refused access"},
      {"damaged", "Damaged, it does not decrypt"},
      {"mismatch", "Does not match its record"},
      {"noKey", "Its key or details have not reached this device yet"},
      {"version", "Written by a newer version of the app"},
      {"network", "The connection broke"},
      {"write", "Could not be written"},
      {"name", "Its name cannot be used"},
  };
  // The optional is tested first, so no reason ends in the same "Failed" as an unlisted one.
  for (const auto& [name, text] : kTexts)
    if (reason && *reason == name) return text;
  return "Failed";
}

RestoreBarDrawing drawRestoreBar(const RestoreViewState& view) {
  RestoreBarDrawing d;
  if (!view) return d;
  const auto& job = view->job;
  const bool stopped = job.state() == "stopped";
  // The owner's own stop stays on the page and in the activity list, not under every page.
  if (stopped && job.stopReason().value_or("") == "user") return d;
  const bool running = view->running();
  const int64_t failed = view->counts.failed;
  d.shown = true;
  d.progress = view->fraction();
  d.muted = !running;
  if (running) {
    d.text =
        std::string(job.mode() == "test" ? "Test restore" : "Restoring") + " " + restoreProgressText(*view);
    if (failed >= 1) d.failedLine = formatCount(failed) + " failed";
    d.action = "cancel";
  } else if (stopped) {
    d.text = restoreStopText(job.stopReason());
    d.textIsError = true;
    d.action = "resume";
  } else {
    d.text = restoreOutcomeText(*view);
    d.textIsError = failed >= 1;
    d.action = failed >= 1 ? "retry" : "done";
    // A test writes nothing, so it has no folder to show.
    d.showInFiles = failed == 0 && job.mode() != "test";
  }
  return d;
}

RestoreRowDrawing drawRestoreRow(const RestoreViewState& view) {
  RestoreRowDrawing d;
  if (!view) return d;
  const auto& job = view->job;
  d.shown = true;
  d.title = job.mode() == "test" ? "Test restore" : "Restore";
  d.progress = view->fraction();
  if (job.state() == "stopped") {
    d.line = restoreProgressText(*view) + ", stopped";
    d.action = "resume";
  } else if (view->running()) {
    d.line = restoreProgressText(*view);
    if (view->counts.failed >= 1) d.line += ", " + formatCount(view->counts.failed) + " failed";
    d.running = true;
    d.action = "cancel";
  } else {
    // The action stays empty here, even when items failed.
    d.line = restoreOutcomeText(*view);
  }
  return d;
}

}  // namespace ombrel::restore
