#pragma once

// How the grids and the viewer read and act on the library without knowing how it is stored. The library
// wiring implements these; until start-up overrides their providers, reading them fails with
// "wired by the app".

#include <qcoro/qcorotask.h>
#include <QObject>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/container/stream_notifier.h"
#include "core_base/src/bytes.h"
#include "core_base/src/json.h"
#include "core_media/src/edit/photo_edit.h"
#include "core_sync/src/db/file_details.h"
#include "core_sync/src/db/view_queries.h"
#include "features/timeline/model/capture_stamp.h"
#include "features/timeline/model/pending_index.h"
#include "features/timeline/model/timeline_scope.h"
#include "features/timeline/model/timeline_snapshot.h"

namespace ombrel {

// Random access to an original's bytes (video playback); made and owned by the library side.
class SeekableOriginal;
// The located files of the map; owned by the places subsystem.
struct MapPoints;

enum class MetadataWriteResult { written, unchanged, unavailable, tooNew };
// "MetadataWriteResult.written" and so on.
std::string toString(MetadataWriteResult result);

using PhotoEditMap = std::map<std::string, media::PhotoEdit>;
using QuarterTurnsMap = std::map<std::string, int64_t>;

// The entry lists and per-file facts the grids show. Every stream gives the current value first and again
// after each change; entry lists are newest first (capture time descending, ties by id ascending), a whole
// new list each time, with equal field values for equal stored values. The timeline's and an album's
// streams may give the newest rows of the list first, marked (`isFirstPage`), then the whole list, so a
// grid's first screen shows before a large library is read.
class TimelineRepository {
 public:
  virtual ~TimelineRepository() = default;
  virtual StreamHandle watchTimeline(StreamSink<EntryList> sink) = 0;
  virtual StreamHandle watchFavorites(StreamSink<EntryList> sink) = 0;
  virtual StreamHandle watchCollection(const std::string& collectionId, StreamSink<EntryList> sink) = 0;
  virtual StreamHandle watchTrash(StreamSink<EntryList> sink) = 0;
  virtual StreamHandle watchDateRange(int64_t fromMs, int64_t toMs, StreamSink<EntryList> sink) = 0;
  virtual StreamHandle watchArchived(StreamSink<EntryList> sink) = 0;
  virtual StreamHandle watchHidden(StreamSink<EntryList> sink) = 0;
  // `listed`: the rows the list was read with, to start from while they hold; may be null.
  virtual StreamHandle watchFiles(FileIdList ids, std::shared_ptr<ListedRows> listed,
                                  StreamSink<EntryList> sink) = 0;
  virtual StreamHandle watchReview(ReviewFilter review, StreamSink<EntryList> sink) = 0;
  virtual StreamHandle watchTag(const TagCount& tag, StreamSink<EntryList> sink) = 0;
  // The scope's files narrowed by its search filters.
  virtual StreamHandle watchFiltered(const TimelineScope& scope, StreamSink<EntryList> sink) = 0;
  virtual StreamHandle watchEdits(StreamSink<PhotoEditMap> sink) = 0;
  virtual StreamHandle watchQuarterTurns(StreamSink<QuarterTurnsMap> sink) = 0;
  virtual StreamHandle watchFileDetails(const std::string& id,
                                        StreamSink<std::optional<sync::db::FileDetails>> sink) = 0;
  virtual StreamHandle watchCaptureStamps(StreamSink<CaptureStamps> sink) = 0;
  virtual StreamHandle watchMapPoints(StreamSink<std::shared_ptr<const MapPoints>> sink) = 0;
  virtual StreamHandle watchReviewCounts(StreamSink<sync::db::ReviewCounts> sink) = 0;
  // Once, also for files still waiting to upload.
  virtual QCoro::Task<std::optional<sync::db::FileDetails>> fileDetails(std::string id) = 0;
};

// Opens the stream of entries a scope shows: filtered scopes read watchFiltered, the others their kind's
// stream. A scope without the field its kind needs fails with std::invalid_argument.
StreamHandle watchIn(const TimelineScope& scope, TimelineRepository& repository, StreamSink<EntryList> sink);

// Thumbnails and originals. Callers of an original bracket the use: holdOriginal first, exactly one
// releaseOriginal when done or given up; one who stops waiting for a download calls cancelOriginal.
class MediaFetcher {
 public:
  using Progress = std::function<void(int64_t received, int64_t total)>;
  virtual ~MediaFetcher() = default;
  // Encoded image bytes, or none when the file has no such thumbnail.
  virtual QCoro::Task<std::optional<Bytes>> smallThumbnail(std::string id) = 0;
  virtual QCoro::Task<std::optional<Bytes>> largeThumbnail(std::string id) = 0;
  // A thumbnail provider of the file stopped being watched.
  virtual void releaseThumb(const std::string& id, bool large) = 0;
  virtual QCoro::Task<std::optional<std::string>> mimeOf(std::string id) = 0;
  virtual QCoro::Task<std::shared_ptr<SeekableOriginal>> openSeekable(std::string id) = 0;
  // The original's plain bytes in a local file: the cached one (progress (1, 1) once) or a download,
  // joined when one runs already.
  virtual QCoro::Task<std::filesystem::path> original(std::string id, Progress onProgress = {}) = 0;
  virtual void holdOriginal(const std::string& id) = 0;
  virtual void releaseOriginal(const std::string& id) = 0;
  // One waiter fewer; the last one cancels the download and this completes once it has ended.
  virtual QCoro::Task<> cancelOriginal(std::string id) = 0;
};

// The metadata change of writeMetadata: from the file's metadata to the patch to write, or none for none.
using MetadataChange = std::function<std::optional<Json>(const Json& metadata)>;

// Everything a user does to files from a grid, a menu or the viewer. The operations that change files
// report to the user themselves (toasts) and register their undo entries; callers only sequence on them.
// `context` is the screen object that dialogs and pickers open over.
class FileActions {
 public:
  virtual ~FileActions() = default;
  virtual QCoro::Task<> setFavorite(std::vector<std::string> ids, bool favorite) = 0;
  virtual QCoro::Task<> trash(std::vector<std::string> ids, std::function<void()> onUndo = {}) = 0;
  virtual QCoro::Task<> restore(std::vector<std::string> ids, std::function<void()> onUndo = {}) = 0;
  // The caller has asked "Delete permanently?" already.
  virtual QCoro::Task<> deletePermanently(std::vector<std::string> ids) = 0;
  virtual QCoro::Task<> rotate(std::vector<std::string> ids, int turns = 1) = 0;
  virtual QCoro::Task<> confirmDates(std::vector<std::string> ids) = 0;
  virtual QCoro::Task<> setDate(QObject* context, std::vector<std::string> ids) = 0;
  virtual QCoro::Task<bool> editDetails(QObject* context, std::vector<std::string> ids) = 0;
  // Stars 1..5, or none to clear.
  virtual QCoro::Task<> setRating(std::vector<std::string> ids, std::optional<int> stars) = 0;
  // Asks for an album, then adds.
  virtual QCoro::Task<> addToAlbum(QObject* context, std::vector<std::string> ids) = 0;
  virtual QCoro::Task<> addToCollection(std::vector<std::string> ids, std::string collectionId) = 0;
  virtual QCoro::Task<> moveToAlbum(QObject* context, std::vector<std::string> ids,
                                    std::string fromCollectionId) = 0;
  virtual QCoro::Task<> removeFromAlbum(std::vector<std::string> ids, std::string collectionId) = 0;
  virtual QCoro::Task<> exportFiles(QObject* context, std::vector<std::string> ids) = 0;
  virtual QCoro::Task<> openElsewhere(QObject* context, std::string id) = 0;
  virtual QCoro::Task<MetadataWriteResult> writeMetadata(std::string id, MetadataChange change) = 0;
  virtual QCoro::Task<bool> saveEdit(std::string id, std::optional<media::PhotoEdit> edit,
                                     std::string undoLabel, int quarterTurns,
                                     std::optional<std::string> announce = std::nullopt) = 0;
};

// Merges photos of a burst into one new photo, aligned to `reference` when given; reports through toasts.
class BurstMerger {
 public:
  virtual ~BurstMerger() = default;
  virtual void merge(std::vector<std::string> ids, std::optional<std::string> reference) = 0;
};

// What can be done to files still waiting to upload.
class PendingActions {
 public:
  virtual ~PendingActions() = default;
  // Asks, then removes the waiting items that are not uploading right now; gives how many went.
  virtual QCoro::Task<int> removeFromQueue(QObject* context, std::vector<std::string> ids) = 0;
};

// Photos leaving the window as files: the desktop's drag of files that are written only when the drop
// target asks for them.
class PhotoDragOut {
 public:
  virtual ~PhotoDragOut() = default;
  // Starts a drag out of `ids`, `anchor` first; true when the drag began.
  virtual QCoro::Task<bool> start(std::vector<std::string> ids, std::string anchor) = 0;
};

// Files handed to the desktop as plain copies: the clipboard takes them as files.
class PhotoCopies {
 public:
  virtual ~PhotoCopies() = default;
  // `hidden`: the files come from the hidden items. `smaller`: photos as 1600-pixel copies.
  virtual QCoro::Task<> copyFiles(QObject* context, std::vector<std::string> ids, bool hidden,
                                  bool smaller) = 0;
};

// The copies of library files that lie on this computer, in its watched folders.
class LocalCopies {
 public:
  virtual ~LocalCopies() = default;
  // Whether a copy of the file is there to show.
  virtual QCoro::Task<bool> hasLocalFile(std::string id) = 0;
  // Shows the first copy found in the file manager, or says that the file is no longer there.
  virtual QCoro::Task<> revealLocalCopy(std::string id) = 0;
  // Shows one file of a watched folder in the file manager, or says why it cannot.
  virtual QCoro::Task<> reveal(std::string path) = 0;
};

// Upload-queue row id to the share of its upload that is done (0..1).
using PendingFractions = std::map<int64_t, double>;

}  // namespace ombrel
