#include "features/timeline/snapshots/timeline_snapshot_provider.h"

#include <map>
#include <mutex>

namespace ombrel {

namespace {

// The scope behind each family key, while a member handle of that key lives (the member's notifier keeps
// a copy of its own): a search's scope carries its whole id list, so one that no grid or model holds any
// more goes. The
// rows a list was read with are held only as long as a scope given here still holds them: the newest given
// for the key goes to the stream made next.
class ScopeRegistry {
 public:
  std::shared_ptr<const TimelineScope> remember(const std::string& key, const TimelineScope& scope) {
    std::lock_guard lock(mutex_);
    forgetDropped();
    auto& entry = scopes_[key];
    auto held = entry.scope.lock();
    if (!held) {
      // Not made_shared: the list goes with the last holder, not with the registry's weak pointer.
      held = std::shared_ptr<const TimelineScope>(new TimelineScope(scope.withListedRows(nullptr)));
      entry.scope = held;
      entry.rows.reset();
    }
    if (scope.listedRows()) entry.rows = scope.listedRows();
    return held;
  }
  std::shared_ptr<const TimelineScope> scopeOf(const std::string& key, std::shared_ptr<ListedRows>& rows) {
    std::lock_guard lock(mutex_);
    auto found = scopes_.find(key);
    auto held = found == scopes_.end() ? nullptr : found->second.scope.lock();
    if (!held) throw StateError("no timeline scope for " + key);
    rows = found->second.rows.lock();
    return held;
  }

 private:
  struct Entry {
    std::weak_ptr<const TimelineScope> scope;
    std::weak_ptr<ListedRows> rows;
  };
  // Scopes are few (the grids open and those a search made lately): a pass over them costs nothing.
  void forgetDropped() {
    std::erase_if(scopes_, [](const auto& entry) { return entry.second.scope.expired(); });
  }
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
            std::shared_ptr<ListedRows> rows;
            auto scope = registry().scopeOf(key, rows);
            return std::make_unique<TimelineSnapshotNotifier>(scope->withListedRows(std::move(rows)));
          })) {}

TimelineSnapshotMember TimelineSnapshotFamily::operator()(const TimelineScope& scope) const {
  const std::string key = scope.key();
  auto held = registry().remember(key, scope);
  return TimelineSnapshotMember((*family_)(key), std::move(held));
}

const TimelineSnapshotFamily timelineSnapshotProvider;

}  // namespace ombrel
