#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include "core/container/stream_notifier.h"
#include "core/throttled_query/throttled_query.h"
#include "features/timeline/model/timeline_snapshot.h"

namespace ombrel {

struct SnapshotBuildOptions {
  // Lists this long or longer are grouped on a worker.
  size_t workerThreshold = 4000;
  // The texts of the labels, made on the UI thread; by default the current locale's.
  std::function<std::shared_ptr<const DayTexts>()> texts;
};

// Groups a list into a snapshot: at once on the UI thread, or on a worker when the list is long.
QCoro::Task<TimelineSnapshot::Ptr> buildSnapshot(EntryList entries, SnapshotBuildOptions options = {});

// Turns a stream of entry lists into a stream of snapshots. One build runs at a time; lists that arrive
// meanwhile replace each other, and only the newest is built. A list that changes no day reuses the
// previous grouping, and one that changes nothing emits nothing. A failed build is an error of the stream,
// which goes on with the next list.
class SnapshotFeed : public std::enable_shared_from_this<SnapshotFeed> {
 public:
  static std::shared_ptr<SnapshotFeed> create(StreamSink<TimelineSnapshot::Ptr> sink,
                                              SnapshotBuildOptions options = {});
  // What the source of entry lists feeds.
  StreamSink<EntryList> input();
  void pause() { stream_->pause(); }
  void resume() { stream_->resume(); }
  // Drops the waiting list; nothing more is emitted.
  void cancel() { stream_->cancel(); }

 private:
  struct Shared {
    TimelineSnapshot::Ptr previous;
    SnapshotBuildOptions options;
  };
  SnapshotFeed() = default;
  std::shared_ptr<Shared> shared_;
  std::unique_ptr<PacedStream<EntryList, TimelineSnapshot::Ptr>> stream_;
};

}  // namespace ombrel
