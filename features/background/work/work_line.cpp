/*
 * Turns the state of uploads, syncs, moves, restores, cleanups, imports and scans into WorkLine
 * values, and a finished hold into its closing note. The builders keep no state between calls, and
 * those that return an optional give nothing when there is no work to show. Each line carries two
 * separate things: what the person sees, and a key built from progress figures. WorkPolicy reads
 * the key to tell slow work from work that stands still, so a key has to change whenever real
 * progress is made.
 */
#include "features/background/work/work_line.h"

#include <algorithm>
#include <limits>
#include <regex>

#include "core/ui/size_format.h"
#include "core_base/src/decimal_text.h"
#include "core_sync/src/oplog/sync_progress.h"
#include "features/upload/status/upload_status.h"

namespace ombrel::background {

// Leaves out the key, kind and ranking flags, so progress that alters nothing visible does not
// count as a change when WorkPolicy::keep decides on resending. Fractions compare exactly; the
// smallest step makes the lines differ.
bool sameShown(const WorkLine& a, const WorkLine& b) {
  return a.title == b.title && a.text == b.text && a.fraction == b.fraction && a.badge == b.badge &&
         a.pausable == b.pausable;
}

std::optional<WorkLine> uploadLine(const UploadStatusView& view) {
  if (!view.busy) return std::nullopt;
  const int64_t left = view.pending + view.active;
  WorkLine line;
  line.kind = WorkKind::upload;
  // The fraction is part of the key so that one large file still shows progress while the file
  // counts stand still.
  line.key = std::to_string(view.done) + "/" + std::to_string(view.duplicates) + "/" + std::to_string(left) +
             "/" + fixedDecimals(view.fraction, 6);
  // Returns early, so a pausing line has no text or fraction and cannot be paused again.
  if (view.pausing) {
    line.title = "Pausing uploads";
    if (left >= 1) line.badge = formatCount(left);
    return line;
  }
  line.title = "Uploading";
  // The hint replaces the counts only while nothing is being sent; one active file is enough to
  // bring the counts back.
  if (view.active == 0 && view.hint) {
    line.text = *view.hint;
  } else {
    std::string text;
    auto add = [&text](const std::string& part) { text += (text.empty() ? "" : ", ") + part; };
    if (left > 0) add(left == 1 ? "1 file left" : formatCount(left) + " files left");
    if (view.bytesText) add(*view.bytesText);
    if (view.timeLeft) add(*view.timeLeft);
    line.text = text;
  }
  if (view.bytesText) line.fraction = std::clamp(view.fraction, 0.0, 1.0);
  if (left > 0) line.badge = formatCount(left);
  // From 5 files on, WorkPolicy::begin starts a hold without waiting for the work to settle.
  line.big = left > 4;
  line.pausable = true;
  return line;
}

WorkLine cancelLine() {
  WorkLine line;
  line.kind = WorkKind::cancel;
  line.title = "Cancelling an import";
  // A constant key means that a cancellation has no visible progress: if it stays the picked line
  // for long enough, the policy ends the hold as stuck.
  line.key = "cancel";
  return line;
}

namespace {

std::string joined(const std::vector<std::string>& parts, const std::string& between) {
  std::string out;
  for (const auto& part : parts)
    out += (out.empty() ? "" : between) + part;
  return out;
}

double clamped(double fraction) {
  return std::clamp(fraction, 0.0, 1.0);
}

// The total must not be 0, which callers check first, because 0 of 0 would divide to NaN. A count
// past its total is capped: 12 of 10 gives 1.0.
double share(int64_t done, int64_t total) {
  return clamped(static_cast<double>(done) / static_cast<double>(total));
}

// The digits of a count written with any grouping ("1.234", "1,234"); 0 when there are none.
int64_t digitsOf(const std::string& text) {
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') continue;
    // Checked before multiplying, since signed overflow is undefined. A value that passes leaves
    // room for ten times itself plus 9; a longer number saturates at the maximum.
    if (value > (std::numeric_limits<int64_t>::max() - 9) / 10) return std::numeric_limits<int64_t>::max();
    value = value * 10 + (c - '0');
  }
  return value;
}

std::string filesOf(int64_t done, int64_t total) {
  return formatCount(done) + " of " + formatCount(total) + " files";
}

}  // namespace

