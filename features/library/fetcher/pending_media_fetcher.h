#pragma once

#include <memory>
#include <string>

#include "features/timeline/contracts/timeline_contracts.h"

namespace ombrel {
class PendingPreviews;
}

namespace ombrel::library {

// Files still waiting to upload answered from their local source (previews, the original file); every other
// file from the wrapped fetcher.
class PendingMediaFetcher final : public MediaFetcher {
 public:
  PendingMediaFetcher(std::shared_ptr<MediaFetcher> inner, std::shared_ptr<PendingPreviews> previews);

  QCoro::Task<std::optional<Bytes>> smallThumbnail(std::string id) override;
  QCoro::Task<std::optional<Bytes>> largeThumbnail(std::string id) override;
  void releaseThumb(const std::string& id, bool large) override;
  QCoro::Task<std::optional<std::string>> mimeOf(std::string id) override;
  // None while the file waits: its local file plays from original().
  QCoro::Task<std::shared_ptr<SeekableOriginal>> openSeekable(std::string id) override;
  // A waiting file's local source, held open until release(); PendingOriginalUnavailable when it cannot
  // be opened. A file that lands meanwhile is read from the store, as its thumbnails are.
  QCoro::Task<std::filesystem::path> original(std::string id, Progress onProgress = {}) override;
  void holdOriginal(const std::string& id) override;
  void releaseOriginal(const std::string& id) override;
  QCoro::Task<> cancelOriginal(std::string id) override;
  // Gives back one use of a waiting file's source opened with original().
  void release(const std::string& id);

  const std::shared_ptr<MediaFetcher>& inner() const { return inner_; }

 private:
  QCoro::Task<std::optional<Bytes>> preview(std::string id, bool large);
  QCoro::Task<std::filesystem::path> pendingOriginal(std::string id, Progress onProgress);

  std::shared_ptr<MediaFetcher> inner_;
  std::shared_ptr<PendingPreviews> previews_;
};

}  // namespace ombrel::library
