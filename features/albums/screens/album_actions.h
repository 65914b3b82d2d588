#pragma once

// The album actions the screens, the sidebar and the menu share: rename, new album inside, move, delete
// and share as a link. Each asks first and writes nothing when the person cancels or the caller is gone.

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core_sync/src/db/library_db_fwd.h"
#include "features/albums/flows/album_deletion.h"
#include "features/links/contracts/link_sharing.h"

#include "core/container/provider_container.h"

class QObject;

namespace ombrel {

// What the album screens reach that other parts of the app own. The app fills it in; tests set fakes.
struct AlbumScreenServices {
  // Opens a location of the router.
  std::function<void(const std::string& location)> push;
  // Shared links; without them "Share link..." explains that links need an S3 bucket.
  std::shared_ptr<LinkSharing> links;
  // Whether the library has more than one store ("Keep in..." is offered only then).
  std::function<bool()> severalStores;
  // The "Keep in..." dialog of an album.
  std::function<QCoro::Task<>(QObject* context, std::string collectionId, std::string title)> keepIn;
  // The name of the library's home store; none without a home record.
  std::function<std::optional<std::string>()> homeStoreName;
  // The upload canceller's cancelCollections.
  std::function<void(const std::vector<std::string>&)> cancelUploads;
  // The file actions' move to the trash (it pushes its own undo entry).
  std::function<QCoro::Task<>(std::vector<std::string>)> trashPhotos;
  // How many of the files exist only in this library, and the trash's days; none until it is known.
  std::function<QCoro::Task<std::optional<OnlyInLibrary>>(std::vector<std::string>)> onlyInLibrary;
};

// The process-wide services; set once by the app's wiring.
AlbumScreenServices& albumScreenServices();

// "Rename album": writes only a changed, non-blank name.
QCoro::Task<> renameAlbum(QObject* context, ProviderContainer& container, sync::db::CollectionRow album);
// "New album" inside the album; the new album is not opened.
QCoro::Task<> newAlbumInside(QObject* context, ProviderContainer& container, sync::db::CollectionRow album);
// Picks where the albums go and moves them there; true when moved.
QCoro::Task<bool> moveAlbums(QObject* context, ProviderContainer& container,
                             std::vector<sync::db::CollectionRow> albums);
// Shows what deleting means for the photos and deletes as chosen; true when the deletions were written.
QCoro::Task<bool> deleteAlbums(QObject* context, ProviderContainer& container,
                               std::vector<sync::db::CollectionRow> albums);
// The merge dialog for two or more albums; true when albums were merged (wholly or in part).
QCoro::Task<bool> showMergeDialog(QObject* context, ProviderContainer& container,
                                  std::vector<sync::db::CollectionRow> albums);
// Link sharing for an album or chosen photos, or the explanation when the library has no link host.
QCoro::Task<> shareSelectionAsLink(QObject* context, ProviderContainer& container, ShareTarget target);

inline constexpr const char* kLinksNeedBucketTitle = "Shared links need an S3 bucket";
std::string linksNeedBucketText(const std::optional<std::string>& homeName);

}  // namespace ombrel
