/*
 * Turns an upload status into what the status bar shows, in two steps without side effects:
 * uploadBarRecord picks the texts and flags out of the status, and drawUploadBar merges that
 * record with the sync's line. The model runs both again on each change from the hub and each
 * setSync, and emits changed when the drawing differs from the last. Pause and resume go straight
 * to the hub.
 */
#include "features/upload/screens/upload_status_bar.h"

#include <algorithm>

#include "core_sync/src/oplog/sync_progress.h"
#include "features/upload/screens/upload_status_hub.h"

namespace ombrel {
namespace {

void addIf(std::vector<std::string>& parts, const std::optional<std::string>& text) {
  if (text) parts.push_back(*text);
}

// The branches run from the most to the least specific state, and one at most adds its parts;
// activity and sources come before them in either case.
std::string uploadLine(const UploadStatusView& v) {
  std::vector<std::string> parts = v.activity;
  if (v.sources.size() == 1)
    parts.push_back("Reading " + v.sources.front());
  else if (v.sources.size() >= 2)
    parts.push_back("Reading " + uploadCount(int64_t(v.sources.size())) + " folders");
  const int64_t inFlight = v.pending + v.active;
  // Pausing is tested before busy, since files may still be finishing then.
  if (v.pausing) {
    parts.push_back(v.active < 1 ? "Pausing" : "Pausing, finishing " + fileCountLabel(v.active));
  } else if (v.busy && v.focusLine) {
    const auto& line = *v.focusLine;
    if (line.phase == InFlightPhase::uploading) {
      parts.push_back(line.detail);
    } else {
      std::string text = line.label;
      // A label ending in a percentage takes a comma before the detail, another label just a
      // space.
      if (!line.detail.empty()) text += (text.ends_with("%") ? ", " : " ") + line.detail;
      parts.push_back(text);
    }
    // The focused file is itself in flight, so it is taken off: 3 pending and 1 active give "3
    // more".
    if (inFlight > 1) parts.push_back(uploadCount(inFlight - 1) + " more");
    addIf(parts, v.timeLeft);
  } else if (v.busy) {
    if (inFlight > 0) parts.push_back(fileCountLabel(inFlight) + " left");
    auto retrying = std::find_if(v.lines.begin(), v.lines.end(),
                                 [](const UploadFileLine& l) { return l.phase == InFlightPhase::retrying; });
    // The retry label replaces size, rate and time left when no file is active and at least one is
    // retrying.
    if (v.active != 0 || retrying == v.lines.end()) {
      addIf(parts, v.bytesText);
      addIf(parts, v.rateText);
      addIf(parts, v.timeLeft);
    } else {
      parts.push_back(retrying->label);
    }
  } else if (v.pending > 0 && v.heldBy) {
    parts.push_back(*v.heldBy);
    parts.push_back(fileCountLabel(v.pending));
  } else if (v.pending > 0 && !v.activity.empty()) {
    // The activity already stands in the line, so neither "Paused" nor a wait reason is added.
    parts.push_back(uploadCount(v.pending) + " waiting");
  } else if (v.pending > 0 && v.paused) {
    parts.push_back("Paused, " + uploadCount(v.pending) + " waiting");
    addIf(parts, v.bytesText);
  } else if (v.pending > 0) {
    // Waiting for another reason than the person's pause: say why, never "Paused".
    parts.push_back(uploadCount(v.pending) + " waiting");
    addIf(parts, v.waitReason);
  } else if (v.justFinished) {
    parts.push_back("All uploaded");
  }
  return joinedNonEmpty(parts);
}

}  // namespace

std::string joinedNonEmpty(const std::vector<std::string>& parts, const char* separator) {
  std::string out;
  for (const auto& part : parts) {
    if (part.empty()) continue;
    // Testing the output instead of the index keeps an empty first part from leaving a separator:
    // "", "a", "b" give "a, b".
    if (!out.empty()) out += separator;
    out += part;
  }
  return out;
}

std::string uploadCount(int64_t count) {
  return sync::groupedCount(count);
}

UploadBarRecord uploadBarRecord(const UploadStatusView& v) {
  UploadBarRecord r;
  r.barValue = v.busy || v.pending > 0 ? v.fraction : v.justFinished ? 1.0 : 0.0;
  std::vector<std::string> failed;
  if (v.failed > 0) failed.push_back(uploadCount(v.failed) + " failed");
  if (v.problemCount > 0) failed.push_back(uploadCount(v.problemCount) + " not imported");
  r.failedLine = joinedNonEmpty(failed);
  r.line = uploadLine(v);
  // Same condition as the focus branch of uploadLine, so the name accompanies that file's text.
  if (v.busy && !v.pausing && v.focusLine) r.lineName = v.focusLine->name;
  r.paused = v.paused && !v.busy && v.pending >= 1;
  r.pausing = v.pausing;
  r.running = v.busy;
  // Failed files stay in sight until they are retried or dismissed, also once nothing else is left.
  r.visible = v.visible() || (v.available && !r.failedLine.empty());
  return r;
}

BarDrawing drawUploadBar(const UploadBarRecord& r, const std::optional<SyncBarView>& sync) {
  BarDrawing d;
  if (!r.visible && !sync) return d;
  d.empty = false;
  const bool hasUploadLine = !r.line.empty() || r.lineName.has_value();
  // The sync takes the bar when it is prominent or when the upload has nothing to say; otherwise
  // it shrinks to the aside.
  const bool showSync = sync && (sync->prominent || !hasUploadLine);
  d.progress = showSync ? sync->fraction : r.barValue;
  d.highlighted = showSync ? sync->syncing : r.running && !r.pausing;
  d.failedLine = r.failedLine;
  if (showSync) {
    d.text = sync->text;
    d.textIsError = sync->isError;
    if (r.running) d.aside = "Uploading";
  } else if (hasUploadLine) {
    d.text = r.line;
    d.name = r.lineName;
    if (sync && sync->syncing) d.aside = "Syncing";
  }
  // While the sync line holds the bar there is no action, even if uploads run.
  if (r.pausing || showSync)
    d.action = UploadBarAction::none;
  else if (r.running)
    d.action = UploadBarAction::pause;
  else if (r.paused)
    d.action = UploadBarAction::resume;
  return d;
}

UploadStatusBarModel::UploadStatusBarModel(UploadStatusHub& hub, QObject* parent)
    : QObject(parent), hub_(hub) {
  connect(&hub_, &UploadStatusHub::changed, this, &UploadStatusBarModel::refresh);
  // The hub signals later changes alone, so the current view is drawn here.
  refresh();
}

void UploadStatusBarModel::setSync(std::optional<SyncBarView> sync) {
  sync_ = std::move(sync);
  refresh();
}

QString UploadStatusBarModel::action() const {
  switch (drawing_.action) {
    case UploadBarAction::pause:
      return QStringLiteral("pause");
    case UploadBarAction::resume:
      return QStringLiteral("resume");
    case UploadBarAction::none:
      break;
  }
  return QStringLiteral("none");
}

void UploadStatusBarModel::pause() {
  hub_.pause();
}

void UploadStatusBarModel::resume() {
  hub_.resume();
}

void UploadStatusBarModel::refresh() {
  record_ = uploadBarRecord(hub_.view());
  auto next = drawUploadBar(record_, sync_);
  if (next == drawing_) return;
  drawing_ = std::move(next);
  Q_EMIT changed();
}

}  // namespace ombrel
