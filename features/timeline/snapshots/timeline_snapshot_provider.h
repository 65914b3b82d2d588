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

// timelineSnapshotProvider(scope): one provider per scope, equal scopes sharing one.
class TimelineSnapshotFamily {
 public:
  TimelineSnapshotFamily();
  NotifierFamilyMember<TimelineSnapshotNotifier> operator()(const TimelineScope& scope) const;

 private:
  std::unique_ptr<NotifierProviderFamily<TimelineSnapshotNotifier, std::string>> family_;
};

extern const TimelineSnapshotFamily timelineSnapshotProvider;

}  // namespace ombrel
