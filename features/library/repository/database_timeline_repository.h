#pragma once

#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/throttled_query/throttled_query.h"
#include "core_base/src/thread_priority.h"
#include "features/timeline/contracts/timeline_contracts.h"

namespace ombrel {

// The library's entry lists and per-file facts, read from the local index and kept live: each stream
// runs its query when opened and again after the tables behind it change. Grid streams follow the
// person's own edits at once; the heavy aggregates wait a little and follow the upload drain's pace.
class DatabaseTimelineRepository final : public TimelineRepository {
 public:
  struct Options {
    std::shared_ptr<sync::db::LibraryDb> db;
    // Either may be missing: the streams then run without pacing, or without the edit window.
    QPointer<QueryPace> pace;
    QPointer<UserEdits> edits;
    std::shared_ptr<const media::PhotoEditCodec> editCodec;
    Clock* clock = nullptr;  // the system clock when none
    // A grid stream's first run gives this many newest rows ahead of the whole list (none when 0).
    size_t firstPageRows = kFirstPageRows;
  };
  // About two screens of cells in a large window at the default zoom level.
  static constexpr size_t kFirstPageRows = 160;
  explicit DatabaseTimelineRepository(Options options);

  StreamHandle watchTimeline(StreamSink<EntryList> sink) override;
  StreamHandle watchFavorites(StreamSink<EntryList> sink) override;
  StreamHandle watchCollection(const std::string& collectionId, StreamSink<EntryList> sink) override;
  StreamHandle watchTrash(StreamSink<EntryList> sink) override;
  StreamHandle watchDateRange(int64_t fromMs, int64_t toMs, StreamSink<EntryList> sink) override;
  StreamHandle watchArchived(StreamSink<EntryList> sink) override;
  StreamHandle watchHidden(StreamSink<EntryList> sink) override;
  // A list given with the rows it was read with starts from them while nothing was committed since.
  StreamHandle watchFiles(FileIdList ids, std::shared_ptr<ListedRows> listed,
                          StreamSink<EntryList> sink) override;
  StreamHandle watchReview(ReviewFilter review, StreamSink<EntryList> sink) override;
  StreamHandle watchTag(const TagCount& tag, StreamSink<EntryList> sink) override;
  // The grid base's rows narrowed by the scope's filters.
  StreamHandle watchFiltered(const TimelineScope& scope, StreamSink<EntryList> sink) override;
  StreamHandle watchEdits(StreamSink<PhotoEditMap> sink) override;
  StreamHandle watchQuarterTurns(StreamSink<QuarterTurnsMap> sink) override;
  StreamHandle watchFileDetails(const std::string& id,
                                StreamSink<std::optional<sync::db::FileDetails>> sink) override;
  StreamHandle watchCaptureStamps(StreamSink<CaptureStamps> sink) override;
  // The map's points come with the places feature; until then one value without points.
  StreamHandle watchMapPoints(StreamSink<std::shared_ptr<const MapPoints>> sink) override;
  StreamHandle watchReviewCounts(StreamSink<sync::db::ReviewCounts> sink) override;
  QCoro::Task<std::optional<sync::db::FileDetails>> fileDetails(std::string id) override;

 private:
  enum class Follow { edits, paced, lagged, plain };
  template <class R>
  StreamHandle live(sync::db::TableSet tables, Follow follow, std::function<R(sync::db::DbContext&)> compute,
                    StreamSink<R> sink, std::function<bool(const R&, const R&)> same = {});
  StreamHandle gridStream(sync::db::TableSet tables, std::string sql, std::vector<sync::db::DbValue> args,
                          StreamSink<EntryList> sink);

  Options options_;
};

// Helpers the repository's queries share; public for their tests.
namespace library_repository {

// True when a capture falls in [fromMs, toMs): by the clock where it was taken when its offset is known,
// against the local wall time of both bounds; else by the instant itself.
bool inDayRange(int64_t captureMs, std::optional<int64_t> tzOffsetMin, int64_t fromMs, int64_t toMs);
// Runs `work` at kBelowUiNice (or lower, as the caller's) and waits for it; its failure is the caller's.
// The calling thread's priority is as it was afterwards: where it could not rise again, the work runs on
// a thread of its own.
using ombrel::kBelowUiNice;
void belowUiThread(const std::function<void()>& work);
// The visible files' stamps, newest first (ties by id); rows whose time or offset is not a whole number are
// skipped, a missing time reads 0.
std::vector<CaptureStamp> captureStampsIn(sync::db::DbContext& context);

// What the map's located rows hold, in any order: their number and a sum of one hash per row of its rowid,
// coordinates and capture time. Another row, a moved photo or a changed time changes it.
class LocatedPrint {
 public:
  void add(int64_t rowid, double lat, double lon, bool noCapture, int64_t captureMs);
  bool operator==(const LocatedPrint&) const = default;

 private:
  uint64_t rows_ = 0;
  uint64_t sum_ = 0;
};

}  // namespace library_repository

}  // namespace ombrel
