/*
 * Describes gallery assets to the upload pipeline. Facts, thumbnails and the follow-up look the
 * asset up afresh from the row's source id, so one deleted meanwhile gives no facts, no thumbnail
 * and no favourite mark. Opening goes straight to the gallery.
 */
#include "features/library/camera_roll/camera_roll_source.h"
#include "core_sync/src/db/tables/upload_queue_g.h"

#include <cmath>

namespace ombrel {
namespace {

constexpr int kThumbnailQuality = 80;

}  // namespace

sync::db::ItemFacts itemFactsFromAsset(const GalleryAsset& asset) {
  sync::db::ItemFacts facts;
  // Floor and not a plain cast, so times before 1970 also round down: -0.5 gives -1, not 0.
  facts.captureMs = static_cast<int64_t>(std::floor(asset.createdMs));
  // A quarter turn swaps the sides: 4000 by 3000 at 90 degrees is shown as 3000 by 4000, while 180
  // keeps them.
  bool turned = asset.orientation == 90 || asset.orientation == 270;
  facts.width = turned ? asset.height : asset.width;
  facts.height = turned ? asset.width : asset.height;
  bool video = asset.type == GalleryAssetType::video;
  facts.kind = video ? "video" : "image";
  if (video) facts.durationMs = asset.durationSeconds * 1000;
  facts.mime = asset.mime;
  return facts;
}

OpenedSource AndroidAssetSource::open(const UploadQueueRow& row) {
  return gallery_->open(row);
}

std::optional<sync::db::ItemFacts> AndroidAssetSource::previewFacts(const UploadQueueRow& row) {
  auto asset = gallery_->findAsset(row.sourceId());
  if (!asset) return std::nullopt;
  return itemFactsFromAsset(*asset);
}

std::optional<Bytes> AndroidAssetSource::previewThumbnail(const UploadQueueRow& row, int edge) {
  auto asset = gallery_->findAsset(row.sourceId());
  if (!asset) return std::nullopt;
  // Audio and other assets do get facts, with kind "image", but no thumbnail is asked for.
  if (asset->type != GalleryAssetType::image && asset->type != GalleryAssetType::video) return std::nullopt;
  return gallery_->thumbnail(*asset, edge, kThumbnailQuality);
}

void AndroidAssetSource::followUp(const UploadQueueRow& row, const FinishedUpload& finished) {
  auto asset = gallery_->findAsset(row.sourceId());
  if (asset && asset->favorite && finished.markFavorite) finished.markFavorite();
}

}  // namespace ombrel
