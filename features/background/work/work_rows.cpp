/*
 * Turns scan snapshots into display rows and derives a row's progress share, footer and time left.
 * Each row builder first drops a snapshot without counts or with a zero total, then one with
 * nothing left to tell; only then does it choose a state and fill in status, detail and buttons.
 * That state steers what follows: the status words, the footer's count and whether time left is
 * measured. Nothing is remembered here between calls, as the estimate's starting point lives in
 * the WorkStart the caller passes in.
 */
#include "features/background/work/work_rows.h"

#include <algorithm>

#include "core_sync/src/oplog/sync_progress.h"
#include "features/background/work/work_line.h"

namespace ombrel::background {
namespace {

// Compared word for word with the scan's own text, so the run-on-battery button appears only while
// both are identical.
constexpr const char* kChargerWait = "Waiting for the charger";

// A message that says something; an empty one says nothing.
std::optional<std::string> said(const std::optional<std::string>& text) {
  return text && !text->empty() ? text : std::nullopt;
}

// The face and text scans' states.
WorkState stateOfPhase(ScanPhase phase) {
  // Any phase not named here counts as running, including one added to the enum later.
  switch (phase) {
    case ScanPhase::failed:
      return WorkState::failed;
    case ScanPhase::off:
      return WorkState::paused;
    case ScanPhase::paused:
      return WorkState::waiting;
    default:
      return WorkState::running;
  }
}

// Only exactly 1 takes the singular, so 0 reads "0 groups". Both words must bring their own
// leading space.
std::string counted(int64_t count, const char* one, const char* many) {
  return formatCount(count) + (count == 1 ? one : many);
}

WorkRow rowOf(WorkScan scan, const char* title, const ScanCounts& counts, WorkState state,
              const char* location, bool push) {
  WorkRow row;
  row.scan = scan;
  row.title = title;
  row.state = state;
  row.done = counts.done;
  row.total = counts.total;
  row.location = location;
  row.push = push;
  return row;
}

// The counts of a scan that has any work at all.
const ScanCounts* countsOf(const std::optional<ScanSnapshot>& scan) {
  // The pointer reaches into the caller's snapshot and is valid only as long as that lives. A
  // non-null result also proves the optional is set, which lets the builders dereference it
  // without another test.
  if (!scan || !scan->counts || scan->counts->total == 0) return nullptr;
  return &*scan->counts;
}

// The status of the face and text rows, which differ only in their words.
std::string statusOf(WorkState state, const ScanStatus& status, const char* stopped,
                     const std::string& running) {
  // A paused row ignores the scan's message; failed and waiting rows prefer it and fall back to
  // fixed words when it is missing or empty.
  switch (state) {
    case WorkState::failed:
      return said(status.message).value_or(stopped);
    case WorkState::paused:
      return "Paused";
    case WorkState::waiting:
      return said(status.message).value_or("Waiting");
    default:
      return running;
  }
}

// The state is tested too, so a charger message left over in another phase brings up no button.
bool waitsForCharger(WorkState state, const ScanStatus& status) {
  return state == WorkState::waiting && status.message == kChargerWait;
}

}  // namespace

std::string workStateName(WorkState state) {
  switch (state) {
    case WorkState::running:
      return "running";
    case WorkState::waiting:
      return "waiting";
    case WorkState::paused:
      return "paused";
    case WorkState::failed:
      return "failed";
    case WorkState::done:
      return "done";
  }
  // Reached only by a value outside the enumerators. With no default label above, compilers can
  // warn when a new state is left out.
  return "running";
}

PauseForm pauseForm(WorkState state) {
  switch (state) {
    case WorkState::failed:
      return PauseForm::tryAgain;
    case WorkState::paused:
      return PauseForm::resume;
    case WorkState::done:
      return PauseForm::none;
    // Running and waiting rows can both be paused.
    default:
      return PauseForm::pause;
  }
}

std::string workScanKey(WorkScan scan) {
  switch (scan) {
    case WorkScan::faces:
      return "faces";
    case WorkScan::text:
      return "text";
    case WorkScan::clip:
      return "clip";
    case WorkScan::near:
      return "near";
  }
  return "faces";
}

std::optional<WorkRow> faceWorkRow(const std::optional<ScanSnapshot>& face) {
  const ScanCounts* counts = countsOf(face);
  if (!counts) return std::nullopt;
  const ScanStatus& status = face->status;
  // A scan that has gone through every file may still regroup faces, and says so.
  const auto speaking = status.phase == ScanPhase::scanning ? said(status.message) : std::nullopt;
  // Passed-over files count as handled: 90 done and 10 passed over of 100 hides the row, unless
  // the scan still has something to say or has failed.
  if (counts->done + face->passedOver >= counts->total && !speaking && status.phase != ScanPhase::failed)
    return std::nullopt;
  WorkRow row = rowOf(WorkScan::faces, "Faces", *counts, stateOfPhase(status.phase), "/people", true);
  row.status = statusOf(row.state, status, "The face scan stopped", speaking.value_or("Finding faces"));
  if (counts->found > 0) row.detail = counted(counts->found, " face", " faces");
  if (waitsForCharger(row.state, status)) row.trailing.push_back(WorkButton::runOnBattery);
  // Added in every state, failed and paused included; pauseForm decides whether it reads as pause,
  // resume or try again.
  row.trailing.push_back(WorkButton::pause);
  return row;
}

std::optional<WorkRow> textWorkRow(const std::optional<ScanSnapshot>& text) {
  const ScanCounts* counts = countsOf(text);
  if (!counts) return std::nullopt;
  const ScanStatus& status = text->status;
  // Only the done count matters here; passed-over files are not added as they are for faces. A
  // failed scan keeps its row even at the full count.
  if (counts->done >= counts->total && status.phase != ScanPhase::failed) return std::nullopt;
  WorkRow row =
      rowOf(WorkScan::text, "Text in photos", *counts, stateOfPhase(status.phase), "/search", false);
  row.status = statusOf(row.state, status, "The text scan stopped", "Reading text");
  if (counts->found > 0) row.detail = formatCount(counts->found) + " with text";
  if (waitsForCharger(row.state, status)) row.trailing.push_back(WorkButton::runOnBattery);
  row.trailing.push_back(WorkButton::pause);
  return row;
}

std::optional<WorkRow> clipWorkRow(const std::optional<ScanSnapshot>& clip) {
  const ScanCounts* counts = countsOf(clip);
  if (!counts) return std::nullopt;
  const ScanStatus& status = clip->status;
  if (counts->done + clip->passedOver >= counts->total && status.phase != ScanPhase::failed)
    return std::nullopt;
  // Waiting is the starting value, so a scan that does not run here stays waiting even in its
  // scanning phase. Failed and off are tested first and apply wherever the scan runs.
  WorkState state = WorkState::waiting;
  if (status.phase == ScanPhase::failed) {
    state = WorkState::failed;
  } else if (status.phase == ScanPhase::off) {
    state = WorkState::paused;
  } else if (status.phase != ScanPhase::paused && clip->here) {
    state = WorkState::running;
  }
  WorkRow row = rowOf(WorkScan::clip, "What is in photos", *counts, state, "/search", false);
  if (state == WorkState::waiting && !clip->here) {
    // Another device of the person runs this scan; its results arrive through the sync.
    row.status = "Looked at by your other devices, arriving from there";
  } else {
    row.status = statusOf(state, status, "The scan stopped", "Looking at photos");
  }
  if (clip->here && waitsForCharger(state, status)) row.trailing.push_back(WorkButton::runOnBattery);
  // For a scan that runs elsewhere the button is offered only in the paused state, where it
  // resumes; its waiting or failed row gets none.
  if (clip->here || state == WorkState::paused) row.trailing.push_back(WorkButton::pause);
  return row;
}

std::optional<WorkRow> nearWorkRow(const std::optional<ScanSnapshot>& near,
                                   const std::optional<ScanSnapshot>& face) {
  const ScanCounts* counts = countsOf(near);
  if (!counts) return std::nullopt;
  const bool finished = counts->done >= counts->total;
  const int64_t groups = std::max<int64_t>(0, near->groups);
  // A finished comparison keeps its row as long as there are groups to review, unlike the other
  // scans, which vanish when complete.
  if (finished && groups == 0) return std::nullopt;
  const auto wait = said(near->waitText);
  // Being finished wins over a leftover wait text. The phase is not consulted, so this row is
  // never failed or paused.
  const WorkState state = finished ? WorkState::done : wait ? WorkState::waiting : WorkState::running;
  WorkRow row = rowOf(WorkScan::near, "Near duplicates", *counts, state, "/duplicates", true);
  if (finished) {
    row.status = counted(counts->total, " photo", " photos") + " checked, " +
                 counted(groups, " group", " groups") + " to review";
    row.trailing.push_back(WorkButton::review);
    return row;
  }
  if (wait) {
    row.status = *wait;
  } else {
    // The face scan changes only the wording here, not the state or the buttons.
    const bool withFaces = face && face->status.phase == ScanPhase::scanning;
    row.status = withFaces ? "Along with the face scan" : "Comparing photos";
  }
  if (groups > 0) row.detail = counted(groups, " group", " groups") + " so far";
  if (wait == kChargerWait) row.trailing.push_back(WorkButton::runOnBattery);
  return row;
}

double workProgress(const WorkRow& row) {
  if (row.total <= 0) return 0;
  // Converting to double first avoids integer division, which would give 0 until the end. The
  // clamp holds a done count beyond the total, such as 12 of 10, at 1.0.
  return std::clamp(double(row.done) / double(row.total), 0.0, 1.0);
}

std::string workFooter(const WorkRow& row, const std::optional<std::string>& timeLeft) {
  std::vector<std::string> parts;
  // A running face row may read "30 of 100 · 4 faces · about 15 min left"; a done row starts with
  // its detail, if it has one.
  if (row.state != WorkState::done) parts.push_back(formatCount(row.done) + " of " + formatCount(row.total));
  if (row.detail && !row.detail->empty()) parts.push_back(*row.detail);
  if (timeLeft) parts.push_back(*timeLeft + " left");
  std::string footer;
  for (const auto& part : parts)
    footer += (footer.empty() ? "" : " · ") + part;
  return footer;
}

std::optional<std::string> workTimeLeft(const WorkRow& row, int64_t nowMs, WorkStart& start) {
  if (row.state != WorkState::running) {
    // Forgetting the start keeps waiting or paused time out of the elapsed time, so a resumed row
    // is measured afresh.
    start = {};
    return std::nullopt;
  }
  if (start.done && start.atMs && row.done >= *start.done) {
    const int64_t elapsedMs = nowMs - *start.atMs;
    const int64_t progressed = row.done - *start.done;
    // Both limits must be met before a speed is trusted. The minimum of 5 also keeps the divisor
    // below from being zero.
    if (progressed < 5 || elapsedMs < 20'000) return std::nullopt;
    const int64_t left = std::max<int64_t>(0, row.total - row.done);
    // Time per item so far, applied to what is left: from 100 to 160 of 400 in 30,000 ms gives
    // 30,000 × 240 / 60 = 120,000 ms. Multiplying before dividing keeps the integer result from
    // losing precision early.
    return sync::timeLeftText(std::chrono::milliseconds(elapsedMs * left / progressed));
  }
  // No start yet, or the count went back: measure from here.
  start = {row.done, nowMs};
  return std::nullopt;
}

}  // namespace ombrel::background
