/*
 * Joins the scanner's status with the face counts and turns them into the texts, icon and progress
 * of the scan banner. follow() listens to both sources, refresh() merges them into one state, and
 * show() derives what the getters return and signals the change. The buttons go straight to the
 * scanner, and their effect comes back through its status callback.
 */
#include "features/people/screens/face_scan_banner_view.h"

#include <QPointer>

#include "features/people/providers/people_providers.h"

namespace ombrel {

// Without a default label a compiler can warn about a phase added later; until it is mapped it
// would read as idle.
people::ScanPhase scanPhaseOf(FaceScanPhase phase) {
  switch (phase) {
    case FaceScanPhase::starting:
      return people::ScanPhase::starting;
    case FaceScanPhase::scanning:
      return people::ScanPhase::scanning;
    case FaceScanPhase::paused:
      return people::ScanPhase::paused;
    case FaceScanPhase::off:
      return people::ScanPhase::off;
    case FaceScanPhase::failed:
      return people::ScanPhase::failed;
    case FaceScanPhase::idle:
      break;
  }
  return people::ScanPhase::idle;
}

// With no scanner, pause(), resume() and retry() do nothing. The clock is kept by reference and
// must outlive the view.
FaceScanBannerView::FaceScanBannerView(const Clock& clock, QObject* parent)
    : QObject(parent), clock_(clock) {}

FaceScanBannerView::FaceScanBannerView(ProviderContainer& container, const Clock& clock, QObject* parent)
    : QObject(parent), clock_(clock) {
  follow(container);
}

void FaceScanBannerView::follow(ProviderContainer& container) {
  QPointer<FaceScanBannerView> self(this);
  scannerHeld_ = container.listen(
      faceScannerProvider,
      [self](const std::shared_ptr<FaceScanner>& scanner) {
        if (!self) return;
        self->scanner_ = scanner;
        // Replacing the handle ends the hold on the former scanner's status; with no scanner it
        // becomes null.
        self->statusHeld_ = scanner ? scanner->onStatus([self] {
          if (self) self->refresh();
        })
                                    : nullptr;
        self->refresh();
      },
      true);
  countsHeld_ = container.listen(
      faceScanCountsProvider,
      [self](const AsyncValue<sync::db::FaceScanCounts>& value) {
        if (!self) return;
        // A value without data, as while loading, leaves the last counts in place, so the banner
        // doesn't vanish during a reload.
        if (value.value()) self->counts_ = *value.value();
        self->refresh();
      },
      true);
}

void FaceScanBannerView::refresh() {
  // Both sources are needed, and they may arrive in either order.
  if (!scanner_ || !counts_) return show(std::nullopt);
  const FaceScanStatus status = scanner_->status();
  people::ScanState state;
  state.phase = scanPhaseOf(status.phase);
  if (!status.text.empty()) state.message = status.text;
  state.counts = *counts_;
  state.skipped = scanner_->skipped();
  show(state);
}

void FaceScanBannerView::show(const std::optional<people::ScanState>& state) {
  // Clears the panel and the line but not timing_, so the record behind the estimate survives a
  // gap.
  if (!state) {
    shown_ = false;
    panel_ = {};
    line_ = {};
  } else {
    phase_ = state->phase;
    // The estimate is asked for on every state shown, with the time of this call.
    panel_ = people::scanPanel(*state, timing_.timeLeft(*state, clock_.nowMs()));
    line_ = people::scanLine(*state);
    shown_ = panel_.shown;
  }
  Q_EMIT changed();
}

// Chosen by phase, while control() follows the panel. Starting, scanning and idle share the face
// icon.
QString FaceScanBannerView::icon() const {
  switch (phase_) {
    case people::ScanPhase::off:
      return QStringLiteral("pause_circle");
    case people::ScanPhase::paused:
      return QStringLiteral("hourglass_empty");
    case people::ScanPhase::failed:
      return QStringLiteral("error");
    default:
      return QStringLiteral("face");
  }
}

QString FaceScanBannerView::control() const {
  switch (panel_.control) {
    case people::ScanControl::resume:
      return QStringLiteral("resume");
    case people::ScanControl::retry:
      return QStringLiteral("retry");
    case people::ScanControl::pause:
      break;
  }
  return QStringLiteral("pause");
}

void FaceScanBannerView::pause() {
  if (scanner_) scanner_->setEnabled(false);
}
void FaceScanBannerView::resume() {
  if (scanner_) scanner_->setEnabled(true);
}
void FaceScanBannerView::retry() {
  if (scanner_) scanner_->retry();
}

}  // namespace ombrel
