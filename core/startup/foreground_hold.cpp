#include "core/startup/foreground_hold.h"

namespace ombrel {

ForegroundHold& ForegroundHold::instance() {
  static auto* hold = new ForegroundHold();  // lives as long as the process
  return *hold;
}

void ForegroundHold::raise() {
  ++count_;
  Q_EMIT countChanged(count_);
}

void ForegroundHold::lower() {
  if (count_ == 0) return;
  --count_;
  Q_EMIT countChanged(count_);
}

}  // namespace ombrel
