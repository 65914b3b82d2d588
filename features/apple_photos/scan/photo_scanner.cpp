/*
 * Scans the chosen albums, or the whole Photos library, and queues uploads for the items
 * SourceDecider accepts. ApplePhotosScanner::scan drives one ScanRun: albums are walked page by
 * page, items and their burst frames go through visit(), and candidates gather in pending_ until
 * flush() queues them for the album's collection. Items that are turned down but have a live file
 * get their favourite, collection and companions refreshed. Links to further albums follow after
 * the walks, and the stamps of the run are stored last.
 */
#include "features/apple_photos/scan/photo_scanner.h"

#include <map>
#include <optional>
#include <set>
#include <vector>

#include "core_base/src/log.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/tables/collections_g.h"
#include "core_sync/src/db/tables/file_collections_g.h"
#include "core_sync/src/db/upload_queue_queries.h"
#include "features/albums/writer/album_writer.h"
#include "features/folder_import/scan/source_decider.h"
#include "features/upload/pipeline/enqueue.h"

namespace ombrel::apple_photos {

namespace {

using folder_import::ScanContext;
using folder_import::SourceDecider;
using folder_import::SourcePresence;

// Stands for no album in collections_ and pending_, whose other keys are album ids.
constexpr const char* kRootKey = ".";

// One run's working state; dropped when the run ends.
class ScanRun {
 public:
  ScanRun(PhotoLibrary& library, const PhotoBursts& bursts, PhotoCompanions* companions, ScanContext& context,
          bool retry, const std::function<void(int64_t)>& onProgress, int pageSize,
          const folder_import::ScanIndex& previous)
      : library_(library),
        bursts_(bursts),
        companions_(companions),
        context_(context),
        retry_(retry),
        onProgress_(onProgress),
        pageSize_(pageSize),
        previous_(previous),
        decider_(SourceDecider::open(context.db, context.writer, kPhotoSourceKind)) {}

  void walk(const PhotoAlbum* album) {
    for (int pageIndex = 0;; ++pageIndex) {
      std::vector<PhotoAsset> assets =
          library_.page(album ? std::optional(album->id) : std::nullopt, pageIndex);
      if (assets.empty()) break;
      std::vector<std::string> stills;
      for (const auto& asset : assets)
        if (!asset.isVideo) stills.push_back(asset.id);
      // One call covers the page, and each frame is visited right after its visible photo and
      // under the same album. If the channel fails the map is partial, and the frames left out are
      // just not met in this run.
      auto frames = bursts_.frames(stills);
      for (const auto& asset : assets) {
        visit(asset, album);
        if (auto it = frames.find(asset.id); it != frames.end())
          for (const auto& frame : it->second)
            visit(frame, album);
      }
    }
    // Queues the rest of a batch; the next walk has another album, and flush() handles a single
    // one.
    flush(album);
  }

  // Runs after the walks, when extraAlbums_ is complete. It names the albums an item was met in
  // after its first one, whose collection visit() has already dealt with.
  void linkExtraAlbums(const std::map<std::string, PhotoAlbum>& listed) {
    for (const auto& [assetId, albumIds] : extraAlbums_) {
      std::vector<std::string> ids;
      for (const auto& albumId : albumIds) {
        auto it = listed.find(albumId);
        if (it == listed.end()) continue;
        if (auto collection = liveCollection(&it->second)) ids.push_back(*collection);
      }
      if (ids.empty()) continue;
      const auto* state = decider_.stateOf(assetId);
      if (state && state->presence == SourcePresence::live && state->fileId) {
        // With false a removed membership stays removed, even on a retry.
        for (const auto& id : ids)
          ensureInCollection(*state->fileId, id, false);
        continue;
      }
      // Without a live file there is nothing to link yet, so the collection ids are kept under the
      // asset id as a JSON array, the form readAlbumLinks reads.
      context_.db.putKv(kAlbumLinksKeyPrefix + assetId, compactJson(Json(ids)));
    }
  }