std::optional<WorkLine> syncLine(const sync::SyncActivity* activity) {
  if (!activity) return std::nullopt;
  const std::string& whole = activity->title;
  // A headline "Syncing, 3 of 9" splits into the title "Syncing" and the text "3 of 9". Without a
  // comma, cut is npos and the substr below takes the whole headline as the title.
  const auto cut = whole.find(", ");
  std::vector<std::string> parts;
  if (cut != std::string::npos) parts.push_back(whole.substr(cut + 2));
  if (activity->timeLeft) parts.push_back(*activity->timeLeft);
  WorkLine line;
  line.kind = WorkKind::sync;
  line.title = whole.substr(0, cut);
  line.text = joined(parts, ", ");
  if (activity->fraction) line.fraction = clamped(*activity->fraction);
  line.big = activity->loadingLibrary;
  line.urgent = activity->loadingLibrary;
  line.quiet = activity->phase == sync::SyncPhase::checking || activity->phase == sync::SyncPhase::tidying;
  // The time left stays out of the key, so a changing estimate alone does not pass for progress.
  line.key = whole;
  return line;
}

WorkLine syncRetryLine(int failures) {
  WorkLine line;
  line.kind = WorkKind::sync;
  line.title = "Syncing";
  line.text = "Could not finish, trying again in a minute";
  line.quiet = true;
  // Each further failure changes the key, which restarts the stuck timer.
  line.key = std::to_string(failures);
  return line;
}

std::optional<WorkLine> moveLine(const MoveLineInput& overview, int64_t movedBytes) {
  if (!overview.running) return std::nullopt;
  // Missing progress reads as zeros, which leads to the "Looking at what goes where" text and no
  // fraction.
  const auto progress = overview.progress.value_or(MoveLineInput::Progress{});
  const int64_t files = progress.files;
  const int64_t bytes = progress.bytes;
  WorkLine line;
  line.kind = WorkKind::move;
  line.title = "Moving between stores";
  if (files != 0) {
    line.text = filesOf(progress.filesDone, files);
    if (bytes > 0) line.text += ", " + formatBytes(progress.bytesDone) + " of " + formatBytes(bytes);
  } else {
    line.text = "Looking at what goes where";
  }
  // Bytes are preferred because they advance within a file; the file count stands in when no byte
  // total is known.
  if (bytes >= 1) {
    line.fraction = share(progress.bytesDone, bytes);
  } else if (files >= 1) {
    line.fraction = share(progress.filesDone, files);
  }
  // 209'715'200 bytes are 200 MiB.
  line.big = files > 50 || bytes > 209'715'200;
  // "none" differs from "0", so the arrival of the first progress already changes the key. The
  // shift by 20 divides by 1,048,576: 3,500,000 moved bytes give 3.
  line.key = (overview.progress ? std::to_string(progress.filesDone) : std::string("none")) + "/" +
             std::to_string(movedBytes >> 20);
  return line;
}

double restoreFraction(const RestoreLineInput& view) {
  if (view.bytes >= 1) return share(view.bytesDone, view.bytes);
  // Everything but pending counts as dealt with, failures included. With 2 pending, 5 restored, 1
  // there, 1 failed and 1 other, the result is 8 of 10, or 0.8. An empty restore counts as
  // complete.
  const int64_t all = view.pending + view.restored + view.there + view.failed + view.other;
  return all == 0 ? 1.0 : share(all - view.pending, all);
}

std::optional<WorkLine> restoreLine(const std::optional<RestoreLineInput>& view) {
  if (!view || view->state == "finished" || view->state == "stopped") return std::nullopt;
  const int64_t all = view->pending + view->restored + view->there + view->failed + view->other;
  const int64_t done = all - view->pending;
  WorkLine line;
  line.kind = WorkKind::restore;
  line.title = view->mode == "test" ? "Test restore" : "Restoring";
  line.text = filesOf(done, all);
  line.fraction = restoreFraction(*view);
  if (view->pending >= 1) line.badge = formatCount(view->pending);
  line.big = all > 50;
  line.key = std::to_string(done) + "/" + std::to_string(view->bytesDone);
  return line;
}

