#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <memory>

#include "core/container/provider_container.h"
#include "core_base/src/clock.h"
#include "features/people/contracts/face_scan.h"
#include "features/people/screens/people_texts.h"

namespace ombrel {

// The face scan's banner on the People screen and its one-line form for the settings row. The timing of
// the estimate lives with the view: a new view starts it again.
class FaceScanBannerView : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the People screen's wiring")
  Q_PROPERTY(bool shown READ shown NOTIFY changed)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString icon READ icon NOTIFY changed)
  Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
  Q_PROPERTY(QString control READ control NOTIFY changed)
  Q_PROPERTY(bool failed READ failed NOTIFY changed)
  Q_PROPERTY(double progress READ progress NOTIFY changed)
  Q_PROPERTY(bool muted READ muted NOTIFY changed)
  Q_PROPERTY(QString lineKind READ lineKind NOTIFY changed)
  Q_PROPERTY(QString lineText READ lineText NOTIFY changed)

 public:
  FaceScanBannerView(ProviderContainer& container, const Clock& clock, QObject* parent = nullptr);
  // Without a container: the state comes through show() (tests).
  explicit FaceScanBannerView(const Clock& clock, QObject* parent = nullptr);

  // Rebuilds from one state of the scan; none: no scanner or no counts yet.
  void show(const std::optional<people::ScanState>& state);

  bool shown() const { return shown_; }
  QString title() const { return QString::fromStdString(panel_.title); }
  QString icon() const;
  QString subtitle() const { return QString::fromStdString(panel_.subtitle.value_or("")); }
  // "pause", "resume" or "retry".
  QString control() const;
  bool failed() const { return phase_ == people::ScanPhase::failed; }
  // -1 for an indeterminate bar.
  double progress() const { return panel_.progress.value_or(-1); }
  bool muted() const { return panel_.muted; }
  QString lineKind() const { return QString::fromStdString(line_.kind); }
  QString lineText() const { return QString::fromStdString(line_.text); }

  Q_INVOKABLE void pause();
  Q_INVOKABLE void resume();
  Q_INVOKABLE void retry();

 Q_SIGNALS:
  void changed();

 private:
  void follow(ProviderContainer& container);
  void refresh();

  const Clock& clock_;
  std::shared_ptr<FaceScanner> scanner_;
  std::optional<sync::db::FaceScanCounts> counts_;
  people::ScanTiming timing_;
  people::ScanPanel panel_;
  people::ScanLine line_;
  people::ScanPhase phase_ = people::ScanPhase::idle;
  bool shown_ = false;
  Subscription scannerHeld_, countsHeld_;
  std::shared_ptr<void> statusHeld_;
};

people::ScanPhase scanPhaseOf(FaceScanPhase phase);

}  // namespace ombrel
