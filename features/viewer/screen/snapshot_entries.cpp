#include "features/viewer/screen/snapshot_entries.h"

namespace ombrel::viewer {

SnapshotViewerEntries::SnapshotViewerEntries(ProviderContainer& container, const TimelineScope& scope) {
  subscription_ = container.listen(
      timelineSnapshotProvider(scope),
      [this](const AsyncValue<TimelineSnapshot::Ptr>& value) {
        if (value.value()) take(*value.value());
      },
      true, [](std::exception_ptr) {});
}

void SnapshotViewerEntries::take(TimelineSnapshot::Ptr snapshot) {
  snapshot_ = std::move(snapshot);
  changed();
}

std::optional<TimelineEntry> SnapshotViewerEntries::entryOf(const std::string& id) const {
  if (!snapshot_) return std::nullopt;
  const TimelineEntry* entry = snapshot_->entryOf(id);
  if (!entry) return std::nullopt;
  seen_.insert(id);
  return *entry;
}

bool SnapshotViewerEntries::isGone(const std::string& id) const {
  return snapshot_ && seen_.contains(id) && !snapshot_->entryOf(id);
}

}  // namespace ombrel::viewer
