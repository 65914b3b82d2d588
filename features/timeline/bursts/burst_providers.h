#pragma once

// The burst runs of the Photos timeline, what the user unfolded, and the stacked snapshot the grid lays out.

#include <memory>
#include <string>
#include <vector>

#include "features/timeline/bursts/burst_runs_upkeep.h"
#include "features/timeline/bursts/burst_stacks.h"

#include "core/container/provider_container.h"
#include "core/container/stream_notifier.h"

namespace ombrel::bursts {

// Loading until the first computation ends; then new runs after every computation, re-pick or rating.
class BurstRunsNotifier : public StreamNotifier<BurstRuns> {
 protected:
  StreamHandle open(Ref& ref, StreamSink<BurstRuns> sink) override;
};
extern const NotifierProvider<BurstRunsNotifier> burstRunsProvider;

class OpenBurstsNotifier : public Notifier<OpenBursts> {
 public:
  OpenBursts build(Ref&) override { return OpenBursts(); }
  void unfold(const std::vector<std::string>& ids, const std::string& key) {
    setState(state().unfolded(ids, key));
  }
  void fold(const std::vector<std::string>& ids) {
    auto next = state().folded(ids);
    if (!(next == state())) setState(std::move(next));
  }
  void foldAll() {
    if (!state().empty()) setState(OpenBursts());
  }
};
// Everything folds again once nothing watches it.
extern const NotifierProvider<OpenBurstsNotifier> openBurstsProvider;

// The "Stack bursts" setting; on while the settings load.
extern const Provider<bool> stackBurstsProvider;

// Loading until the first runs exist; then a snapshot for every change of the runs or of what is unfolded.
class StackedTimelineNotifier : public StreamNotifier<TimelineSnapshot::Ptr> {
 protected:
  StreamHandle open(Ref& ref, StreamSink<TimelineSnapshot::Ptr> sink) override;
};
extern const NotifierProvider<StackedTimelineNotifier> stackedTimelineProvider;

// Calls `work` on the blocking pool and `done` on the UI thread.
void runOnPool(std::function<BurstRuns()> work,
               std::function<void(std::optional<BurstRuns>, std::exception_ptr)> done);

}  // namespace ombrel::bursts
