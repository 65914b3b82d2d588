#pragma once

// What happens once the person chose how to delete albums, in its fixed order: the uploads into the albums
// are cancelled, then the photos no other album holds go to the trash (their undo entry becomes
// "Restore ..."), then the albums' deletions are written under the guard.

#include <qcoro/qcorotask.h>

#include <functional>
#include <string>
#include <vector>

#include "features/albums/flows/album_deletion.h"

#include "core/container/provider_container.h"

namespace ombrel {

struct AlbumDeletionRun {
  std::vector<std::string> chosenIds;
  std::vector<std::string> deletionSet;  // the chosen albums with everything below them
  AlbumContents contents;
  // The upload canceller's cancelCollections.
  std::function<void(const std::vector<std::string>&)> cancelUploads;
  // The file actions' move to the trash, which pushes its own undo entry.
  std::function<QCoro::Task<>(std::vector<std::string>)> trashPhotos;
};

// True when the deletions were written; false when the guard reported a failure.
QCoro::Task<bool> runAlbumDeletion(ProviderContainer& container, AlbumDeletionRun run, AlbumDeletion choice);

}  // namespace ombrel
