/*
 * Keeps a map from album id to its chosen cover file, rebuilt whole from the album rows as they
 * arrive. use writes through setCollectionCover and leaves the map alone, so isCover answers from
 * the last rows received.
 */
#include "features/albums/screens/album_cover_button.h"

#include "features/albums/writer/album_writer_providers.h"

namespace ombrel {

AlbumCovers::AlbumCovers(ProviderContainer& container, QObject* parent)
    : QObject(parent), container_(container) {
  rows_ = container_.listen(
      allCollectionsProvider,
      [this](const AsyncValue<CollectionRows>& value) {
        // Without rows the last map and revision stay as they are.
        if (!value.hasData() || !*value.value()) return;
        std::map<std::string, std::string> covers;
        for (const auto& row : **value.value())
          if (row.coverFileId()) covers.emplace(row.id(), *row.coverFileId());
        covers_ = std::move(covers);
        ++revision_;
        // Sent after the swap, so bindings that run again on it read the new covers.
        Q_EMIT changed();
      },
      true);
}

bool AlbumCovers::isCover(const QString& albumId, const QString& fileId) const {
  auto found = covers_.find(albumId.toStdString());
  return found != covers_.end() && !fileId.isEmpty() && found->second == fileId.toStdString();
}

void AlbumCovers::use(const QString& albumId, const QString& fileId) {
  if (albumId.isEmpty() || fileId.isEmpty() || isCover(albumId, fileId)) return;
  setCollectionCover(container_, albumId.toStdString(), fileId.toStdString());
}

}  // namespace ombrel
