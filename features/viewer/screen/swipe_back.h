#pragma once

#include <QtQml/qqmlregistration.h>
#include <QQuickItem>
#include <QTimer>
#include <optional>

namespace ombrel::viewer {

// Dragging the picture down closes the viewer: far enough, or let go fast enough.
struct SwipeLook {
  // 0 at rest, 1 at half the screen's height down.
  double progress = 0;
  double pageScale = 1;
  double backdropOpacity = 1;
  bool operator==(const SwipeLook&) const = default;
};
inline constexpr double kSwipeCloseDistance = 120;
// Logical pixels per second downwards.
inline constexpr double kSwipeCloseSpeed = 800;
// The drag never goes above where it started.
double swipeOffsetAfter(double offset, double delta);
bool swipeCloses(double offset, double velocity);
SwipeLook swipeLook(double offset, double screenHeight);

// The vertical drag that closes the viewer, by touch (the screen's drag handler calls start, dragBy and
// finish) and by a trackpad's two-finger scroll (its wheel events, taken here). A mouse wheel and every
// wheel while `active` is off go on to the items below.
class SwipeBack : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
  Q_PROPERTY(double offset READ offset WRITE setOffset NOTIFY offsetChanged)
  Q_PROPERTY(bool swiping READ swiping NOTIFY swipingChanged)
  Q_PROPERTY(double progress READ progress NOTIFY offsetChanged)
  Q_PROPERTY(double pageScale READ pageScale NOTIFY offsetChanged)
  Q_PROPERTY(double backdropOpacity READ backdropOpacity NOTIFY offsetChanged)

 public:
  // A trackpad that reports no phases ends its gesture after this long without an event.
  static constexpr int kQuietMs = 150;

  explicit SwipeBack(QQuickItem* parent = nullptr);
  bool active() const { return active_; }
  void setActive(bool active);
  double offset() const { return offset_; }
  void setOffset(double offset);
  bool swiping() const { return swiping_; }
  double progress() const { return look().progress; }
  double pageScale() const { return look().pageScale; }
  double backdropOpacity() const { return look().backdropOpacity; }

  Q_INVOKABLE void start();
  Q_INVOKABLE void dragBy(double delta);
  // Let go with this downward speed: closes, or springs back.
  Q_INVOKABLE void finish(double velocity);

 Q_SIGNALS:
  void activeChanged();
  void offsetChanged();
  void swipingChanged();
  void closeRequested();
  // Spring the offset back to 0 (the screen animates it).
  void settleRequested();

 protected:
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  SwipeLook look() const { return swipeLook(offset_, height()); }
  void setSwiping(bool swiping);

  bool active_ = true;
  double offset_ = 0;
  bool swiping_ = false;
  // The trackpad gesture under way went sideways first.
  bool sideways_ = false;
  // The last wheel step and how long it took, for the speed at the end.
  double lastDelta_ = 0;
  double lastSpan_ = 0;
  std::optional<quint64> lastAt_;
  QTimer quiet_;
};

}  // namespace ombrel::viewer
