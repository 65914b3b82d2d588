#pragma once

// The motion rules the router, the shell and the screens share: transitions jump to their end state
// when the desktop asks for reduced motion, fading pages follow an ease-in-out curve, and screens pick
// compact sizes from the theme's density.

#include <QObject>

namespace ombrel {

// Whether the desktop asks for reduced motion (GNOME's "enable-animations" switched off); a desktop that
// does not say counts as not asking. Follows changes while the app runs.
class ReducedMotion : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool reduced READ reduced NOTIFY reducedChanged)
 public:
  static ReducedMotion& instance();
  bool reduced() const { return reduced_; }
  // The platform's answer (also for tests and for hosts that learn it another way).
  void setReduced(bool reduced);

 Q_SIGNALS:
  void reducedChanged(bool reduced);

 private:
  ReducedMotion();
  bool reduced_ = false;
};

enum class AnimationStatus { dismissed, forward, reverse, completed };

// The value a transition shows under reduced motion: its end state at once (1 going forward or done,
// 0 reversing or dismissed), except while a user gesture drives the route, which it follows.
double snappedValue(double parentValue, AnimationStatus status, bool gestureInProgress = false);
// The animation value itself, or the snapped one when motion is reduced.
double snapIfReduced(double value, AnimationStatus status, bool reduced, bool gestureInProgress = false);

// The ease-in-out curve (cubic 0.42, 0, 0.58, 1) of the fading pages.
double viewerFade(double t);
// A fading page's opacity at a point of its route animation.
double fadePageOpacity(double value, AnimationStatus status, bool reduced);

// True when the theme's vertical visual density is below 0 (not for 0, above 0 or not a number).
bool isCompactDensity(double verticalDensity);

}  // namespace ombrel
