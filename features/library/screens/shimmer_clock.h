#pragma once

#include <QtQml/qqmlregistration.h>
#include <QAbstractAnimation>
#include <QObject>

class QQmlEngine;
class QJSEngine;

namespace ombrel {

// One clock for every shimmer on screen, so their bands move in step; it ticks only while at least one
// shimmer is shown and moving.
class ShimmerClock : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(double phase READ phase NOTIFY phaseChanged)

 public:
  static constexpr int kCycleMs = 1600;

  static ShimmerClock& instance();
  static ShimmerClock* create(QQmlEngine*, QJSEngine*);

  // 0 <= phase < 1: how far the band is through its sweep.
  double phase() const { return phase_; }
  int subscribers() const { return subscribers_; }
  bool ticking() const;

  void subscribe();
  void unsubscribe();

 Q_SIGNALS:
  void phaseChanged();

 private:
  class Ticker : public QAbstractAnimation {
   public:
    explicit Ticker(ShimmerClock& clock) : clock_(clock) {}
    int duration() const override { return -1; }

   protected:
    void updateCurrentTime(int ms) override;

   private:
    ShimmerClock& clock_;
  };

  ShimmerClock();
  void setPhase(double phase);

  Ticker ticker_{*this};
  int subscribers_ = 0;
  double phase_ = 0;
};

// A shimmer's hold on the shared clock while `active`; let go when inactive or destroyed.
class ShimmerSubscription : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)

 public:
  explicit ShimmerSubscription(QObject* parent = nullptr) : QObject(parent) {}
  ~ShimmerSubscription() override;

  bool active() const { return active_; }
  void setActive(bool active);

 Q_SIGNALS:
  void activeChanged();

 private:
  bool active_ = false;
};

}  // namespace ombrel