WorkLine freeLine(const FreeLineInput& progress, bool moving) {
  WorkLine line;
  line.kind = WorkKind::readBack;
  line.title = moving ? "Moving files to the Trash" : "Checking files";
  if (progress.total >= 1) line.text = filesOf(progress.done, progress.total);
  if (progress.bytesTotal >= 1) {
    line.fraction = share(progress.bytesDone, progress.bytesTotal);
  } else if (progress.total >= 1) {
    line.fraction = share(progress.done, progress.total);
  }
  line.big = progress.total > 50;
  // The moved count keeps the key changing while files go to the Trash, even if the checked counts
  // no longer rise.
  line.key = std::to_string(progress.done) + "/" + std::to_string(progress.bytesDone) + "/" +
             std::to_string(progress.moved);
  return line;
}

std::optional<WorkLine> checkLine(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  // Matches one word, two counts and any tail. "Checking 1,200 of 5,000 files, almost done" gives
  // 1200 and 5000, a fraction of 0.24, and keeps ", almost done" in the text.
  static const std::regex counted(R"(^\S+ ([\d.,]+) of ([\d.,]+) files(.*)$)");
  WorkLine line;
  line.kind = WorkKind::readBack;
  line.title = text->starts_with("Moving") ? "Moving files to the Trash" : "Checking files";
  std::smatch match;
  if (!std::regex_match(*text, match, counted)) {
    // Text without counts still gives a line with a title, and any change in its wording counts as
    // progress.
    line.key = *text;
    return line;
  }
  const int64_t done = digitsOf(match[1].str());
  const int64_t total = digitsOf(match[2].str());
  line.text = filesOf(done, total) + match[3].str();
  if (total >= 1) line.fraction = share(done, total);
  line.big = total > 50;
  line.key = std::to_string(done);
  return line;
}

std::optional<WorkLine> importLine(const std::vector<std::string>& texts) {
  std::vector<std::string> shown;
  for (const auto& text : texts)
    if (!text.starts_with("Waiting")) shown.push_back(text);
  // Also covers an empty list, so front() below has an element to return.
  if (shown.empty()) return std::nullopt;
  const std::string& first = shown.front();
  const std::string word = first.substr(0, first.find(' '));
  static const std::regex ofTotal(R"(^(?:Adding|Zipping) ([\d.,]+) of ([\d.,]+)\b)");
  static const std::regex readingFound(R"(, ([\d.,]+) files found$)");
  static const std::regex addingFrom(R"(^Adding ([\d.,]+) from )");
  static const std::regex zipping(R"(^Zipping ([\d.,]+) files$)");
  // Wherever total is set, done is set with it; the code below dereferences done on that basis.
  std::optional<int64_t> done, total, found;
  std::smatch match;
  // The patterns run from most to least informative. "Adding 12 of 340" gives both counts, "Adding
  // 30 from" a folder gives only a found count and so no fraction, and "Zipping 80 files" becomes
  // 0 of 80.
  if (std::regex_search(first, match, ofTotal)) {
    done = digitsOf(match[1].str());
    total = digitsOf(match[2].str());
  } else if (word == "Reading" && std::regex_search(first, match, readingFound)) {
    found = digitsOf(match[1].str());
  } else if (std::regex_search(first, match, addingFrom)) {
    found = digitsOf(match[1].str());
  } else if (std::regex_search(first, match, zipping)) {
    total = digitsOf(match[1].str());
    done = 0;
  }
  std::vector<std::string> parts;
  if (total) {
    parts.push_back(filesOf(*done, *total));
  } else if (found) {
    parts.push_back(formatCount(*found) + (word == "Reading" ? " files found" : " files"));
  }
  if (shown.size() == 2) parts.emplace_back("1 more import");
  if (shown.size() >= 3) parts.push_back(std::to_string(shown.size() - 1) + " more imports");
  WorkLine line;
  line.kind = WorkKind::import;
  line.title = word == "Reading" ? "Reading files" : word == "Zipping" ? "Zipping a folder" : "Adding files";
  line.text = joined(parts, ", ");
  if (total && *total >= 1) line.fraction = share(*done, *total);
  line.big = (total ? *total : found ? *found : 0) > 50;
  // Joins all the shown texts, so progress in an import that is only counted as "more" still
  // changes the key.
  line.key = joined(shown, "\n");
  return line;
}

