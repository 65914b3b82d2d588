#pragma once

// The library check as the views show it: the details section of the activity page and the settings row,
// built from the health controller's state. Text only; the controller does the work.

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

#include "core_base/src/clock.h"
#include "features/background/health/health_controller.h"
#include "features/background/health/health_texts.h"

namespace ombrel::background {

class HealthView : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool shown READ shown NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(QString status READ status NOTIFY changed)
  Q_PROPERTY(QString stepLabel READ stepLabel NOTIFY changed)
  Q_PROPERTY(double progress READ progress NOTIFY changed)
  Q_PROPERTY(QString explanation READ explanation NOTIFY changed)
  Q_PROPERTY(QString sampled READ sampled NOTIFY changed)
  Q_PROPERTY(QStringList findings READ findings NOTIFY changed)
  Q_PROPERTY(QString writeBackHint READ writeBackHint NOTIFY changed)
  Q_PROPERTY(bool writeBackHelps READ writeBackHelps NOTIFY changed)
  Q_PROPERTY(QString note READ note NOTIFY changed)
  Q_PROPERTY(QString problem READ problem NOTIFY changed)
  Q_PROPERTY(QString writtenBack READ writtenBack NOTIFY changed)
  Q_PROPERTY(QString rowKey READ rowKey NOTIFY changed)
  Q_PROPERTY(QString rowTitle READ rowTitle NOTIFY changed)
  Q_PROPERTY(QString rowSubtitle READ rowSubtitle NOTIFY changed)
  Q_PROPERTY(bool rowSubtitleIsError READ rowSubtitleIsError NOTIFY changed)
  Q_PROPERTY(QString rowTrailing READ rowTrailing NOTIFY changed)
  Q_PROPERTY(bool rowOffersWriteBack READ rowOffersWriteBack NOTIFY changed)
  // "Bucket check" on S3, "Folder check" on WebDAV.
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString confirmTitle READ confirmTitle CONSTANT)
  Q_PROPERTY(QString confirmText READ confirmText NOTIFY changed)

 public:
  struct Actions {
    std::function<void()> recheck;
    std::function<void()> writeBack;
  };

  HealthView(Actions actions, DeviceNames names, Clock* clock = nullptr, QObject* parent = nullptr);

  void setState(const HealthState& state);
  const HealthState& state() const { return state_; }

  bool shown() const { return state_.unlocked; }
  bool busy() const { return state_.activity.has_value(); }
  QString status() const;
  QString stepLabel() const;
  double progress() const;
  QString explanation() const;
  QString sampled() const;
  QStringList findings() const;
  QString writeBackHint() const;
  bool writeBackHelps() const { return state_.last && state_.last->writeBackHelps; }
  QString note() const;
  QString problem() const;
  QString writtenBack() const;
  // "checking", "writingBack", "finding" or "fine"; empty while nothing shows.
  QString rowKey() const;
  QString rowTitle() const;
  QString rowSubtitle() const;
  bool rowSubtitleIsError() const;
  QString rowTrailing() const;
  bool rowOffersWriteBack() const;
  QString title() const;
  static QString confirmTitle();
  QString confirmText() const;

  Q_INVOKABLE void recheck();
  // After the person confirmed.
  Q_INVOKABLE void writeBack();
  // A tap on the settings row: the details after a result, else a check.
  Q_INVOKABLE void rowTapped();

 Q_SIGNALS:
  void changed();
  void openRequested();

 private:
  bool hasFindings() const { return state_.last && !state_.last->isFine(); }

  Actions actions_;
  DeviceNames names_;
  Clock& clock_;
  HealthState state_;
};

}  // namespace ombrel::background
