#pragma once

// The sidebar's albums from the library: the sorted albums with their tree, counts and watched marks, the
// stored expanded set in the index's key-value table, and the drops onto the tree.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/shell/sidebar_albums.h"
#include "features/albums/data/album_providers.h"

#include "core/container/provider_container.h"
#include "core_sync/src/db/library_db_fwd.h"

#include <QPointF>

namespace ombrel {

class AlbumsSidebarSource final : public SidebarAlbumSource {
 public:
  struct Seams {
    // The album name dialog ("New album"); none: no album can be made from the sidebar.
    std::function<QCoro::Task<std::optional<std::string>>(std::string title)> askName;
    // The context the file actions' dialogs open over.
    QObject* dialogContext = nullptr;
    // The album menu at a window position over `context`; none: the rows have no menu.
    std::function<void(QObject* context, sync::db::CollectionRow album, QPointF at)> showMenu;
  };
  AlbumsSidebarSource(ProviderContainer& container, Seams seams);
  ~AlbumsSidebarSource() override;

  std::optional<std::vector<SidebarAlbum>> albums() const override;
  std::vector<std::string> pathTo(const std::string& id) const override;
  int64_t totalCount(const std::string& id) const override;
  bool watched(const std::string& id) const override;
  void readExpanded(std::function<void(std::optional<std::string>)> done) override;
  void writeExpanded(std::string text) override;
  bool acceptsAlbumDrop(const std::optional<std::string>& target,
                        const std::vector<std::string>& dragged) const override;
  void moveAlbums(const std::vector<std::string>& dragged, const std::optional<std::string>& target) override;
  void addPhotos(const std::vector<std::string>& fileIds, const std::string& albumId) override;
  void addPhotosToPickedAlbum(const std::vector<std::string>& fileIds) override;
  void createAlbum(std::function<void(std::optional<std::string>)> done) override;
  void showMenu(const std::string& id, double x, double y, QObject* context) override;

 private:
  std::vector<sync::db::CollectionRow> rowsOf(const std::vector<std::string>& ids) const;

  ProviderContainer& container_;
  Seams seams_;
  CollectionRows rows_;
  CollectionTreePtr tree_;
  WatchedAlbumIds watched_;
  Subscription rowsWatch_;
  Subscription treeWatch_;
  Subscription watchedWatch_;
  Subscription summariesWatch_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ombrel
