#pragma once

// The upload source of Photos items: reads an item back from the Photos library (as shown, its Live clip or
// the original behind an edit), downloads from iCloud when the selection allows it, and after an upload
// queues the item's companions and joins the further albums the scan recorded. Never registered on Linux.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "core_sync/src/db/library_db_fwd.h"
#include "features/apple_photos/library/photo_library.h"
#include "features/apple_photos/scan/photo_scanner.h"
#include "features/upload/pipeline/upload_source.h"

namespace ombrel::apple_photos {

// The iCloud downloads under way (queue-row id to the fraction done) and the totals since the source was
// made. A new value replaces the old one on every change.
struct IcloudActivity {
  std::map<int64_t, double> downloads;
  int64_t finished = 0;
  int64_t failed = 0;
  int64_t bytes = 0;
  bool operator==(const IcloudActivity&) const = default;
};

// A queue row's source id: the asset id with "#live" for the Live clip, "#base" for the unedited original.
std::pair<std::string, PhotoPart> splitPhotoSourceId(const std::string& sourceId);
std::string photoSourceId(const std::string& assetId, PhotoPart part);

// The name-based (version 5) UUID of `name` in the OID name space, lower case.
std::string oidNameUuid(const std::string& name);

// The base name of the Photos title with the extension of the file read ("Photo" for a title without a
// base name); the title unchanged when the read file has no extension.
std::string photoUploadName(const std::string& title, const std::string& readPath);

class ApplePhotosSource final : public UploadSource,
                                public PreviewOpenSource,
                                public AssetPreviewSource,
                                public FollowUpSource,
                                public PhotoCompanions {
 public:
  using Database = std::function<sync::db::LibraryDb&()>;
  ApplePhotosSource(Database database, PhotoLibrary& library, std::function<int64_t()> nowMs)
      : database_(std::move(database)), library_(library), nowMs_(std::move(nowMs)) {}

  std::string kind() const override { return kPhotoSourceKind; }
  // Throws SourceGone, or SourceUnavailable "photos_access", "icloud_only" or "icloud_download".
  OpenedSource open(const UploadQueueRow& row) override;
  // Never downloads: an item not on this computer gives an empty path.
  OpenedSource openForPreview(const UploadQueueRow& row) override;
  std::optional<sync::db::ItemFacts> previewFacts(const UploadQueueRow& row) override;
  std::optional<Bytes> previewThumbnail(const UploadQueueRow& row, int edge) override;
  void followUp(const UploadQueueRow& row, const FinishedUpload& finished) override;
  int64_t queueCompanions(const PhotoAsset& asset, const std::string& collectionId, bool edited,
                          bool retry) override;

  // The pair id the item and its companions share: the library file's, else one made from the asset id.
  std::string pairIdOf(const std::string& assetId);

  IcloudActivity activity() const;
  // Called with every new activity value, on the thread that changed it.
  void onActivity(std::function<void(const IcloudActivity&)> watcher);

 private:
  FetchedPhoto fetch(int64_t rowId, const std::string& assetId, PhotoPart part, bool local);
  void report(int64_t rowId, double fraction);
  void settle(int64_t rowId, int64_t finished, int64_t failed, int64_t bytes);
  void publish(std::unique_lock<std::mutex>& lock);
  int64_t offer(const PhotoAsset& asset, PhotoPart part, const std::string& collectionId, bool retry);

  Database database_;
  PhotoLibrary& library_;
  std::function<int64_t()> nowMs_;
  mutable std::mutex mutex_;
  IcloudActivity activity_;
  std::function<void(const IcloudActivity&)> watcher_;
};

}  // namespace ombrel::apple_photos
