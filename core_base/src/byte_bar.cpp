/*
 * The first update with a nonzero total sets the fraction outright; later ones add to it only when
 * done grows.
 */
#include "core_base/src/byte_bar.h"

namespace ombrel {

void ByteBar::update(int64_t done, int64_t remaining) {
  if (started_) {
    if (done > lastDone_) {
      // After (50, 50) gives 0.5, (75, 75) adds 0.5 * 25 / 100, making 0.625.
      fraction_ += (1.0 - fraction_) * static_cast<double>(done - lastDone_) /
                   static_cast<double>(done + remaining - lastDone_);
      lastDone_ = done;
    }
  } else if (done + remaining > 0) {
    started_ = true;
    fraction_ = static_cast<double>(done) / static_cast<double>(done + remaining);
    lastDone_ = done;
  }
}

}  // namespace ombrel
