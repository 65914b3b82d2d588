/*
 * Turns a queue row and the stage reports of its run into the numbers a progress view shows. A
 * record starts from the row's stored parts; each stage report or retry then yields a changed
 * copy, and the plain byte count and the fraction are worked out from it on request. The byte
 * delta at the end stands apart: it turns the same reports into increments of locally processed
 * bytes.
 */
#include "features/upload/pipeline/upload_file_progress.h"

#include <algorithm>
#include <filesystem>

#include "core_sync/src/db/tables/upload_queue_g.h"
#include "core_sync/src/db/upload_tables.h"

namespace ombrel {

UploadFileProgress UploadFileProgress::fromRow(const std::optional<UploadFileProgress>& previous,
                                               const sync::db::UploadQueueRow& row) {
  UploadFileProgress p;
  p.rowId = row.id();
  p.name = row.displayName();
  p.fileId = row.fileId();
  p.mediaKind = row.mediaKind();
  p.queuedSize = row.sizeBytes();
  // The previous record wins, since a checking report may have replaced the queued size with the
  // measured one.
  p.sizeBytes = previous ? previous->sizeBytes : row.sizeBytes();
  p.partsDone = static_cast<int64_t>(sync::db::decodeStoredParts(row.partsJson()).size());
  // Each stored part counts as a full one, so a short last part would overshoot the file without
  // the cap below.
  p.sentBytes = p.partsDone * sync::db::kUploadPartBytes;
  if (p.sizeBytes >= 1) p.sentBytes = std::min(p.sentBytes, p.sizeBytes);
  p.sendTotal = previous ? previous->sendTotal : 0;
  return p;
}

UploadFileProgress UploadFileProgress::withStage(UploadPhase stage, int64_t done, int64_t total) const {
  UploadFileProgress p = *this;
  p.phase = stage;
  switch (stage) {
    case UploadPhase::checking:
      p.stepDone = done;
      p.stepTotal = total;
      if (total >= 1) p.sizeBytes = total;
      break;
    case UploadPhase::encrypting:
      p.stepDone = done;
      p.stepTotal = total;
      p.sendTotal = total;
      p.sentBytes = 0;
      break;
    case UploadPhase::uploading:
    case UploadPhase::finishing:
      p.stepDone = p.stepTotal = 0;
      p.sentBytes = done;
      p.sendTotal = total;
      break;
    default:
      p.stepDone = p.stepTotal = 0;
  }
  // Once set it stays set through later stages; retrying comes last in the enum and has to be
  // excluded by name.
  p.passedCheck = passedCheck || (stage > UploadPhase::checking && stage != UploadPhase::retrying);
  p.retryAtMs.reset();
  p.lastError.reset();
  return p;
}

UploadFileProgress UploadFileProgress::retrying(int64_t retryAtMs, const std::string& lastError) const {
  UploadFileProgress p = *this;
  p.phase = UploadPhase::retrying;
  p.stepDone = p.stepTotal = 0;
  p.retryAtMs = retryAtMs;
  p.lastError = lastError;
  p.passedCheck = false;
  return p;
}

int64_t UploadFileProgress::plainSent() const {
  if (sizeBytes < 1) return 0;
  const int64_t total = sendTotal < 1 ? sizeBytes : sendTotal;
  if (sentBytes >= total) return sizeBytes;
  if (sentBytes <= 0) return 0;
  // Whole bytes of the plain file, so the fraction never runs ahead of what a byte count would show.
  return static_cast<int64_t>(static_cast<__int128>(sizeBytes) * sentBytes / total);
}

double UploadFileProgress::sendFraction() const {
  if (sizeBytes < 1) return 0;
  return static_cast<double>(plainSent()) / static_cast<double>(sizeBytes);
}

std::string UploadFileProgress::displayName() const {
  std::string last = std::filesystem::path(name).filename().string();
  return last.empty() ? "Unnamed file" : last;
}

int64_t localBytesDelta(std::optional<LocalStage>& last, UploadPhase phase, int64_t done, int64_t total) {
  bool local = phase == UploadPhase::checking || phase == UploadPhase::encrypting;
  int64_t delta = 0;
  if (!last) {
    delta = local ? done : 0;
  } else if (last->phase == phase && last->total == total && local) {
    delta = std::max<int64_t>(0, done - last->done);
  } else {
    // A new stage credits the unreported rest of the last one: checking at 60 of 100, then
    // encrypting at 10, adds 40 + 10.
    delta = std::max<int64_t>(0, last->total - last->done) + (local ? done : 0);
  }
  if (local)
    last = LocalStage{phase, done, total};
  else
    last.reset();
  return delta;
}

}  // namespace ombrel
