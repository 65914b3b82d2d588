#include "features/timeline/snapshots/timeline_snapshot_provider.h"

#include <map>
#include <mutex>

namespace ombrel {

namespace {

// The scope behind each family key; scopes are few (one per grid a user opened), so they stay. The rows a
// list was read with are held only as long as a scope given here still holds them: the newest given for
// the key goes to the stream made next.
class ScopeRegistry {
 public:
  void remember(const std::string& key, const TimelineScope& scope) {
    std::lock_guard lock(mutex_);
    auto& entry = scopes_.try_emplace(key, Entry{scope.withListedRows(nullptr), {}}).first->second;
    if (scope.listedRows()) entry.rows = scope.listedRows();
  }
  TimelineScope scopeOf(const std::string& key) {
    std::lock_guard lock(mutex_);
    auto found = scopes_.find(key);
    if (found == scopes_.end()) throw StateError("no timeline scope for " + key);
    return found->second.scope.withListedRows(found->second.rows.lock());
  }

 private:
  struct Entry {
    TimelineScope scope;
    std::weak_ptr<ListedRows> rows;
  };
  std::mutex mutex_;
  std::map<std::string, Entry> scopes_;
};

ScopeRegistry& registry() {
  static ScopeRegistry scopes;
  return scopes;
}

// Stops the source first, so no list reaches the feed while it closes.
struct FeedHandle {
  StreamHandle source;
  std::shared_ptr<SnapshotFeed> feed;
  ~FeedHandle() {
    source.reset();
    if (feed) feed->cancel();
  }
};

}  // namespace

StreamHandle TimelineSnapshotNotifier::open(Ref& ref, StreamSink<TimelineSnapshot::Ptr> sink) {
  auto repository = ref.watch(timelineRepositoryProvider);
  auto handle = std::make_shared<FeedHandle>();
  handle->feed = SnapshotFeed::create(std::move(sink));
  handle->source = watchIn(scope_, *repository, handle->feed->input());
  return handle;
}

TimelineSnapshotFamily::TimelineSnapshotFamily()
    : family_(std::make_unique<NotifierProviderFamily<TimelineSnapshotNotifier, std::string>>(
          "timelineSnapshotProvider", [](const std::string& key) {
            return std::make_unique<TimelineSnapshotNotifier>(registry().scopeOf(key));
          })) {}

NotifierFamilyMember<TimelineSnapshotNotifier> TimelineSnapshotFamily::operator()(
    const TimelineScope& scope) const {
  const std::string key = scope.key();
  registry().remember(key, scope);
  return (*family_)(key);
}

const TimelineSnapshotFamily timelineSnapshotProvider;

}  // namespace ombrel
