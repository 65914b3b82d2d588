/*
 * Feeds the viewer with burst runs and the stacking setting through two container subscriptions,
 * and reports a change of either through changed().
 */
#include "features/viewer/screen/viewer_bursts.h"

#include "features/timeline/bursts/burst_providers.h"

namespace ombrel::viewer {

void AppViewerBursts::watch() {
  if (watching_) return;
  // Set before the subscriptions: a later call returns early, even when one of them threw here.
  watching_ = true;
  try {
    stacking_ = container_.read(bursts::stackBurstsProvider);
    stackWatch_ = container_.listen(bursts::stackBurstsProvider, [this](const bool& on) {
      if (on == stacking_) return;
      stacking_ = on;
      changed();
    });
  } catch (...) {
    // No settings: the default, on.
  }
  try {
    runsWatch_ = container_.listen(
        bursts::burstRunsProvider,
        [this](const AsyncValue<bursts::BurstRuns>& value) {
          if (!value.hasData()) return;
          runs_ = value.requireValue();
          changed();
        },
        true, [](std::exception_ptr) {});
  } catch (...) {
    // No library: no runs.
  }
}

}  // namespace ombrel::viewer
