/*
 * Turns entry lists into day-grouped snapshots, reusing the last emitted one where it can. Lists
 * enter through input(), pass the paced stream to convertList(), which tries updatedWith() and
 * falls back to buildSnapshot(), and leave through the sink. The last emitted snapshot lives in
 * Shared, and the next conversion starts from it. The callbacks hold Shared or the feed weakly, so
 * a late event does not prolong the feed's life.
 */
#include "features/timeline/snapshots/snapshot_feed.h"

#include "core/async/worker.h"
#include "features/timeline/snapshots/locale_day_texts.h"

namespace ombrel {

namespace {

// Parameters are taken by value because the coroutine's frame must own them across the suspension;
// keep holds the feed's shared state until the conversion ends.
QCoro::Task<TimelineSnapshot::Ptr> convertList(std::shared_ptr<void> keep, TimelineSnapshot::Ptr previous,
                                               EntryList entries, SnapshotBuildOptions options) {
  (void)keep;
  if (previous) {
    if (auto updated = TimelineSnapshot::updatedWith(previous, entries)) co_return updated;
  }
  auto build = buildSnapshot(std::move(entries), std::move(options));
  TimelineSnapshot::Ptr snapshot = co_await std::move(build);
  co_return snapshot;
}

}  // namespace

QCoro::Task<TimelineSnapshot::Ptr> buildSnapshot(EntryList entries, SnapshotBuildOptions options) {
  std::shared_ptr<const DayTexts> texts =
      options.texts ? options.texts() : std::make_shared<const LocaleDayTexts>(QLocale());
  // A null list takes this path too. With the default threshold, 3999 entries are grouped here and
  // 4000 go to the worker.
  if (!entries || entries->size() < options.workerThreshold) {
    co_return TimelineSnapshot::fromEntries(std::move(entries), *texts);
  }
  // The list is shared and never changes: the worker reads it as it stands, and the UI thread spends
  // nothing on it (a copy made here would hold back the first screen's frames).
  auto group = [entries = std::move(entries), texts]() mutable {
    return TimelineSnapshot::fromEntries(std::move(entries), *texts);
  };
  // Named steps: GCC 12 mishandles lambdas and temporaries inside a co_await expression.
  auto work = onWorker(std::move(group));
  TimelineSnapshot::Ptr snapshot = co_await std::move(work);
  co_return snapshot;
}

std::shared_ptr<SnapshotFeed> SnapshotFeed::create(StreamSink<TimelineSnapshot::Ptr> sink,
                                                   SnapshotBuildOptions options) {
  // std::make_shared cannot reach the private constructor.
  std::shared_ptr<SnapshotFeed> feed(new SnapshotFeed());
  feed->shared_ = std::make_shared<Shared>();
  feed->shared_->options = std::move(options);
  std::weak_ptr<Shared> weak = feed->shared_;
  auto onValue = [weak, sink](const TimelineSnapshot::Ptr& snapshot) {
    auto shared = weak.lock();
    if (!shared || snapshot == shared->previous) return;
    // Recorded before the sink runs, so whatever the sink sets off already compares against this
    // snapshot. The sink must have an onValue; its other two callbacks may be empty.
    shared->previous = snapshot;
    sink.onValue(snapshot);
  };
  auto onError = [sink](std::exception_ptr error) {
    if (sink.onError) sink.onError(error);
  };
  auto onDone = [sink] {
    if (sink.onDone) sink.onDone();
  };
  feed->stream_ = std::make_unique<PacedStream<EntryList, TimelineSnapshot::Ptr>>(
      [weak](EntryList entries) -> QCoro::Task<TimelineSnapshot::Ptr> {
        // This lambda is no coroutine itself: the state travels on as convertList's arguments, so
        // no capture has to survive the suspension.
        auto shared = weak.lock();
        if (!shared) throw std::runtime_error("snapshot feed closed");
        return convertList(shared, shared->previous, std::move(entries), shared->options);
      },
      std::move(onValue), std::move(onError), std::move(onDone));
  return feed;
}

StreamSink<EntryList> SnapshotFeed::input() {
  std::weak_ptr<SnapshotFeed> weak = weak_from_this();
  StreamSink<EntryList> sink;
  sink.onValue = [weak](const EntryList& entries) {
    if (auto feed = weak.lock()) feed->stream_->add(entries);
  };
  sink.onError = [weak](std::exception_ptr error) {
    if (auto feed = weak.lock()) feed->stream_->addError(error);
  };
  sink.onDone = [weak] {
    if (auto feed = weak.lock()) feed->stream_->end();
  };
  return sink;
}

}  // namespace ombrel
