#pragma once

#include <array>

namespace ombrel {

// A cubic Bézier easing curve from (0,0) to (1,1) with control points (x1,y1) and (x2,y2).
struct Curve {
  double x1, y1, x2, y2;
  // The eased value at time fraction t (clamped to 0..1).
  double at(double t) const;
  // The curve applied to the interval begin..end of an animation's value.
  double interval(double value, double begin, double end) const;
};

namespace curves {
inline constexpr Curve emphasizedDecelerate{0.05, 0.7, 0.1, 1.0};
inline constexpr Curve emphasizedAccelerate{0.3, 0.0, 0.8, 0.15};
inline constexpr Curve standard{0.2, 0.0, 0.0, 1.0};
inline constexpr Curve ease{0.25, 0.1, 0.25, 1.0};
inline constexpr Curve easeIn{0.42, 0.0, 1.0, 1.0};
inline constexpr Curve easeOut{0.0, 0.0, 0.58, 1.0};
inline constexpr Curve easeInOut{0.42, 0.0, 0.58, 1.0};
inline constexpr Curve easeOutCubic{0.215, 0.61, 0.355, 1.0};
inline constexpr Curve easeInOutCubic{0.645, 0.045, 0.355, 1.0};
}  // namespace curves

// Every timed motion takes its duration through here: none when reduced motion is asked for.
constexpr int motionDuration(int ms, bool reducedMotion) {
  return reducedMotion ? 0 : ms;
}

namespace durations {
inline constexpr int stateChange = 120;  // hover, selection, badges, focus ring
inline constexpr int contentFade = 180;  // fades of whole contents
inline constexpr int menu = 200;
inline constexpr int dialog = 150;
inline constexpr int sheetOpen = 250;
inline constexpr int sheetClose = 200;
inline constexpr int toastIn = 180;
inline constexpr int toastOut = 100;
inline constexpr int progressSweep = 1400;  // one pass of an indeterminate bar
inline constexpr int spinnerTurn = 1000;    // one turn of the spinner
inline constexpr int tooltipDelay = 600;    // hovering before a tooltip shows
inline constexpr int spinnerDelay = 300;    // a wait before its spinner shows
inline constexpr int showAfterDelay = 250;  // a wait before a delayed content shows
}  // namespace durations

}  // namespace ombrel
