#pragma once

#include <cmath>

namespace ombrel::files {

// A press on a Files row stays free for taps and clicks until the pointer has moved more than this far
// in a straight line from where it went down, whatever the kind of pointer; then the row's drag begins.
inline constexpr double kRowDragSlop = 6.0;
// The drag key of Files rows: only Files drop targets take it, so drags from outside never reach them.
inline constexpr const char* kFilesRowsDragKey = "ombrel/files-rows";

// One pointer's movement on a row, added up.
class RowDragTracker {
 public:
  // The movement since the last report; true once the drag is claimed (and from then on).
  bool moved(double dx, double dy) {
    x_ += dx;
    y_ += dy;
    if (!claimed_ && std::hypot(x_, y_) > kRowDragSlop) claimed_ = true;
    return claimed_;
  }
  bool claimed() const { return claimed_; }

 private:
  double x_ = 0;
  double y_ = 0;
  bool claimed_ = false;
};

}  // namespace ombrel::files
