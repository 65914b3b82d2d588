/*
 * Pairs taps by judging each press against the last short tap and completing the pair on release.
 */
#include "features/edit/model/double_tap_reset.h"

#include <cmath>

namespace ombrel::edit {

void DoubleTapReset::down(int64_t micros, double x, double y) {
  // The time runs from the first release to the second press.
  second_ = tapMicros_ && micros - *tapMicros_ <= kWithinMicros &&
            std::hypot(x - tapAt_.x, y - tapAt_.y) <= kNearFirst;
  press_ = Point{x, y};
}

bool DoubleTapReset::up(int64_t micros, double x, double y) {
  const auto press = press_;
  press_.reset();
  if (!press || std::hypot(x - press->x, y - press->y) > kMostMove) {
    tapMicros_.reset();
    return false;
  }
  if (second_) {
    // Forgotten so that a third tap starts a new pair.
    tapMicros_.reset();
    return true;
  }
  tapMicros_ = micros;
  tapAt_ = Point{x, y};
  return false;
}

void DoubleTapReset::cancel() {
  press_.reset();
  tapMicros_.reset();
}

}  // namespace ombrel::edit
