#pragma once

#include <memory>

#include "features/timeline/contracts/timeline_contracts.h"

#include "core/container/provider_container.h"
#include "core/container/stream_notifier.h"

namespace ombrel {

// The library's implementations, given by start-up; each fails with "wired by the app" until then.
extern const Provider<std::shared_ptr<TimelineRepository>> timelineRepositoryProvider;
extern const Provider<std::shared_ptr<MediaFetcher>> mediaFetcherProvider;
extern const Provider<std::shared_ptr<FileActions>> fileActionsProvider;
extern const Provider<std::shared_ptr<PhotoDragOut>> dragOutProvider;
extern const Provider<std::shared_ptr<PhotoCopies>> photoHandoffProvider;
extern const Provider<std::shared_ptr<LocalCopies>> localFileLocatorProvider;
extern const Provider<std::shared_ptr<BurstMerger>> burstMergerProvider;

// The stored photo edits and quarter turns, from the repository.
class PhotoEditsNotifier : public StreamNotifier<PhotoEditMap> {
 protected:
  StreamHandle open(Ref& ref, StreamSink<PhotoEditMap> sink) override;
};
class QuarterTurnsNotifier : public StreamNotifier<QuarterTurnsMap> {
 protected:
  StreamHandle open(Ref& ref, StreamSink<QuarterTurnsMap> sink) override;
};
extern const NotifierProvider<PhotoEditsNotifier> photoEditsProvider;
extern const NotifierProvider<QuarterTurnsNotifier> quarterTurnsProvider;

// The grid's view of files waiting to upload. The defaults show nothing pending; the library wiring
// overrides them with the pending store, the upload worker's progress and the queue's actions.
class PendingIndexNotifier : public StreamNotifier<PendingIndexPtr> {
 protected:
  StreamHandle open(Ref& ref, StreamSink<PendingIndexPtr> sink) override;
};
class PendingFractionsNotifier : public StreamNotifier<PendingFractions> {
 protected:
  StreamHandle open(Ref& ref, StreamSink<PendingFractions> sink) override;
  // A map equal to the last one changes nothing, so progress rings are not rebuilt for it.
  bool sameValue(const PendingFractions& a, const PendingFractions& b) const override { return a == b; }
};
extern const NotifierProvider<PendingIndexNotifier> pendingIndexProvider;
extern const NotifierProvider<PendingFractionsNotifier> pendingFractionsProvider;
extern const Provider<std::shared_ptr<PendingActions>> pendingActionsProvider;

// How many days a trashed file stays in the trash: 30 until the library tells its own setting.
class TrashRetentionNotifier : public StreamNotifier<int64_t> {
 protected:
  StreamHandle open(Ref& ref, StreamSink<int64_t> sink) override;
  bool sameValue(const int64_t& a, const int64_t& b) const override { return a == b; }
};
extern const NotifierProvider<TrashRetentionNotifier> trashRetentionProvider;

}  // namespace ombrel
