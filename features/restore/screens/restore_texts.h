#pragma once

#include <optional>
#include <string>

#include "features/restore/controller/restore_controller.h"

namespace ombrel::restore {

// "120 of 1,204, 310 MB of 3.1 GB": items no longer pending of all, then bytes when the job has any.
std::string restoreProgressText(const RestoreView& view);
// "1,204 restored, 3 failed" ("verified" for a test).
std::string restoreOutcomeText(const RestoreView& view);
// What a stopped job says, by its stop reason.
std::string restoreStopText(const std::optional<std::string>& stopReason);
// What a failed item says, by its reason.
std::string restoreFailureText(const std::optional<std::string>& reason);

// The strip under the pages, drawn from the view.
struct RestoreBarDrawing {
  bool shown = false;
  double progress = 0;
  bool muted = false;
  std::string text;
  bool textIsError = false;
  std::string failedLine;
  std::string action;  // "cancel", "resume", "retry" or "done"
  bool showInFiles = false;
  bool operator==(const RestoreBarDrawing&) const = default;
};

RestoreBarDrawing drawRestoreBar(const RestoreViewState& view);

// The job as the first row of the upload details' activity list. Unlike the strip it also shows a job its
// owner stopped.
struct RestoreRowDrawing {
  bool shown = false;
  std::string title;  // "Restore" or "Test restore"
  std::string line;
  bool running = false;  // its progress bar shows
  double progress = 0;
  std::string action;  // "cancel", "resume" or none
  bool operator==(const RestoreRowDrawing&) const = default;
};

RestoreRowDrawing drawRestoreRow(const RestoreViewState& view);

}  // namespace ombrel::restore
