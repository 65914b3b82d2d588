#pragma once

#include <cstdint>

namespace ombrel {

// A progress bar value that never moves back: when the total grows, the rest of the bar is shared out in
// proportion to the work left.
class ByteBar {
 public:
  void update(int64_t done, int64_t remaining);
  void reset() { *this = ByteBar(); }
  double fraction() const { return fraction_; }
  int64_t done() const { return lastDone_; }
  bool started() const { return started_; }

 private:
  double fraction_ = 0.0;
  int64_t lastDone_ = 0;
  bool started_ = false;
};

}  // namespace ombrel