  PhotoScanResult result() const {
    return {int64_t(current_.size()), queued_, decider_.stayedOut, decider_.restored,
            decider_.alreadyInLibrary};
  }
  int64_t skipped() const { return decider_.skipped; }
  // This run's stamps go over the earlier ones; entries of items not met this time stay.
  void moveStampsInto(folder_import::ScanIndex& index) {
    if (index.empty()) {
      index = std::move(current_);
    } else {
      for (auto& [id, stamp] : current_)
        index.insert_or_assign(id, std::move(stamp));
    }
    current_.clear();
  }

 private:
  void visit(const PhotoAsset& asset, const PhotoAlbum* album) {
    // The stamps met so far double as the set of items seen.
    auto [met, first] = current_.try_emplace(asset.id, std::to_string(asset.modifiedMs));
    // Each id is decided once a run. The whole-library walk passes no album, so an item already
    // met in an album gets no further link from it.
    if (!first) {
      // Met again: its further albums are linked after the walks.
      if (album) extraAlbums_[asset.id].insert(album->id);
      return;
    }
    if (onProgress_) onProgress_(int64_t(current_.size()));
    const std::string& stamp = met->second;
    // hasAdjustments() is asked only when an earlier stamp exists and differs, for example "1000"
    // then and "2000" now; a new item counts as unchanged here and is left to the decider.
    auto before = previous_.find(asset.id);
    // A new time alone (a favourite, a title, an album) is no change: only a new edit is.
    const bool changed =
        before != previous_.end() && before->second != stamp && library_.hasAdjustments(asset.id);
    if (auto candidate = decider_.decide(changed, asset.title, retry_, 0, asset.id)) {
      pending_[album ? album->id : kRootKey].push_back(std::move(*candidate));
      // pageSize_ limits a batch of uploads here; the library sets the size of its own pages.
      if (++pendingCount_ >= pageSize_) flush(album);
    } else {
      refreshKnown(asset, album);
    }
  }

  void refreshKnown(const PhotoAsset& asset, const PhotoAlbum* album) {
    const auto* state = decider_.stateOf(asset.id);
    if (!state || state->presence != SourcePresence::live || !state->fileId) return;
    if (asset.isFavorite)
      sync::db::applySourceFavorite(context_.db, context_.writer, *state->fileId, asset.id, kPhotoSourceKind);
    auto collection = liveCollection(album);
    if (!collection) return;
    ensureInCollection(*state->fileId, *collection, retry_);
    if (asset.isLive && companions_) companions_->queueCompanions(asset, *collection, false, retry_);
  }

  void flush(const PhotoAlbum* album) {
    if (pendingCount_ == 0) return;
    auto& list = pending_[album ? album->id : kRootKey];
    if (!list.empty()) {
      const std::string collection = collectionFor(album);
      const int64_t now = context_.clock.nowMs();
      queued_ += enqueueUploads(context_.db, list, collection, photosOperation(context_.db, now),
                                kPhotoSourceKind, decider_.backedUp(), now);
    }
    // Each walk ends with a flush, so pending_ holds candidates of one album at a time; clearing
    // the whole map relies on that.
    pending_.clear();
    pendingCount_ = 0;
  }

  std::string root() {
    if (auto it = collections_.find(kRootKey); it != collections_.end()) return it->second;
    std::string id = ensureSourceCollection(context_.db, context_.deviceId, context_.keys, "Photos",
                                            kLibrarySourceKey, context_.writer);
    collections_[kRootKey] = id;
    return id;
  }

  std::string collectionFor(const PhotoAlbum* album) {
    if (!album) return root();
    if (auto it = collections_.find(album->id); it != collections_.end()) return it->second;
    std::string id = ensureSourceCollection(context_.db, context_.deviceId, context_.keys, album->name,
                                            kAlbumSourceKeyPrefix + album->id, context_.writer, "album");
    collections_[album->id] = id;
    // Placed under "Photos" once; a collection the user moved elsewhere stays there.
    auto row = sync::db::collectionById(context_.db, id);
    if (row && row->parentHlc().empty()) writeCollectionMoved(context_.writer, id, root());
    return id;
  }

