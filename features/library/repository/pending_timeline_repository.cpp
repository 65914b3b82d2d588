#include "features/library/repository/pending_timeline_repository.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThreadPool>
#include <mutex>
#include <utility>
#include <variant>
#include <vector>

#include "core/async/worker.h"
#include "core_media/src/media_kind.h"
#include "core_sync/src/db/upload_queue_queries.h"
#include "features/library/repository/database_timeline_repository.h"

namespace ombrel {

namespace {

void onUiThread(std::function<void()> work) {
  if (auto* app = QCoreApplication::instance())
    QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

// The merge of one stream, off the UI thread: library lists (from the UI thread) and pending indexes (from
// the store's thread) queue here and a pool task works through them in arrival order, one task at a time.
// Merging copies the library's list, so the UI thread only receives the newest result. A notice (the
// library's error or end) goes to the UI thread after the lists queued before it.
template <class T>
class MergeStrand : public std::enable_shared_from_this<MergeStrand<T>> {
 public:
  using List = std::shared_ptr<const std::vector<T>>;
  using Notice = std::function<void()>;
  using Input = std::variant<List, PendingIndexPtr, Notice>;

  MergeStrand(std::function<std::vector<T>(const PendingIndex&)> pendingOf, std::function<void(List)> result)
      : merge_(std::move(pendingOf), [this](const List& list) { produced_ = list; }),
        result_(std::move(result)) {}

  void add(Input input) {
    {
      std::lock_guard lock(mutex_);
      inputs_.push_back(std::move(input));
      if (running_) return;
      running_ = true;
    }
    QThreadPool::globalInstance()->start([self = this->shared_from_this()] { self->drain(); });
  }

 private:
  void drain() {
    for (;;) {
      std::vector<Input> batch;
      {
        std::lock_guard lock(mutex_);
        if (inputs_.empty()) {
          running_ = false;
          return;
        }
        batch.swap(inputs_);
      }
      for (auto& input : batch) {
        if (auto* list = std::get_if<List>(&input)) {
          merge_.library(std::move(*list));
        } else if (auto* index = std::get_if<PendingIndexPtr>(&input)) {
          merge_.index(*index);
        } else {
          flush();
          onUiThread(std::move(std::get<Notice>(input)));
        }
      }
      flush();
    }
  }

  // Only the newest of a batch's lists is still worth showing.
  void flush() {
    if (produced_) result_(std::exchange(produced_, nullptr));
  }

  std::mutex mutex_;
  std::vector<Input> inputs_;
  bool running_ = false;
  // Touched only by the one running drain.
  PendingMerge<T> merge_;
  List produced_;
  std::function<void(List)> result_;
};

// One merged stream: the library's stream and the pending feed into one strand, alive while the handle is
// held.
struct MergedStream {
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
  std::shared_ptr<void> strand;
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
  using List = std::shared_ptr<const std::vector<T>>;
  auto stream = std::make_shared<MergedStream>();
  std::weak_ptr<bool> alive = stream->alive;
  // The list shown before the newest, let go of on the pool: freeing a whole grid's entries is no work for
  // the UI thread. Touched on the UI thread only.
  auto shown = std::make_shared<List>();
  auto strand = std::make_shared<MergeStrand<T>>(std::move(pendingOf), [alive, deliver, shown](List list) {
    onUiThread([alive, deliver, shown, list = std::move(list)] {
      auto live = alive.lock();
      if (!live || !*live) return;
      deliver(list);
      if (auto old = std::exchange(*shown, list))
        QThreadPool::globalInstance()->start([old = std::move(old)]() mutable { old.reset(); });
    });
  });
  stream->strand = strand;
  std::weak_ptr<MergeStrand<T>> weakStrand = strand;
  stream->pending = feed.indexes([weakStrand](const PendingIndexPtr& index) {
    if (auto live = weakStrand.lock(); live && index) live->add(index);
  });
  // Whoever hands the library's list over holds it until the call returns: taken from the next turn of the
  // UI thread's loop, the strand holds it alone, so the merge can put the waiting files into it in place.
  // The library's error and end take the same way, so they stay after the lists before them.
  auto handOn = [alive, weakStrand](typename MergeStrand<T>::Input input) {
    onUiThread([alive, weakStrand, input = std::move(input)]() mutable {
      if (auto live = weakStrand.lock(); live && !alive.expired()) live->add(std::move(input));
    });
  };
  StreamSink<List> librarySink;
  librarySink.onValue = [handOn](const List& list) { handOn(list); };
  librarySink.onError = [alive, handOn, onError](std::exception_ptr failure) {
    if (!onError) return;
    handOn(std::function<void()>([alive, onError, failure] {
      if (auto open = alive.lock(); open && *open) onError(failure);
    }));
  };
  librarySink.onDone = [alive, handOn, onDone] {
    if (!onDone) return;
    handOn(std::function<void()>([alive, onDone] {
      if (auto open = alive.lock(); open && *open) onDone();
    }));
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

StreamHandle PendingTimelineRepository::watchCaptureStamps(StreamSink<CaptureStamps> sink) {
  auto inner = inner_;
  std::function<StreamHandle(StreamSink<CaptureStamps>)> open =
      [inner](StreamSink<CaptureStamps> stampsSink) {
        return inner->watchCaptureStamps(std::move(stampsSink));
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
      sink.onValue, sink.onError, sink.onDone);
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
