#pragma once

#include <functional>
#include <memory>

#include "core_sync/src/db/library_db_fwd.h"
#include "features/library/repository/pending_merge.h"
#include "features/timeline/contracts/timeline_contracts.h"

namespace ombrel {

// Where the waiting uploads come from: the pending store's index stream (every new index, and the current
// one once the store has loaded; any thread) and its current index.
struct PendingFeed {
  using Listener = std::function<void(const PendingIndexPtr&)>;
  std::function<std::shared_ptr<void>(Listener)> indexes;
  std::function<PendingIndexPtr()> current;
};

// The library's lists with the files still waiting to upload shown in their place: the timeline, albums,
// date ranges and capture stamps merge them in, details answer for them from their queue rows; every
// other stream is the library's own.
class PendingTimelineRepository final : public TimelineRepository {
 public:
  PendingTimelineRepository(std::shared_ptr<TimelineRepository> inner, PendingFeed feed,
                            std::shared_ptr<sync::db::LibraryDb> db);

  StreamHandle watchTimeline(StreamSink<EntryList> sink) override;
  StreamHandle watchFavorites(StreamSink<EntryList> sink) override { return inner_->watchFavorites(sink); }
  StreamHandle watchCollection(const std::string& collectionId, StreamSink<EntryList> sink) override;
  StreamHandle watchTrash(StreamSink<EntryList> sink) override { return inner_->watchTrash(sink); }
  StreamHandle watchDateRange(int64_t fromMs, int64_t toMs, StreamSink<EntryList> sink) override;
  StreamHandle watchArchived(StreamSink<EntryList> sink) override { return inner_->watchArchived(sink); }
  StreamHandle watchHidden(StreamSink<EntryList> sink) override { return inner_->watchHidden(sink); }
  StreamHandle watchFiles(FileIdList ids, std::shared_ptr<ListedRows> listed,
                          StreamSink<EntryList> sink) override {
    return inner_->watchFiles(std::move(ids), std::move(listed), sink);
  }
  StreamHandle watchReview(ReviewFilter review, StreamSink<EntryList> sink) override {
    return inner_->watchReview(review, sink);
  }
  StreamHandle watchTag(const TagCount& tag, StreamSink<EntryList> sink) override {
    return inner_->watchTag(tag, sink);
  }
  StreamHandle watchFiltered(const TimelineScope& scope, StreamSink<EntryList> sink) override {
    return inner_->watchFiltered(scope, sink);
  }
  StreamHandle watchEdits(StreamSink<PhotoEditMap> sink) override { return inner_->watchEdits(sink); }
  StreamHandle watchQuarterTurns(StreamSink<QuarterTurnsMap> sink) override {
    return inner_->watchQuarterTurns(sink);
  }
  StreamHandle watchFileDetails(const std::string& id,
                                StreamSink<std::optional<sync::db::FileDetails>> sink) override;
  StreamHandle watchCaptureStamps(StreamSink<CaptureStamps> sink) override;
  StreamHandle watchMapPoints(StreamSink<std::shared_ptr<const MapPoints>> sink) override {
    return inner_->watchMapPoints(sink);
  }
  StreamHandle watchReviewCounts(StreamSink<sync::db::ReviewCounts> sink) override {
    return inner_->watchReviewCounts(sink);
  }
  QCoro::Task<std::optional<sync::db::FileDetails>> fileDetails(std::string id) override;

  // The details a waiting upload shows, from its queue row; none when the id waits no more.
  std::optional<sync::db::FileDetails> pendingDetails(const std::string& id) const;

 private:
  StreamHandle mergedEntries(std::function<StreamHandle(StreamSink<EntryList>)> open,
                             std::function<std::vector<TimelineEntry>(const PendingIndex&)> pendingOf,
                             StreamSink<EntryList> sink);

  std::shared_ptr<TimelineRepository> inner_;
  PendingFeed feed_;
  std::shared_ptr<sync::db::LibraryDb> db_;
};

}  // namespace ombrel
