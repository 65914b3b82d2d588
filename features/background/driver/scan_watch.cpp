/*
 * Turns the changes of one scanner at a time into a work line or none. Attaching a different
 * scanner reports its state at once, and dispose silences later changes.
 */
#include "features/background/driver/scan_watch.h"

namespace ombrel::background {

ScanWatch::ScanWatch(MakeLine makeLine, std::function<void(const std::optional<WorkLine>&)> onLine)
    : makeLine_(std::move(makeLine)), onLine_(std::move(onLine)) {}

ScanWatch::~ScanWatch() {
  dispose();
}

void ScanWatch::attach(std::shared_ptr<LibraryScanner> scanner) {
  if (disposed_ || scanner == scanner_) return;
  watch_.reset();
  scanner_ = std::move(scanner);
  lastStatus_.reset();
  if (scanner_) watch_ = scanner_->watch([this] { changed(); });
  changed();
}

void ScanWatch::dispose() {
  disposed_ = true;
  watch_.reset();
  scanner_.reset();
}

void ScanWatch::changed() {
  if (disposed_) return;
  const auto snapshot = scanner_ ? std::optional(scanner_->snapshot()) : std::nullopt;
  if (!snapshot || snapshot->status.phase != ScanPhase::scanning) {
    // With the status forgotten, the next scan counts as a change and raises ticks_, even when its
    // status equals the last one seen.
    lastStatus_.reset();
    onLine_(std::nullopt);
    return;
  }
  // A change of the counts alone is progress the line shows, not a change of the scan.
  if (snapshot->status != lastStatus_) ++ticks_;
  lastStatus_ = snapshot->status;
  onLine_(makeLine_(*snapshot, ticks_));
}

}  // namespace ombrel::background
