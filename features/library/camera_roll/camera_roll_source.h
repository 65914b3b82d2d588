#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core_base/src/bytes.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "core_sync/src/db/upload_operation_queries.h"
#include "features/upload/pipeline/upload_source.h"

namespace ombrel {

enum class GalleryAssetType { image, video, audio, other };

// A photo or video of the device's gallery as its photo library describes it.
struct GalleryAsset {
  std::string id;
  GalleryAssetType type = GalleryAssetType::other;
  bool favorite = false;
  double createdMs = 0;
  int64_t width = 0;
  int64_t height = 0;
  int orientation = 0;  // degrees
  int64_t durationSeconds = 0;
  std::string title;
  std::optional<std::string> mime;
};

// The device's photo library; the phone builds provide it, and there is none on Linux.
class DeviceGallery {
 public:
  virtual ~DeviceGallery() = default;
  // None when there is no such asset or the lookup fails in any way; never throws.
  virtual std::optional<GalleryAsset> findAsset(const std::string& assetId) = 0;
  // The library's thumbnail of an image or video fitted into an `edge` by `edge` box; throws the library's
  // errors.
  virtual std::optional<Bytes> thumbnail(const GalleryAsset& asset, int edge, int quality) = 0;
  // The asset's file made readable for upload.
  virtual OpenedSource open(const UploadQueueRow& row) = 0;
};

// The asset's facts as the queue keeps them: the shown size, and a duration for videos only.
sync::db::ItemFacts itemFactsFromAsset(const GalleryAsset& asset);

// The camera-roll source: its rows name gallery assets by id.
class AndroidAssetSource final : public UploadSource, public AssetPreviewSource, public FollowUpSource {
 public:
  explicit AndroidAssetSource(std::shared_ptr<DeviceGallery> gallery) : gallery_(std::move(gallery)) {}

  std::string kind() const override { return source_kind::androidAsset; }
  OpenedSource open(const UploadQueueRow& row) override;
  std::optional<sync::db::ItemFacts> previewFacts(const UploadQueueRow& row) override;
  std::optional<Bytes> previewThumbnail(const UploadQueueRow& row, int edge) override;
  // A gallery favourite becomes a library favourite; the pipeline's step does that at most once per item.
  void followUp(const UploadQueueRow& row, const FinishedUpload& finished) override;

 private:
  std::shared_ptr<DeviceGallery> gallery_;
};

}  // namespace ombrel
