#pragma once

// Long work as the host sees it: one line per kind of work, the pure builders that make them from each
// source's state, and the closing note a hold leaves when it ends with the person away.

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "features/background/headless/drain_report.h"

namespace ombrel {
struct UploadStatusView;
}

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

// "1,234": the count with a comma between thousands.
std::string formatCount(int64_t count);

std::optional<WorkLine> uploadLine(const UploadStatusView& view);
WorkLine cancelLine();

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
