#include "features/library/repository/pending_timeline_repository.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "core/async/worker.h"
#include "core_media/src/media_kind.h"
#include "core_sync/src/db/upload_queue_queries.h"
#include "features/library/repository/database_timeline_repository.h"

namespace ombrel {

namespace {

// Pending indexes arrive on the store's own thread; the merge runs on the UI thread.
void onUiThread(std::function<void()> work) {
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

// One merged stream: the library's stream and the pending feed into one PendingMerge, alive while the
// handle is held.
template <class T>
struct MergedStream {
  using List = std::shared_ptr<const std::vector<T>>;
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
  std::unique_ptr<PendingMerge<T>> merge;
  StreamHandle library;
  std::shared_ptr<void> pending;
  ~MergedStream() {
    *alive = false;
    pending.reset();
    library.reset();
  }
};

template <class T>
StreamHandle openMerged(
    const PendingFeed& feed,
    const std::function<StreamHandle(StreamSink<std::shared_ptr<const std::vector<T>>>)>& open,
    std::function<std::vector<T>(const PendingIndex&)> pendingOf,
    std::function<void(const std::shared_ptr<const std::vector<T>>&)> deliver,
    std::function<void(std::exception_ptr)> onError, std::function<void()> onDone) {
  auto stream = std::make_shared<MergedStream<T>>();
  std::weak_ptr<bool> alive = stream->alive;
  stream->merge = std::make_unique<PendingMerge<T>>(std::move(pendingOf), [alive, deliver](const auto& list) {
    if (!alive.expired()) deliver(list);
  });
  auto* merge = stream->merge.get();
  stream->pending = feed.indexes([alive, merge](const PendingIndexPtr& index) {
    onUiThread([alive, merge, index] {
      if (auto live = alive.lock(); live && *live) merge->index(index);
    });
  });
  StreamSink<std::shared_ptr<const std::vector<T>>> librarySink;
  librarySink.onValue = [alive, merge](const std::shared_ptr<const std::vector<T>>& list) {
    if (auto live = alive.lock(); live && *live) merge->library(list);
  };
  librarySink.onError = [alive, onError](std::exception_ptr failure) {
    if (!alive.expired() && onError) onError(failure);
  };
  librarySink.onDone = [alive, onDone] {
    if (!alive.expired() && onDone) onDone();
  };
  stream->library = open(std::move(librarySink));
  return stream;
}

std::optional<sync::db::FileDetails> pendingDetailsOf(const PendingIndexPtr& index,
                                                      const std::shared_ptr<sync::db::LibraryDb>& db,
                                                      const std::string& id) {
  if (!index || !db) return std::nullopt;
  auto item = index->lookup(id);
  if (!item) return std::nullopt;
  auto row = sync::db::queueRowById(*db, item->rowId);
  if (!row) return std::nullopt;
  const auto& f = row->fields();
  sync::db::FileDetails details;
  details.fileName = f.displayName;
  // By the name alone: the display name is not a path to open.
  details.mime = f.mime ? *f.mime : media::mimeTypeFor(std::nullopt, std::string_view(f.displayName));
  details.sizeBytes = f.sizeBytes;
  details.width = details.storedWidth = f.width.value_or(0);
  details.height = details.storedHeight = f.height.value_or(0);
  details.durationMs = f.durationMs;
  details.captureMs = f.captureMs.value_or(f.createdMs);
  details.tzOffsetMin = f.tzOffsetMin;
  if (f.captureSource) details.captureSource = sync::db::captureSourceNamed(*f.captureSource);
  details.pending = true;
  return details;
}

}  // namespace

PendingTimelineRepository::PendingTimelineRepository(std::shared_ptr<TimelineRepository> inner,
                                                     PendingFeed feed,
                                                     std::shared_ptr<sync::db::LibraryDb> db)
    : inner_(std::move(inner)), feed_(std::move(feed)), db_(std::move(db)) {
  if (!inner_ || !feed_.indexes || !feed_.current)
    throw std::invalid_argument("PendingTimelineRepository needs a library and a pending feed");
}

StreamHandle PendingTimelineRepository::mergedEntries(
    std::function<StreamHandle(StreamSink<EntryList>)> open,
    std::function<std::vector<TimelineEntry>(const PendingIndex&)> pendingOf, StreamSink<EntryList> sink) {
  return openMerged<TimelineEntry>(feed_, open, std::move(pendingOf), sink.onValue, sink.onError,
                                   sink.onDone);
}

StreamHandle PendingTimelineRepository::watchTimeline(StreamSink<EntryList> sink) {
  auto inner = inner_;
  return mergedEntries(
      [inner](StreamSink<EntryList> librarySink) { return inner->watchTimeline(librarySink); },
      [](const PendingIndex& index) { return index.entries(); }, std::move(sink));
}

StreamHandle PendingTimelineRepository::watchCollection(const std::string& collectionId,
                                                        StreamSink<EntryList> sink) {
  auto inner = inner_;
  return mergedEntries(
      [inner, collectionId](StreamSink<EntryList> librarySink) {
        return inner->watchCollection(collectionId, librarySink);
      },
      [collectionId](const PendingIndex& index) { return *index.entriesFor(collectionId); }, std::move(sink));
}

StreamHandle PendingTimelineRepository::watchDateRange(int64_t fromMs, int64_t toMs,
                                                       StreamSink<EntryList> sink) {
  auto inner = inner_;
  return mergedEntries(
      [inner, fromMs, toMs](StreamSink<EntryList> librarySink) {
        return inner->watchDateRange(fromMs, toMs, librarySink);
      },
      [fromMs, toMs](const PendingIndex& index) {
        std::vector<TimelineEntry> inRange;
        for (const auto& entry : index.entries())
          if (library_repository::inDayRange(entry.captureMs, entry.tzOffsetMin, fromMs, toMs))
            inRange.push_back(entry);
        return inRange;
      },
      std::move(sink));
}

StreamHandle PendingTimelineRepository::watchCaptureStamps(StreamSink<std::vector<CaptureStamp>> sink) {
  using Stamps = std::shared_ptr<const std::vector<CaptureStamp>>;
  auto inner = inner_;
  std::function<StreamHandle(StreamSink<Stamps>)> open = [inner](StreamSink<Stamps> stampsSink) {
    StreamSink<std::vector<CaptureStamp>> plain;
    plain.onValue = [onValue = stampsSink.onValue](const std::vector<CaptureStamp>& stamps) {
      onValue(std::make_shared<const std::vector<CaptureStamp>>(stamps));
    };
    plain.onError = stampsSink.onError;
    plain.onDone = stampsSink.onDone;
    return inner->watchCaptureStamps(plain);
  };
  return openMerged<CaptureStamp>(
      feed_, open,
      [](const PendingIndex& index) {
        std::vector<CaptureStamp> stamps;
        stamps.reserve(index.entries().size());
        for (const auto& entry : index.entries())
          stamps.push_back(CaptureStamp{entry.id, entry.captureMs, entry.tzOffsetMin});
        return stamps;
      },
      [onValue = sink.onValue](const Stamps& stamps) { onValue(*stamps); }, sink.onError, sink.onDone);
}

StreamHandle PendingTimelineRepository::watchFileDetails(
    const std::string& id, StreamSink<std::optional<sync::db::FileDetails>> sink) {
  StreamSink<std::optional<sync::db::FileDetails>> filled = sink;
  // The stream may outlive this repository (it is rebuilt with the index): it keeps what it reads.
  filled.onValue = [current = feed_.current, db = db_, id,
                    onValue = sink.onValue](const std::optional<sync::db::FileDetails>& details) {
    onValue(details ? details : pendingDetailsOf(current(), db, id));
  };
  return inner_->watchFileDetails(id, std::move(filled));
}

QCoro::Task<std::optional<sync::db::FileDetails>> PendingTimelineRepository::fileDetails(std::string id) {
  auto inner = inner_;
  auto asked = inner->fileDetails(id);
  auto details = co_await std::move(asked);
  if (details) co_return details;
  auto index = feed_.current();
  auto db = db_;
  auto work = onWorker([index, db, id] { return pendingDetailsOf(index, db, id); });
  co_return co_await std::move(work);
}

std::optional<sync::db::FileDetails> PendingTimelineRepository::pendingDetails(const std::string& id) const {
  return pendingDetailsOf(feed_.current(), db_, id);
}

}  // namespace ombrel
