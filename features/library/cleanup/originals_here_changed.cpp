/*
 * Counts the raises and tells listeners it holds only weakly, letting the clock limit those that
 * come from resumes.
 */
#include "features/library/cleanup/originals_here_changed.h"

namespace ombrel::library {

int64_t OriginalsHereChanged::bump() {
  // Raised before anyone is told, so a listener reads the new count.
  const int64_t before = count_++;
  std::erase_if(listeners_, [](const auto& listener) { return listener.expired(); });
  // A copy: a listener may add or drop one.
  auto listeners = listeners_;
  for (const auto& listener : listeners)
    if (auto told = listener.lock()) (*told)();
  return before;
}

std::shared_ptr<const void> OriginalsHereChanged::listen(std::function<void()> told) {
  auto held = std::make_shared<const std::function<void()>>(std::move(told));
  listeners_.push_back(held);
  return held;
}

void OriginalsHereChanged::resumed() {
  const int64_t now = clock_.nowMs();
  // A gap of exactly 30000 ms raises again; a resume ignored here does not restart the wait.
  if (lastResumeBumpMs_ && now - *lastResumeBumpMs_ < kResumeGapMs) return;
  lastResumeBumpMs_ = now;
  bump();
}

}  // namespace ombrel::library
