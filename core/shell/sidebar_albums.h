#pragma once

// What the sidebar needs of the albums, without knowing how they are kept: the albums feature gives it.

#include <QObject>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/shell/sidebar_tree.h"

namespace ombrel {

class SidebarAlbumSource : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  // The albums in display order; none while they or their tree load.
  virtual std::optional<std::vector<SidebarAlbum>> albums() const = 0;
  // The album's ancestors from the top down.
  virtual std::vector<std::string> pathTo(const std::string& id) const = 0;
  // Files of the album and its sub-albums; 0 while unknown.
  virtual int64_t totalCount(const std::string& /*id*/) const { return 0; }
  // Fed by a watched folder.
  virtual bool watched(const std::string& /*id*/) const { return false; }

  // The stored expanded set's text; none when nothing is stored or the index is closed.
  virtual void readExpanded(std::function<void(std::optional<std::string>)> done) = 0;
  virtual void writeExpanded(std::string text) = 0;

  // Albums dragged onto an album row (`target`) or onto the header (none: the top level).
  virtual bool acceptsAlbumDrop(const std::optional<std::string>& target,
                                const std::vector<std::string>& dragged) const = 0;
  virtual void moveAlbums(const std::vector<std::string>& dragged,
                          const std::optional<std::string>& target) = 0;
  // Photos dropped on an album row, or on the header (the album picker chooses).
  virtual void addPhotos(const std::vector<std::string>& fileIds, const std::string& albumId) = 0;
  virtual void addPhotosToPickedAlbum(const std::vector<std::string>& fileIds) = 0;
  // The name dialog, then the new album; gives its id, or none.
  virtual void createAlbum(std::function<void(std::optional<std::string>)> done) = 0;
  // The album's menu at a window position, over `context` (a secondary click on its row).
  virtual void showMenu(const std::string& /*id*/, double /*x*/, double /*y*/, QObject* /*context*/) {}

 Q_SIGNALS:
  // The albums, their tree, counts or watched marks changed.
  void changed();
};

}  // namespace ombrel
