/*
 * Carries out the chosen deletion as a coroutine, each step awaited or finished before the next
 * begins.
 */
#include "features/albums/flows/album_deletion_flow.h"

#include "core/async/worker.h"
#include "core/undo/undo_stack.h"
#include "features/albums/writer/album_writer_providers.h"

namespace ombrel {

QCoro::Task<bool> runAlbumDeletion(ProviderContainer& container, AlbumDeletionRun run, AlbumDeletion choice) {
  const bool withContents = choice == AlbumDeletion::withContents;
  // With albumOnly, uploads into sub-albums go on, since those albums remain.
  const std::vector<std::string> ids = withContents ? run.deletionSet : run.chosenIds;
  if (run.cancelUploads) run.cancelUploads(ids);
  const auto& photos = run.contents.leftInNoAlbum;
  if (withContents && !photos.empty() && run.trashPhotos) {
    UndoStack& undo = UndoStack::instance();
    // Taken before the move, which pushes an undo entry of its own.
    const UndoEntryRef seen = undo.lastEntry();
    co_await run.trashPhotos(photos);
    const auto count = int64_t(photos.size());
    undo.retitleLast(seen, albumRestoredMessage(count), albumRestoreLabel(count));
  }
  auto written = co_await withAlbumWriter<bool>(container, [ids](AlbumWriter& writer) -> QCoro::Task<bool> {
    sync::OpWriter* ops = &writer.opWriter();
    co_await onWorker([ops, ids] {
      for (const auto& id : ids)
        writeCollectionDeleted(*ops, id);
    });
    co_return true;
  });
  // No value becomes false; by then the upload and trash steps have already run.
  co_return written.value_or(false);
}

}  // namespace ombrel
