#include "features/background/work/work_line.h"

#include <algorithm>

#include "features/upload/status/upload_status.h"

namespace ombrel::background {

bool sameShown(const WorkLine& a, const WorkLine& b) {
  return a.title == b.title && a.text == b.text && a.fraction == b.fraction && a.badge == b.badge &&
         a.pausable == b.pausable;
}

std::string formatCount(int64_t count) {
  const bool negative = count < 0;
  std::string digits = std::to_string(negative ? -count : count);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
    digits.insert(static_cast<size_t>(at), ",");
  return negative ? "-" + digits : digits;
}

std::optional<WorkLine> uploadLine(const UploadStatusView& view) {
  if (!view.busy) return std::nullopt;
  const int64_t left = view.pending + view.active;
  WorkLine line;
  line.kind = WorkKind::upload;
  line.key = std::to_string(view.done) + "/" + std::to_string(view.duplicates) + "/" + std::to_string(left) +
             "/" + std::to_string(view.fraction);
  if (view.pausing) {
    line.title = "Pausing uploads";
    if (left >= 1) line.badge = formatCount(left);
    return line;
  }
  line.title = "Uploading";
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
  line.big = left > 4;
  line.pausable = true;
  return line;
}

WorkLine cancelLine() {
  WorkLine line;
  line.kind = WorkKind::cancel;
  line.title = "Cancelling an import";
  line.key = "cancel";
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
  return "finished";
}

std::optional<FinalNote> holdFinalNote(const HoldSummary& s) {
  if (s.inForeground) return std::nullopt;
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
  if (s.failed > 0) {
    return FinalNote{s.failed == 1 ? "1 upload failed" : formatCount(s.failed) + " uploads failed",
                     s.uploaded < 1
                         ? "Tap to see why."
                         : formatCount(s.uploaded) + " went up. Tap to see why the others did not.",
                     "/diagnostics/uploads", std::nullopt};
  }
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
  if (has(WorkKind::sync) && s.syncFailed)
    return FinalNote{"Sync stopped", "It goes on the next time Ombrel is open.", "/uploads", std::nullopt};
  if (has(WorkKind::sync)) return FinalNote{"Your library is up to date", "", "/", std::nullopt};
  return std::nullopt;
}

}  // namespace ombrel::background
