/*
 * Routes a timeline scope to the repository stream that shows it, and defines the providers
 * through which screens reach the library. The providers fall into two groups. Those for library
 * services have builders that throw, so start-up must override them before the first read. Those
 * for pending uploads and trash retention have working defaults that need no library at all. The
 * notifiers for edits and quarter turns open their streams through the repository provider, so
 * they depend on its override too.
 */
#include "features/timeline/contracts/timeline_providers.h"

#include <stdexcept>

namespace ombrel {

namespace {

// Because this never returns, the provider lambdas below can declare a pointer result and still
// have no return statement.
[[noreturn]] void notWired() {
  throw StateError("wired by the app");
}

// Default behind pendingActionsProvider: it asks nothing, removes nothing and reports 0 items
// gone.
class NoPendingActions : public PendingActions {
 public:
  QCoro::Task<int> removeFromQueue(QObject*, std::vector<std::string>) override { co_return 0; }
};

// Must run before the matching optional or pointer is dereferenced in watchIn; `field` only names
// what is absent in the message.
void requireField(bool present, TimelineScopeKind kind, const char* field) {
  if (!present) throw std::invalid_argument(toString(kind) + " scope without " + field);
}

}  // namespace

// The names are indexed by the enum's value, so their order must match MetadataWriteResult: tooNew
// is 3 and gives "MetadataWriteResult.tooNew". A new enum value needs its name at the same
// position, or the index runs past the array.
std::string toString(MetadataWriteResult result) {
  static const char* const names[] = {"written", "unchanged", "unavailable", "tooNew"};
  return std::string("MetadataWriteResult.") + names[static_cast<int>(result)];
}

StreamHandle watchIn(const TimelineScope& scope, TimelineRepository& repository, StreamSink<EntryList> sink) {
  // Filters win over the kind: a filtered collection scope goes here whole and skips the field
  // checks below.
  if (scope.filters()) return repository.watchFiltered(scope, std::move(sink));
  const auto kind = scope.kind();
  switch (kind) {
    case TimelineScopeKind::timeline:
      return repository.watchTimeline(std::move(sink));
    case TimelineScopeKind::favorites:
      return repository.watchFavorites(std::move(sink));
    case TimelineScopeKind::collection:
      requireField(scope.collectionId().has_value(), kind, "collectionId");
      return repository.watchCollection(*scope.collectionId(), std::move(sink));
    case TimelineScopeKind::trash:
      return repository.watchTrash(std::move(sink));
    case TimelineScopeKind::dateRange:
      // Both bounds must be present, but their values are not checked, so a bound of 0 passes and
      // so does a reversed range.
      requireField(scope.fromMs() && scope.toMs(), kind, "fromMs and toMs");
      return repository.watchDateRange(*scope.fromMs(), *scope.toMs(), std::move(sink));
    case TimelineScopeKind::archived:
      return repository.watchArchived(std::move(sink));
    case TimelineScopeKind::hidden:
      return repository.watchHidden(std::move(sink));
    case TimelineScopeKind::files:
      // Only a null list is refused; an empty one is passed on, and the listed rows may be null.
      requireField(scope.ids() != nullptr, kind, "ids");
      return repository.watchFiles(scope.ids(), scope.listedRows(), std::move(sink));
    case TimelineScopeKind::review:
      requireField(scope.reviewFilter().has_value(), kind, "review");
      return repository.watchReview(*scope.reviewFilter(), std::move(sink));
    case TimelineScopeKind::tag:
      requireField(scope.tagCount().has_value(), kind, "tag");
      return repository.watchTag(*scope.tagCount(), std::move(sink));
  }
  // Reached only when the kind holds a value without a case above; without the throw the function
  // would end without a result, which is undefined behaviour.
  throw std::invalid_argument("unknown scope kind");
}

// The lambda must spell out its result type, since a body that only throws would be deduced as
// void.
const Provider<std::shared_ptr<TimelineRepository>> timelineRepositoryProvider(
    "timelineRepositoryProvider", [](Ref&) -> std::shared_ptr<TimelineRepository> { notWired(); },
    Lifetime::keep);

const Provider<std::shared_ptr<MediaFetcher>> mediaFetcherProvider(
    "mediaFetcherProvider", [](Ref&) -> std::shared_ptr<MediaFetcher> { notWired(); }, Lifetime::keep);

const Provider<std::shared_ptr<FileActions>> fileActionsProvider(
    "fileActionsProvider", [](Ref&) -> std::shared_ptr<FileActions> { notWired(); }, Lifetime::keep);

const Provider<std::shared_ptr<PhotoDragOut>> dragOutProvider(
    "dragOutProvider", [](Ref&) -> std::shared_ptr<PhotoDragOut> { notWired(); }, Lifetime::keep);

const Provider<std::shared_ptr<PhotoCopies>> photoHandoffProvider(
    "photoHandoffProvider", [](Ref&) -> std::shared_ptr<PhotoCopies> { notWired(); }, Lifetime::keep);

const Provider<std::shared_ptr<LocalCopies>> localFileLocatorProvider(
    "localFileLocatorProvider", [](Ref&) -> std::shared_ptr<LocalCopies> { notWired(); }, Lifetime::keep);

const Provider<std::shared_ptr<BurstMerger>> burstMergerProvider(
    "burstMergerProvider", [](Ref&) -> std::shared_ptr<BurstMerger> { notWired(); }, Lifetime::keep);

// The repository is looked up through the provider when the stream opens, so an overridden
// repository supplies the edits.
StreamHandle PhotoEditsNotifier::open(Ref& ref, StreamSink<PhotoEditMap> sink) {
  return ref.watch(timelineRepositoryProvider)->watchEdits(std::move(sink));
}

StreamHandle QuarterTurnsNotifier::open(Ref& ref, StreamSink<QuarterTurnsMap> sink) {
  return ref.watch(timelineRepositoryProvider)->watchQuarterTurns(std::move(sink));
}

const NotifierProvider<PhotoEditsNotifier> photoEditsProvider("photoEditsProvider");
const NotifierProvider<QuarterTurnsNotifier> quarterTurnsProvider("quarterTurnsProvider");

// Reads no other provider, so the grid can show its photos before any pending store is wired.
StreamHandle PendingIndexNotifier::open(Ref&, StreamSink<PendingIndexPtr> sink) {
  return justValue(PendingIndex::empty(), sink);
}

StreamHandle PendingFractionsNotifier::open(Ref&, StreamSink<PendingFractions> sink) {
  return justValue(PendingFractions{}, sink);
}

const NotifierProvider<PendingIndexNotifier> pendingIndexProvider("pendingIndexProvider");
const NotifierProvider<PendingFractionsNotifier> pendingFractionsProvider("pendingFractionsProvider");

// Unlike the service providers above, this builds a real object, so callers can use it without an
// override.
const Provider<std::shared_ptr<PendingActions>> pendingActionsProvider(
    "pendingActionsProvider",
    [](Ref&) -> std::shared_ptr<PendingActions> { return std::make_shared<NoPendingActions>(); },
    Lifetime::keep);

StreamHandle TrashRetentionNotifier::open(Ref&, StreamSink<int64_t> sink) {
  return justValue(int64_t{30}, sink);
}

const NotifierProvider<TrashRetentionNotifier> trashRetentionProvider("trashRetentionProvider");

}  // namespace ombrel
