#pragma once

#include "features/timeline/contracts/timeline_providers.h"
#include "features/timeline/snapshots/snapshot_feed.h"

namespace ombrel {

// The snapshots of one scope: the repository's entry lists of that scope, grouped into days.
class TimelineSnapshotNotifier : public StreamNotifier<TimelineSnapshot::Ptr> {
 public:
  explicit TimelineSnapshotNotifier(TimelineScope scope) : scope_(std::move(scope)) {}
  const TimelineScope& scope() const { return scope_; }

 protected:
  StreamHandle open(Ref& ref, StreamSink<TimelineSnapshot::Ptr> sink) override;

 private:
  TimelineScope scope_;
};

// A member of timelineSnapshotProvider. Its scope stays known to the family while this handle (or a copy)
// lives, so the member can be built again from its key; the built member's notifier holds a copy. After
// the last of them the scope and its id list go.
class TimelineSnapshotMember : public NotifierFamilyMember<TimelineSnapshotNotifier> {
 public:
  TimelineSnapshotMember(NotifierFamilyMember<TimelineSnapshotNotifier> member,
                         std::shared_ptr<const TimelineScope> scope)
      : NotifierFamilyMember<TimelineSnapshotNotifier>(std::move(member)), scope_(std::move(scope)) {}

 private:
  std::shared_ptr<const TimelineScope> scope_;
};

// timelineSnapshotProvider(scope): one provider per scope, equal scopes sharing one.
class TimelineSnapshotFamily {
 public:
  TimelineSnapshotFamily();
  TimelineSnapshotMember operator()(const TimelineScope& scope) const;

 private:
  std::unique_ptr<NotifierProviderFamily<TimelineSnapshotNotifier, std::string>> family_;
};

extern const TimelineSnapshotFamily timelineSnapshotProvider;

}  // namespace ombrel
