/*
 * Joins the album screens to the app shell for as long as one wiring object lives. Static
 * initialisation registers where the screens' QML is found; the constructor then makes the models
 * and hands them out, together with callbacks for the album actions, the shell's picker and file
 * drops. Those registrations are process-wide and point back to this object's models or to the
 * container, so the destructor takes them all back.
 */
#include "features/albums/screens/album_screens_wiring.h"

#include "core/providers/core_providers.h"
#include "features/albums/screens/album_actions.h"
#include "features/albums/screens/album_cover_button.h"
#include "features/albums/screens/album_page_model.h"
#include "features/albums/screens/album_picker.h"
#include "features/albums/screens/albums_screen_model.h"
#include "features/stores/records/store_providers.h"
#include "features/trash/confirm/permanent_delete.h"

#include "core/ui/feature_screens.h"
#include "features/albums/screens/album_drop_hover.h"
#include "features/folder_import/drops/drop_target.h"

namespace ombrel {

namespace {

// These names are initialised in the order they are written, ahead of the registration below that
// uses them. Keep them above it and in this file: between files the order of static initialisation
// is not fixed.
const QString kAlbumsScreen = QStringLiteral("AlbumsScreen");
const QString kAlbumCoverButton = QStringLiteral("AlbumCoverButton");
const QString kAlbumScreen = QStringLiteral("AlbumScreen");

// Known as soon as the library loads.
const bool kAlbumScreensRegistered = [] {
  auto& screens = FeatureScreens::instance();
  screens.add(kAlbumsScreen, QStringLiteral("qrc:/qt/qml/Ombrel/Albums/qml/AlbumsScreen.qml"));
  screens.add(kAlbumScreen, QStringLiteral("qrc:/qt/qml/Ombrel/Albums/qml/AlbumScreen.qml"));
  // Drawn by the viewer of an album.
  screens.add(kAlbumCoverButton, QStringLiteral("qrc:/qt/qml/Ombrel/Albums/qml/AlbumCoverButton.qml"));
  return true;
}();

}  // namespace

// The callbacks below hold a plain pointer to the container, so the container has to outlive this
// object.
AlbumScreensWiring::AlbumScreensWiring(ProviderContainer& container)
    : albums_(std::make_unique<AlbumsScreenModel>(container)),
      covers_(std::make_unique<AlbumCovers>(container)),
      pages_(std::make_unique<AlbumPages>(container)) {
  auto& services = albumScreenServices();
  ProviderContainer* box = &container;
  services.severalStores = [box] {
    // A read that throws counts as one store, so the caller gets an answer rather than an
    // exception.
    try {
      return box->read(stores::severalStoresProvider);
    } catch (const std::exception&) {
      return false;
    }
  };
  services.homeStoreName = [box]() -> std::optional<std::string> {
    const auto& home = box->read(homeStoreProvider);
    if (!home) return std::nullopt;
    return home->label();
  };
  // Deleting an album warns about the photos that would exist nowhere else once their trash days end.
  services.onlyInLibrary = [box](std::vector<std::string> ids) -> QCoro::Task<std::optional<OnlyInLibrary>> {
    // The provider yields a function; its answer is repacked into the album actions' own type,
    // which keeps the trash feature's type out of them.
    auto found = co_await box->read(trash::onlyInLibraryProvider)(std::move(ids));
    co_return OnlyInLibrary{found.count, found.days};
  };
  // The screens get plain pointers and ownership stays with this object. The names must match
  // those used at registration and in the destructor.
  FeatureScreens::instance().setModel(kAlbumsScreen, albums_.get());
  FeatureScreens::instance().setModel(kAlbumCoverButton, covers_.get());
  FeatureScreens::instance().setModel(kAlbumScreen, pages_.get());
  // The file actions' "Add to album" and "Move to" ask through the album picker.
  useShellAlbumPicker([box](QObject* context, std::string title,
                            std::optional<std::string> excludeId) -> QCoro::Task<std::optional<std::string>> {
    co_return co_await showAlbumPicker(context, *box, std::move(title), std::move(excludeId));
  });
  // Files dragged onto an album's row or tile go into that album.
  folder_import::DropTargetModel::setAlbumSpots(
      [](std::optional<std::pair<double, double>> pointer) -> std::optional<folder_import::DropAlbum> {
        // An absent pointer is passed on as well, so the hover object is told when there is no
        // position, and its answer still decides the result.
        auto spot = AlbumDropHover::instance().hover(
            pointer ? std::optional(QPointF(pointer->first, pointer->second)) : std::nullopt);
        if (!spot) return std::nullopt;
        return folder_import::DropAlbum{spot->collectionId, spot->title};
      });
}

// The body runs before the members are destroyed, so the shared registries drop their model
// pointers and callbacks while the models still exist. Anything newly registered in the
// constructor needs its counterpart here.
AlbumScreensWiring::~AlbumScreensWiring() {
  folder_import::DropTargetModel::setAlbumSpots({});
  useShellAlbumPicker({});
  FeatureScreens::instance().setModel(kAlbumsScreen, nullptr);
  FeatureScreens::instance().setModel(kAlbumCoverButton, nullptr);
  FeatureScreens::instance().setModel(kAlbumScreen, nullptr);
  auto& services = albumScreenServices();
  services.severalStores = nullptr;
  services.homeStoreName = nullptr;
  services.onlyInLibrary = nullptr;
}

}  // namespace ombrel