  // Finds the collection of an album, or of the library without one, if it can be used as it
  // stands. An ordinary scan creates nothing here, so one that was never made or was deleted gives
  // none; a retry goes through collectionFor() instead.
  std::optional<std::string> liveCollection(const PhotoAlbum* album) {
    if (retry_) return collectionFor(album);
    // Must be the same source key that root() and collectionFor() pass on.
    const std::string key = album ? kAlbumSourceKeyPrefix + album->id : std::string(kLibrarySourceKey);
    auto id = sync::db::getKv(context_.db, "sourceCollection:" + key);
    if (!id) return std::nullopt;
    auto row = sync::db::collectionById(context_.db, *id);
    if (!row || row->deletedHlc()) return std::nullopt;
    return id;
  }

  // On an ordinary scan an existing membership ends the call, even a removed one, so a file taken
  // out of a collection is not put back; on a retry only a membership still in force does.
  void ensureInCollection(const std::string& fileId, const std::string& collection, bool retry) {
    for (const auto& membership : sync::db::fileCollectionsOf(context_.db, fileId))
      if (membership.collectionId() == collection && (!membership.removed() || !retry)) return;
    addFileToCollection(collection, context_.db, fileId, context_.keys, context_.writer);
  }

  PhotoLibrary& library_;
  const PhotoBursts& bursts_;
  PhotoCompanions* companions_;
  ScanContext& context_;
  bool retry_;
  const std::function<void(int64_t)>& onProgress_;
  int pageSize_;
  // Refers to the index that scan() later overwrites, so no visit may follow moveStampsInto().
  const folder_import::ScanIndex& previous_;
  folder_import::ScanIndex current_;
  SourceDecider decider_;
  std::map<std::string, std::string> collections_;
  std::map<std::string, std::vector<SourceCandidate>> pending_;
  int pendingCount_ = 0;
  std::map<std::string, std::set<std::string>> extraAlbums_;
  int64_t queued_ = 0;
};

}  // namespace

PhotoScanCounts summaryCounts(const PhotoScanResult& result) {
  return {result.queued, result.restored, result.present, result.removed};
}

int64_t photosOperation(sync::db::LibraryDb& db, int64_t nowMs) {
  return sync::db::operationFor(db, kPhotosOperationKind, kPhotosOperationName, nowMs, kPhotosOperationKind);
}

PhotoScanResult ApplePhotosScanner::scan(const PhotoSelection& selection, folder_import::ScanContext& context,
                                         bool retry, const std::function<void(int64_t)>& onProgress) const {
  folder_import::ScanIndex index = index_.read(kScanIndexEntry);
  ScanRun run(library_, bursts_, companions_, context, retry, onProgress, pageSize_, index);
  std::map<std::string, PhotoAlbum> listed;
  const std::vector<PhotoAlbum> albums = library_.albums();
  for (const auto& album : albums)
    listed[album.id] = album;
  // Walks follow the library's album order, not the order of the selection, and a chosen album the
  // library no longer lists is passed over. The first walk to meet an item decides its collection.
  const std::set<std::string> chosen(selection.albumIds.begin(), selection.albumIds.end());
  // Albums first: an item in an album lands in its collection, the whole-library walk adds only the rest.
  for (const auto& album : albums)
    if (selection.wholeLibrary || chosen.count(album.id)) run.walk(&album);
  if (selection.wholeLibrary) run.walk(nullptr);
  run.linkExtraAlbums(listed);

  // Taken before the stamps move out, because the found count is the size of current_.
  PhotoScanResult result = run.result();
  run.moveStampsInto(index);
  // Stored at the end, so a scan that throws earlier leaves the old stamps in place.
  index_.writeSingle(kScanIndexEntry, index);
  logMessage(LogLevel::info, "apple_photos.scan",
             "scan done: found=" + std::to_string(result.found) + " queued=" + std::to_string(result.queued) +
                 " skipped=" + std::to_string(run.skipped()));
  return result;
}

}  // namespace ombrel::apple_photos
