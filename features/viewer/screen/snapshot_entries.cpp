/*
 * Two container subscriptions feed the viewer: one replaces the held snapshot, the other the
 * pending index, and both end in changed(). The lookups answer from whatever arrived last, so
 * until then they find nothing and call nothing gone. Finding an entry also records its id, which
 * is what lets a later snapshot without it count as gone.
 */
#include "features/viewer/screen/snapshot_entries.h"

namespace ombrel::viewer {

SnapshotViewerEntries::SnapshotViewerEntries(ProviderContainer& container, const TimelineScope& scope)
    : container_(container) {
  subscription_ = container.listen(
      timelineSnapshotProvider(scope),
      [this](const AsyncValue<TimelineSnapshot::Ptr>& value) {
        // A state without a value leaves the last snapshot standing, so the viewer keeps its
        // entries meanwhile.
        if (value.value()) take(*value.value());
      },
      true, [](std::exception_ptr) {});
  pendingSubscription_ = container.listen(
      pendingIndexProvider,
      [this](const AsyncValue<PendingIndexPtr>& value) {
        if (!value.value()) return;
        pending_ = *value.value();
        changed();
      },
      true, [](std::exception_ptr) {});
}

QCoro::Task<std::optional<std::string>> SnapshotViewerEntries::fileNameOf(std::string id) {
  std::shared_ptr<TimelineRepository> repository;
  try {
    repository = container_.read(timelineRepositoryProvider);
  } catch (...) {
    co_return std::nullopt;
  }
  if (!repository) co_return std::nullopt;
  std::optional<sync::db::FileDetails> details;
  try {
    auto read = repository->fileDetails(id);
    details = co_await std::move(read);
  } catch (...) {
    co_return std::nullopt;
  }
  if (!details) co_return std::nullopt;
  co_return std::optional<std::string>(details->fileName);
}

std::optional<PendingPhase> SnapshotViewerEntries::pendingPhaseOf(const std::string& id) const {
  if (!pending_) return std::nullopt;
  auto item = pending_->lookup(id);
  if (!item) return std::nullopt;
  return item->phase;
}

void SnapshotViewerEntries::take(TimelineSnapshot::Ptr snapshot) {
  snapshot_ = std::move(snapshot);
  changed();
}

std::optional<TimelineEntry> SnapshotViewerEntries::entryOf(const std::string& id) const {
  if (!snapshot_) return std::nullopt;
  const TimelineEntry* entry = snapshot_->entryOf(id);
  if (!entry) return std::nullopt;
  // Only a hit is recorded: an id asked for too early must not read as gone later.
  seen_.insert(id);
  return *entry;
}

bool SnapshotViewerEntries::isGone(const std::string& id) const {
  // Asks the snapshot directly, so the check itself records nothing.
  return snapshot_ && seen_.contains(id) && !snapshot_->entryOf(id);
}

}  // namespace ombrel::viewer
