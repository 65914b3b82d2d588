#pragma once

// Long work as the host sees it: one line per kind of work, the pure builders that make them from each
// source's state, and the closing note a hold leaves when it ends with the person away.

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/ui/count_format.h"

#include "features/background/headless/drain_report.h"

namespace ombrel {
struct UploadStatusView;
namespace sync {
struct SyncActivity;
}
}  // namespace ombrel

namespace ombrel::background {

// In ranking order: earlier kinds are shown first.
enum class WorkKind { upload, restore, move, readBack, import, cancel, sync, scan };

struct WorkLine {
  WorkKind kind = WorkKind::upload;
  std::string title;
  std::string text;
  std::optional<double> fraction;
  std::optional<std::string> badge;
  bool big = false;     // holds at once, without settling
  bool urgent = false;  // ranks before every kind
  bool quiet = false;   // keeps a hold alive but never starts one
  bool pausable = false;
  std::string key;  // the identity of the progress; unchanged for 15 minutes means stuck
  bool operator==(const WorkLine&) const = default;
};

// The host shows the same thing for both lines.
bool sameShown(const WorkLine& a, const WorkLine& b);

std::optional<WorkLine> uploadLine(const UploadStatusView& view);
WorkLine cancelLine();

// The sync round's line: its headline's first part is the title, the rest and the time left the text.
std::optional<WorkLine> syncLine(const sync::SyncActivity* activity);
// Failed rounds that a later round tries again, counted while a hold lasts.
WorkLine syncRetryLine(int failures);

// What the line of a move between stores reads of the move controller's overview.
struct MoveLineInput {
  struct Progress {
    int64_t files = 0;
    int64_t bytes = 0;
    int64_t filesDone = 0;
    int64_t bytesDone = 0;
  };
  bool running = false;
  std::optional<Progress> progress;
};
// `movedBytes` is the controller's live count: the key moves with every whole MiB.
std::optional<WorkLine> moveLine(const MoveLineInput& overview, int64_t movedBytes);

// What the restore line reads of the restore controller's view.
struct RestoreLineInput {
  std::string mode;   // "test" for a test restore
  std::string state;  // "finished" or "stopped" once over
  int64_t pending = 0;
  int64_t restored = 0;
  int64_t there = 0;  // already present
  int64_t failed = 0;
  int64_t other = 0;
  int64_t bytes = 0;  // in all
  int64_t bytesDone = 0;
};
std::optional<WorkLine> restoreLine(const std::optional<RestoreLineInput>& view);
double restoreFraction(const RestoreLineInput& view);

// The counts of a cleanup or free-space run that its line reads.
struct FreeLineInput {
  int64_t done = 0;
  int64_t total = 0;
  int64_t bytesDone = 0;
  int64_t bytesTotal = 0;
  int64_t moved = 0;
};
WorkLine freeLine(const FreeLineInput& progress, bool moving = false);

// The cleanup check's activity text as a line.
std::optional<WorkLine> checkLine(const std::optional<std::string>& text);

// The imports' activity texts as one line: the first shown text's counts, and how many more run.
std::optional<WorkLine> importLine(const std::vector<std::string>& texts);

// A library scan's line: faces, text in photos, or what is in photos. `ticks` counts the scan's changes.
struct ScanLineOptions {
  bool content = false;
  std::optional<std::string> reason;
};
WorkLine scanLine(int64_t ticks, std::optional<int64_t> done, bool face, std::optional<int64_t> total,
                  const ScanLineOptions& options = {});

// How a hold ended.
enum class HoldEnd { finished, stuck, timeLimit, refused, deviceHeld };
std::string holdEndName(HoldEnd end);

struct HoldSummary {
  HoldEnd end = HoldEnd::finished;
  std::chrono::milliseconds duration{0};
  bool inForeground = false;
  std::set<WorkKind> kinds;
  int64_t uploaded = 0;
  int64_t failed = 0;
  bool paused = false;
  bool syncFailed = false;
  std::optional<std::string> heldReason;
};

// The note left when a hold ends with the person away, or none.
std::optional<FinalNote> holdFinalNote(const HoldSummary& summary);

}  // namespace ombrel::background