WorkLine scanLine(int64_t ticks, std::optional<int64_t> done, bool face, std::optional<int64_t> total,
                  const ScanLineOptions& options) {
  const bool regrouping = face && options.reason == "Regrouping faces";
  WorkLine line;
  line.kind = WorkKind::scan;
  line.title = regrouping        ? "Grouping faces"
               : face            ? "Finding faces"
               : options.content ? "Learning what is in photos"
                                 : "Reading text in photos";
  // Regrouping leaves the counts out, since they describe the finding of faces and not the
  // grouping.
  if (!regrouping && done && total && *total >= 1) {
    line.text = formatCount(*done) + " of " + formatCount(*total) + " items";
    line.fraction = share(*done, *total);
  }
  line.key = std::to_string(ticks) + "/" + (done ? std::to_string(*done) : std::string("none"));
  return line;
}

std::string holdEndName(HoldEnd end) {
  switch (end) {
    case HoldEnd::finished:
      return "finished";
    case HoldEnd::stuck:
      return "stuck";
    case HoldEnd::timeLimit:
      return "timeLimit";
    case HoldEnd::refused:
      return "refused";
    case HoldEnd::deviceHeld:
      return "deviceHeld";
  }
  // Reached only by a value outside the enumerators.
  return "finished";
}

std::optional<FinalNote> holdFinalNote(const HoldSummary& s) {
  if (s.inForeground) return std::nullopt;
  // A hold under a minute leaves no note, even after failed uploads; being held by the device is
  // the one exception.
  if (s.end != HoldEnd::deviceHeld && s.duration < std::chrono::seconds(60)) return std::nullopt;
  auto has = [&s](WorkKind kind) { return s.kinds.count(kind) > 0; };
  switch (s.end) {
    case HoldEnd::stuck:
    case HoldEnd::refused:
      return std::nullopt;
    case HoldEnd::timeLimit:
      return FinalNote{
          "Stopped for now",
          "Android allows 6 hours of this a day. The rest goes on by itself, or when you open Ombrel.",
          "/uploads", std::nullopt};
    case HoldEnd::deviceHeld:
      return FinalNote{"Upload is waiting",
                       s.heldReason ? *s.heldReason + ". It goes on by itself." : "It goes on by itself.",
                       "/uploads", std::nullopt};
    case HoldEnd::finished:
      break;
  }
  // Only finished holds get this far. Failures outrank success: 3 uploaded and 2 failed gives "2
  // uploads failed" with "3 went up" in its text.
  if (s.failed > 0) {
    return FinalNote{s.failed == 1 ? "1 upload failed" : formatCount(s.failed) + " uploads failed",
                     s.uploaded < 1
                         ? "Tap to see why."
                         : formatCount(s.uploaded) + " went up. Tap to see why the others did not.",
                     "/diagnostics/uploads", std::nullopt};
  }
  // Returns in either case, so a hold that included uploads never reaches the notes for restore,
  // check or sync.
  if (has(WorkKind::upload)) {
    // The count is a difference of the worker's counter, which starts again when the worker is made anew:
    // only a positive count is news.
    if (s.paused || s.uploaded <= 0) return std::nullopt;
    return FinalNote{s.uploaded == 1 ? "Upload finished, 1 file"
                                     : "Upload finished, " + formatCount(s.uploaded) + " files",
                     "", "/uploads", std::nullopt};
  }
  if (has(WorkKind::restore))
    return FinalNote{"Restore ended", "Open Ombrel for the result.", "/settings/restore", std::nullopt};
  if (has(WorkKind::readBack))
    return FinalNote{"Check finished", "Open Ombrel for the result.", "/settings/cleanup", std::nullopt};
  // Has to come before the plain sync case, which would otherwise report a failed sync as up to
  // date.
  if (has(WorkKind::sync) && s.syncFailed)
    return FinalNote{"Sync stopped", "It goes on the next time Ombrel is open.", "/uploads", std::nullopt};
  if (has(WorkKind::sync)) return FinalNote{"Your library is up to date", "", "/", std::nullopt};
  return std::nullopt;
}

}  // namespace ombrel::background
