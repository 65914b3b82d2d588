#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/values/pending_original.h"
#include "core/values/thumb_kind.h"
#include "core_base/src/bytes.h"
#include "core_base/src/clock.h"
#include "core_media/src/media_kind.h"
#include "core_media/src/thumbnailer.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "features/upload/pending/pending_store.h"
#include "features/upload/pipeline/source_registry.h"

namespace ombrel {

// How long a photo-library asset may take to give its thumbnail.
inline constexpr std::chrono::milliseconds kAssetThumbnailLimit{30'000};
// Preview jobs that run at once.
inline constexpr size_t kPreviewJobs = 3;

// The thumbnails of a local file of a kind: none for plain files, unknown kinds and a large edge of 0 or
// less.
std::optional<media::ThumbnailSet> makeThumbnails(const media::Thumbnailer& thumbnailer,
                                                  const std::string& path, media::MediaKind kind,
                                                  int largeEdge = media::kDefaultLargeEdge);

using PreviewBytes = std::optional<Bytes>;
using PreviewResult = std::shared_future<PreviewBytes>;

// Previews of files still waiting to upload, made on demand from their local source and never stored, and
// the local original of such a file while a viewer holds it. At most three jobs run at a time, the newest
// request first; equal requests share one job. Every call is thread-safe; jobs run on worker threads.
class PendingPreviews {
 public:
  using JobKey = std::pair<std::string, ThumbKind>;

  PendingPreviews(std::shared_ptr<sync::db::LibraryDb> db, std::shared_ptr<PendingStore> store,
                  std::shared_ptr<UploadSourceRegistry> sources,
                  std::shared_ptr<media::Thumbnailer> thumbnailer = nullptr,
                  Clock& clock = SystemClock::instance());
  ~PendingPreviews();
  PendingPreviews(const PendingPreviews&) = delete;
  PendingPreviews& operator=(const PendingPreviews&) = delete;

  // The small preview of a queue row.
  PreviewResult previewOfRow(const UploadQueueRow& row);
  void cancelRowPreview(int64_t rowId);
  // The preview of a pending file id.
  PreviewResult preview(const std::string& fileId, ThumbKind kind);
  // Gives up one waiter of a job that has not started; nothing for a started or unknown job.
  void cancelPreview(const JobKey& key);
  // Listed as waiting and not landed yet.
  bool isPending(const std::string& fileId) const;
  // The file still waits in the queue: its row is there and not done; reads the index, so off the UI
  // thread.
  bool inQueue(const std::string& fileId);

  // The path of the pending file's local original, held open until release. Throws
  // PendingOriginalUnavailable.
  std::string original(const std::string& fileId);
  void release(const std::string& fileId);
  void dispose();

  static JobKey rowKey(int64_t rowId) { return {"row:" + std::to_string(rowId), ThumbKind::small}; }

 private:
  struct Job {
    JobKey key;
    std::function<PreviewBytes()> work;
    std::promise<PreviewBytes> promise;
    PreviewResult result;
    int waiters = 1;
    bool started = false;
    bool completed = false;
  };
  using Opening = std::shared_future<std::optional<OpenedSource>>;
  struct Held {
    Opening opening;
    int holders = 1;
  };

  PreviewResult schedule(JobKey key, std::function<PreviewBytes()> work);
  void pumpLocked();
  void workerLoop();
  void run(const std::shared_ptr<Job>& job);
  PreviewBytes previewOf(const std::string& fileId, ThumbKind kind);
  std::optional<UploadQueueRow> rowOf(const std::string& fileId);
  PreviewBytes makePreview(const UploadQueueRow& row, ThumbKind kind);
  PreviewBytes assetThumbnail(const std::shared_ptr<UploadSource>& source, const UploadQueueRow& row,
                              int edge);
  std::optional<OpenedSource> open(const std::string& fileId);
  static void releaseHeld(const Held& held);

  std::shared_ptr<sync::db::LibraryDb> db_;
  std::shared_ptr<PendingStore> store_;
  std::shared_ptr<UploadSourceRegistry> sources_;
  std::shared_ptr<media::Thumbnailer> thumbnailer_;
  Clock& clock_;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<std::shared_ptr<Job>> queue_;
  std::map<JobKey, std::shared_ptr<Job>> jobs_;
  std::deque<std::shared_ptr<Job>> dispatched_;
  std::map<std::string, std::shared_ptr<Held>> held_;
  size_t running_ = 0;
  bool disposed_ = false;
  bool ending_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace ombrel
