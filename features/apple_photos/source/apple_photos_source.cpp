/*
 * Turns upload queue rows into files read from the Photos library, and after an upload brings in
 * the rest of the item. A source id names an asset and one of its parts; open resolves the asset,
 * fetches the part and describes it in an overlay. Once the main part is uploaded, followUp joins
 * the recorded albums and offers the companions as queue rows of their own, tied to the item by a
 * pair id. Downloads share activity_ and watcher_ under mutex_: report and settle change the
 * activity, publish hands it on.
 */
#include "features/apple_photos/source/apple_photos_source.h"

#include <QByteArray>
#include <QCryptographicHash>

#include <array>
#include <filesystem>

#include "core_base/src/log.h"
#include "core_sync/src/db/file_queries.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/tables/files_g.h"
#include "core_sync/src/db/tables/upload_queue_g.h"
#include "core_sync/src/db/upload_queue_queries.h"
#include "features/upload/pipeline/enqueue.h"

namespace ombrel::apple_photos {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLiveSuffix = "#live";
constexpr std::string_view kBaseSuffix = "#base";

bool endsWith(const std::string& text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The stem drops the last extension only, so "a.b.HEIC" gives "a.b".
std::string baseNameOf(const std::string& title) {
  const std::string stem = fs::path(title).stem().string();
  return stem.empty() ? "Photo" : stem;
}

}  // namespace

// Both suffixes are five characters long, which is the 5 cut off below; a suffix of another length
// needs its own number. Without a suffix at the very end the whole id is the asset id, so
// "x#lives" is a main part.
std::pair<std::string, PhotoPart> splitPhotoSourceId(const std::string& sourceId) {
  if (endsWith(sourceId, kLiveSuffix)) return {sourceId.substr(0, sourceId.size() - 5), PhotoPart::liveClip};
  if (endsWith(sourceId, kBaseSuffix)) return {sourceId.substr(0, sourceId.size() - 5), PhotoPart::unedited};
  return {sourceId, PhotoPart::main};
}

std::string photoSourceId(const std::string& assetId, PhotoPart part) {
  switch (part) {
    case PhotoPart::liveClip:
      return assetId + std::string(kLiveSuffix);
    case PhotoPart::unedited:
      return assetId + std::string(kBaseSuffix);
    case PhotoPart::main:
      break;
  }
  return assetId;
}

// The same name gives the same id on each call, with nothing stored. The name space bytes are
// hashed ahead of the name; swapping the two calls would change the ids.
std::string oidNameUuid(const std::string& name) {
  static constexpr std::array<unsigned char, 16> kOid = {0x6b, 0xa7, 0xb8, 0x12, 0x9d, 0xad, 0x11, 0xd1,
                                                         0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8};
  QCryptographicHash hash(QCryptographicHash::Sha1);
  hash.addData(QByteArrayView(reinterpret_cast<const char*>(kOid.data()), qsizetype(kOid.size())));
  hash.addData(QByteArrayView(name.data(), qsizetype(name.size())));
  // SHA-1 yields 20 bytes and a UUID has 16, so the tail is dropped.
  QByteArray digest = hash.result().left(16);
  // The high four bits become the version, 5, and the top two bits of byte 8 become the variant,
  // binary 10. In the text the third group then starts with 5 and the fourth with 8, 9, a or b.
  digest[6] = char((digest[6] & 0x0f) | 0x50);
  digest[8] = char((digest[8] & 0x3f) | 0x80);
  const std::string hex = digest.toHex().toStdString();
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
         hex.substr(20);
}

std::string photoUploadName(const std::string& title, const std::string& readPath) {
  const std::string extension = fs::path(readPath).extension().string();
  if (extension.empty()) return title;
  return baseNameOf(title) + extension;
}

// A main item already stored may carry a pair id of its own, and that one wins so that later
// companions join it. With no record, no file or an empty pair id, the id is derived from the
// asset id, so parts opened separately still arrive at the same value.
std::string ApplePhotosSource::pairIdOf(const std::string& assetId) {
  sync::db::LibraryDb& db = database_();
  if (auto item = sync::db::sourceItemOf(db, kPhotoSourceKind, assetId); item && item->fileId())
    if (auto file = sync::db::fileById(db, *item->fileId());
        file && file->pairId() && !file->pairId()->empty())
      return *file->pairId();
  return oidNameUuid("apple-photos:" + assetId);
}

OpenedSource ApplePhotosSource::open(const UploadQueueRow& row) {
  auto [assetId, part] = splitPhotoSourceId(row.sourceId());
  std::optional<PhotoAsset> asset = library_.asset(assetId);
  if (!asset) {
    // An asset that cannot be found counts as gone only when access is granted. Otherwise the row
    // fails as unavailable, with false for no retry.
    if (library_.requestAccess() == PhotoAccess::granted) throw SourceGone();
    throw SourceUnavailable("photos_access", false);
  }
  // The clip skips the question about edits, so edited is false for it; it gets its pair id below
  // because it is not the main part.
  const bool edited = part != PhotoPart::liveClip && library_.hasAdjustments(assetId);
  const bool local = library_.isLocal(assetId, part);
  // The selection is read from the database at each open of a part that is not local, so a changed
  // setting holds from the next open on.
  if (!local &&
      !readPhotoSelection(sync::db::getKv(database_(), std::string(kPhotoSelectionKey))).downloadFromIcloud)
    throw SourceUnavailable("icloud_only", false);
  FetchedPhoto fetched = fetch(row.id(), assetId, part, local);

  SourceOverlay overlay;
  overlay.captureMs = asset->createdMs;
  // A position counts only when both coordinates are there; half of one is dropped.
  if (asset->lat && asset->lon) {
    overlay.lat = asset->lat;
    overlay.lon = asset->lon;
  }
  // An edited still gets a pair id even when it is not live, because its unedited original is
  // uploaded as a second file. A plain photo gets none.
  if (asset->isLive || edited || part != PhotoPart::main) overlay.livePairId = pairIdOf(assetId);
  if (part == PhotoPart::liveClip) overlay.pairRole = "clip";
  if (part == PhotoPart::unedited) overlay.pairRole = "original";
  if (part == PhotoPart::main && edited) overlay.extra["photosEdit"] = "rendered";
  if (part == PhotoPart::unedited) overlay.extra["photosEdit"] = "original";

  OpenedSource opened;
  opened.path = fetched.file.string();
  // The extension follows the file that was read: "IMG_0042.HEIC" rendered to a .jpeg file is
  // uploaded as "IMG_0042.jpeg".
  opened.name = photoUploadName(asset->title, opened.path);
  opened.modifiedMs = asset->modifiedMs;
  opened.overlay = std::move(overlay);
  // The caller takes over the release as close and must be done with the path before calling it.
  opened.close = fetched.release;
  return opened;
}

// For a download, report enters the row in the activity and settle takes it out again, whether the
// library returns a file, returns nothing or throws. A new way out needs its own settle, or the
// row would go on showing as a download.
FetchedPhoto ApplePhotosSource::fetch(int64_t rowId, const std::string& assetId, PhotoPart part, bool local) {
  if (local) {
    // A local read: the library's long limit, and no activity.
    auto fetched = library_.fetch(assetId, part, nullptr);
    if (!fetched) throw SourceGone();
    return std::move(*fetched);
  }
  // The row is entered at zero before the library is asked, so it shows even if no progress comes
  // for a while.
  report(rowId, 0.0);
  std::optional<FetchedPhoto> fetched;
  try {
    fetched = library_.fetch(assetId, part, [this, rowId](double fraction) { report(rowId, fraction); });
  } catch (const PhotoFetchFailed&) {
    settle(rowId, 0, 1, 0);
    throw SourceUnavailable("icloud_download", true);
  } catch (...) {
    // Other exceptions pass on unchanged and count as neither finished nor failed.
    settle(rowId, 0, 0, 0);
    throw;
  }
  if (!fetched) {
    settle(rowId, 0, 0, 0);
    throw SourceGone();
  }
  // The form with an error code does not throw: a size that cannot be read adds 0 bytes, and the
  // download still counts as finished.
  std::error_code error;
  const auto size = fs::file_size(fetched->file, error);
  settle(rowId, 1, 0, error ? 0 : int64_t(size));
  return std::move(*fetched);
}

void ApplePhotosSource::report(int64_t rowId, double fraction) {
  std::unique_lock lock(mutex_);
  activity_.downloads[rowId] = fraction;
  publish(lock);
}

// The row leaves and the totals grow under one lock, so a reader cannot see the download gone
// without its result.
void ApplePhotosSource::settle(int64_t rowId, int64_t finished, int64_t failed, int64_t bytes) {
  std::unique_lock lock(mutex_);
  activity_.downloads.erase(rowId);
  activity_.finished += finished;
  activity_.failed += failed;
  activity_.bytes += bytes;
  publish(lock);
}

// Takes the lock held and gives it back released. Value and watcher are copied first, then the
// watcher runs without the mutex; calling it under the lock would deadlock as soon as it asked for
// activity().
void ApplePhotosSource::publish(std::unique_lock<std::mutex>& lock) {
  IcloudActivity value = activity_;
  auto watcher = watcher_;
  lock.unlock();
  if (watcher) watcher(value);
}

IcloudActivity ApplePhotosSource::activity() const {
  std::lock_guard lock(mutex_);
  return activity_;
}

// There is one watcher, and a new one replaces it. It is not called with the current value, only
// from the next change on.
void ApplePhotosSource::onActivity(std::function<void(const IcloudActivity&)> watcher) {
  std::lock_guard lock(mutex_);
  watcher_ = std::move(watcher);
}

// Throws SourceGone for an unknown asset, for a part that is not local and for a fetch without a
// result. It asks for no access, reports no activity and sets no overlay.
OpenedSource ApplePhotosSource::openForPreview(const UploadQueueRow& row) {
  auto [assetId, part] = splitPhotoSourceId(row.sourceId());
  std::optional<PhotoAsset> asset = library_.asset(assetId);
  if (!asset || !library_.isLocal(assetId, part)) throw SourceGone();
  auto fetched = library_.fetch(assetId, part, nullptr);
  if (!fetched) throw SourceGone();
  OpenedSource opened;
  opened.path = fetched->file.string();
  opened.name = photoUploadName(asset->title, opened.path);
  opened.modifiedMs = asset->modifiedMs;
  opened.close = fetched->release;
  return opened;
}

// Whether the part is local decides if there is a picture, but the thumbnail itself is asked for
// by asset id and edge alone.
std::optional<Bytes> ApplePhotosSource::previewThumbnail(const UploadQueueRow& row, int edge) {
  auto [assetId, part] = splitPhotoSourceId(row.sourceId());
  if (!library_.isLocal(assetId, part)) return std::nullopt;
  auto bytes = library_.thumbnail(assetId, edge);
  if (!bytes) return std::nullopt;
  return Bytes(bytes->begin(), bytes->end());
}

// A companion is described from its row without asking the library, so its size stays unset and
// its time is that of the row. The main part needs the asset and has no facts without it.
std::optional<sync::db::ItemFacts> ApplePhotosSource::previewFacts(const UploadQueueRow& row) {
  auto [assetId, part] = splitPhotoSourceId(row.sourceId());
  sync::db::ItemFacts facts;
  if (part != PhotoPart::main) {
    facts.captureMs = row.createdMs();
    facts.kind = part == PhotoPart::liveClip ? "video" : "image";
    facts.previewHidden = true;
    return facts;
  }
  auto asset = library_.asset(assetId);
  if (!asset) return std::nullopt;
  facts.captureMs = asset->createdMs;
  facts.width = asset->width;
  facts.height = asset->height;
  facts.kind = asset->isVideo ? "video" : "image";
  facts.durationMs = asset->durationMs;
  return facts;
}

void ApplePhotosSource::followUp(const UploadQueueRow& row, const FinishedUpload& finished) {
  auto [assetId, part] = splitPhotoSourceId(row.sourceId());
  // Companions stop here; otherwise an uploaded clip would offer the item's companions again.
  if (part != PhotoPart::main) return;
  sync::db::LibraryDb& db = database_();
  const std::string linksKey = kAlbumLinksKeyPrefix + assetId;
  // The albums come before the asset lookup, so they are joined even if the item has since left
  // Photos. The key goes after the joins, so an exception from one of them leaves the links
  // recorded.
  if (auto links = sync::db::getKv(db, linksKey)) {
    for (const auto& id : readAlbumLinks(*links))
      if (finished.addToCollection) finished.addToCollection(id);
    sync::db::deleteKv(db, linksKey);
  }
  auto asset = library_.asset(assetId);
  if (!asset) return;
  if (asset->isFavorite && finished.markFavorite) finished.markFavorite();
  // An upload the user asked for explicitly is passed on as retry, which lets offer bring back a
  // deleted companion.
  queueCompanions(*asset, row.collectionId(), library_.hasAdjustments(assetId), finished.explicitUpload);
}

int64_t ApplePhotosSource::queueCompanions(const PhotoAsset& asset, const std::string& collectionId,
                                           bool edited, bool retry) {
  int64_t count = 0;
  if (asset.isLive) count += offer(asset, PhotoPart::liveClip, collectionId, retry);
  if (edited) count += offer(asset, PhotoPart::unedited, collectionId, retry);
  if (count > 0)
    logMessage(LogLevel::info, "apple_photos", "queued " + std::to_string(count) + " companion files");
  return count;
}

// Returns the count from enqueueUploads, or 0 when the companion is already settled. One not yet
// backed up is queued either way. One backed up before is queued again only with retry, and only
// if its file is deleted or not found; it is then marked as a replacement.
int64_t ApplePhotosSource::offer(const PhotoAsset& asset, PhotoPart part, const std::string& collectionId,
                                 bool retry) {
  sync::db::LibraryDb& db = database_();
  const std::string id = photoSourceId(asset.id, part);
  bool replacing = false;
  if (auto item = sync::db::sourceItemOf(db, kPhotoSourceKind, id); item && item->backedUpMs()) {
    std::optional<sync::db::FileRow> file;
    if (item->fileId()) file = sync::db::fileById(db, *item->fileId());
    // Stored once is enough; only a re-import brings back a companion deleted for good.
    if ((file && !file->deletedHlc()) || !retry) return 0;
    replacing = true;
  }
  SourceCandidate candidate;
  candidate.sourceId = id;
  // This name is for display in the queue; open names the upload after the file it reads.
  candidate.displayName = part == PhotoPart::liveClip ? baseNameOf(asset.title) + ".MOV" : asset.title;
  candidate.explicitUpload = retry;
  candidate.retryFailed = retry;
  candidate.replace = replacing;
  // One reading of the clock serves both the operation and the queue rows.
  const int64_t now = nowMs_();
  return enqueueUploads(db, {candidate}, collectionId, photosOperation(db, now), kPhotoSourceKind,
                        std::nullopt, now);
}

}  // namespace ombrel::apple_photos
