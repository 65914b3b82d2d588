#include "features/library/cleanup/originals_here_changed.h"

namespace ombrel::library {

int64_t OriginalsHereChanged::bump() {
  const int64_t before = count_++;
  if (onChanged) onChanged();
  return before;
}

void OriginalsHereChanged::resumed() {
  const int64_t now = clock_.nowMs();
  if (lastResumeBumpMs_ && now - *lastResumeBumpMs_ < kResumeGapMs) return;
  lastResumeBumpMs_ = now;
  bump();
}

}  // namespace ombrel::library
