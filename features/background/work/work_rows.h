#pragma once

// The rows of the background work that goes through the library on this device (faces, text in photos,
// what is in photos, near duplicates), built from what each scan shows of itself: how far it is, why it
// waits, how long it may still take and which buttons it offers. Pure: the activity page's controller
// feeds them and acts on the buttons.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "features/sync/scan/scan_snapshot.h"

namespace ombrel::background {

enum class WorkState { running, waiting, paused, failed, done };
// "running", "waiting" and so on.
std::string workStateName(WorkState state);

enum class WorkButton { runOnBattery, pause, review };

// The form of the pause button in a row of that state.
enum class PauseForm { none, tryAgain, resume, pause };
PauseForm pauseForm(WorkState state);

// Which scan a row tells; also the rows' order.
enum class WorkScan { faces, text, clip, near };
// "faces", "text", "clip", "near".
std::string workScanKey(WorkScan scan);

struct WorkRow {
  WorkScan scan = WorkScan::faces;
  std::string title;
  WorkState state = WorkState::running;
  int64_t done = 0;
  int64_t total = 0;
  std::string status;
  std::optional<std::string> detail;
  std::vector<WorkButton> trailing;
  // Where a tap leads: pushed on top, or else in place within the shell.
  std::string location;
  bool push = true;
  bool operator==(const WorkRow&) const = default;
};

// The rows of the four scans, none for a scan the device lacks (`face` is also read by the near-duplicate
// row). Each row hides itself when its counts are not loaded, its total is 0 or it has nothing left to do.
std::optional<WorkRow> faceWorkRow(const std::optional<ScanSnapshot>& face);
std::optional<WorkRow> textWorkRow(const std::optional<ScanSnapshot>& text);
std::optional<WorkRow> clipWorkRow(const std::optional<ScanSnapshot>& clip);
std::optional<WorkRow> nearWorkRow(const std::optional<ScanSnapshot>& near,
                                   const std::optional<ScanSnapshot>& face);

// The share of the bar: done ÷ total, 0 without a total.
double workProgress(const WorkRow& row);
// The footer: the count done of the total (not once done), the detail and the time left, joined by " · ".
std::string workFooter(const WorkRow& row, const std::optional<std::string>& timeLeft);

// Where a row's time-left estimate started: the done count and the steady clock's milliseconds.
struct WorkStart {
  std::optional<int64_t> done;
  std::optional<int64_t> atMs;
  bool operator==(const WorkStart&) const = default;
};
// The time left of a row at `nowMs`, e.g. "about 15 min"; none while it does not run or has not gone on
// long enough to tell. Moves or forgets the start as the row goes.
std::optional<std::string> workTimeLeft(const WorkRow& row, int64_t nowMs, WorkStart& start);

}  // namespace ombrel::background
