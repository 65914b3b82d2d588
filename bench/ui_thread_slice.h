#pragma once

// The UI thread's longest slice while some work runs: the longest gap between ticks of a 1 ms timer,
// from construction until `stop`.
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <algorithm>

namespace ombrel::bench {

class LongestUiSlice {
 public:
  LongestUiSlice() {
    ticker_.setInterval(1);
    QObject::connect(&ticker_, &QTimer::timeout, [this] {
      longest_ = std::max(longest_, sinceTick_.nsecsElapsed() / 1e6);
      sinceTick_.restart();
    });
    ticker_.start();
    sinceTick_.start();
  }
  LongestUiSlice(const LongestUiSlice&) = delete;
  LongestUiSlice& operator=(const LongestUiSlice&) = delete;

  // Stops watching and gives the longest slice in milliseconds.
  double stop() {
    ticker_.stop();
    return longest_;
  }

 private:
  double longest_ = 0;
  QElapsedTimer sinceTick_;
  QTimer ticker_;
};

}  // namespace ombrel::bench
