#pragma once

#include <cstdint>
#include <optional>

// A slider row's double tap: two short taps close in time and place reset the row, while drags go on as
// usual.
namespace ombrel::edit {

class DoubleTapReset {
 public:
  static constexpr int64_t kWithinMicros = 300'000;
  static constexpr double kNearFirst = 100;
  static constexpr double kMostMove = 18;

  void down(int64_t micros, double x, double y);
  // True when this release completes a double tap: the row resets.
  bool up(int64_t micros, double x, double y);
  void cancel();

 private:
  struct Point {
    double x = 0;
    double y = 0;
  };
  std::optional<Point> press_;
  bool second_ = false;
  std::optional<int64_t> tapMicros_;
  Point tapAt_;
};

}  // namespace ombrel::edit
