#pragma once

#include <memory>
#include <set>
#include <string>

#include "features/timeline/snapshots/timeline_snapshot_provider.h"
#include "features/viewer/screen/viewer_services.h"

namespace ombrel::viewer {

// The viewer's live facts from the grid snapshot of its scope: an id the viewer found in a snapshot that a
// later snapshot no longer holds has left the scope (deleted elsewhere, hidden, trashed) and counts as gone.
class SnapshotViewerEntries final : public ViewerEntries {
 public:
  SnapshotViewerEntries(ProviderContainer& container, const TimelineScope& scope);
  std::optional<TimelineEntry> entryOf(const std::string& id) const override;
  bool isGone(const std::string& id) const override;
  std::optional<PendingPhase> pendingPhaseOf(const std::string& id) const override;
  QCoro::Task<std::optional<std::string>> fileNameOf(std::string id) override;
  // Tests and the wiring: a snapshot as it arrives.
  void take(TimelineSnapshot::Ptr snapshot);

 private:
  ProviderContainer& container_;
  Subscription subscription_;
  Subscription pendingSubscription_;
  PendingIndexPtr pending_;
  TimelineSnapshot::Ptr snapshot_;
  // The ids looked up and found; only these can be gone.
  mutable std::set<std::string> seen_;
};

}  // namespace ombrel::viewer
