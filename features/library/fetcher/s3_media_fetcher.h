#pragma once

#include <QFuture>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/async/worker.h"
#include "features/library/originals/stored_media.h"
#include "features/timeline/contracts/timeline_contracts.h"

namespace ombrel::library {

// Stored library files made viewable on this device, over any object store: thumbnails through the thumbnail
// fetcher (cache, packs, own objects), originals decrypted into the originals cache (one download per file,
// shared by its callers, cancelled when the last one gives up) and seekable readers of chunked originals.
// Lives on the UI thread; its blocking half runs on worker threads. Always held by a shared_ptr.
class S3MediaFetcher final : public MediaFetcher, public std::enable_shared_from_this<S3MediaFetcher> {
 public:
  // Fills in the desktop's MIME table where the parts have none.
  explicit S3MediaFetcher(StoredMediaParts parts);
  ~S3MediaFetcher() override;

  QCoro::Task<std::optional<Bytes>> smallThumbnail(std::string id) override;
  QCoro::Task<std::optional<Bytes>> largeThumbnail(std::string id) override;
  void releaseThumb(const std::string& id, bool large) override;
  // "video/x-msvideo" for an .avi name, else the row's MIME type; none without a row.
  QCoro::Task<std::optional<std::string>> mimeOf(std::string id) override;
  // A reader of a chunked original that is not cached; none for a cached or older-format original.
  QCoro::Task<std::shared_ptr<SeekableOriginal>> openSeekable(std::string id) override;
  QCoro::Task<std::filesystem::path> original(std::string id, Progress onProgress = {}) override;
  void holdOriginal(const std::string& id) override;
  void releaseOriginal(const std::string& id) override;
  QCoro::Task<> cancelOriginal(std::string id) override;

  // Cancels a running download whatever its waiters and waits for its end (files deleted for good).
  QCoro::Task<> cancelDownload(std::string id);
  QCoro::Task<std::shared_ptr<BucketOriginal>> originalFromBucket(std::string id);
  const StoredMedia& stored() const { return *stored_; }
  // Tests: whether a download of the file runs, and how many callers share it.
  bool downloading(const std::string& id) const { return downloads_.contains(id); }
  int downloadWaiters(const std::string& id) const;

 private:
  struct Download;
  QCoro::Task<std::optional<Bytes>> thumbnail(std::string id, ThumbKind kind);
  std::shared_ptr<Download> startDownload(const std::string& id);
  QCoro::Task<> cancelJob(std::shared_ptr<Download> download);

  std::shared_ptr<StoredMedia> stored_;
  std::map<std::string, std::shared_ptr<Download>> downloads_;
};

}  // namespace ombrel::library
