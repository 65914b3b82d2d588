/*
 * Builds the album writer once keys, database and op writer are there, and rebuilds it when a
 * watched one changes. Actions such as setCollectionCover() run through withAlbumWriter(), which
 * waits for that writer and sends a failure of either step to reportAlbumActionFailure().
 */
#include "features/albums/writer/album_writer_providers.h"

#include "core/async/worker.h"
#include "core/log/log.h"
#include "core/providers/core_providers.h"
#include "core/session/library_wiring.h"
#include "core/ui/toast_state.h"
#include "core_storage/src/common/store_errors.h"
#include "core_sync/src/oplog/library_locked.h"

namespace ombrel {

namespace {

const ScopedLog& log() {
  // Built on first use, so it does not depend on the order in which files initialise their
  // globals.
  static const ScopedLog value("albums");
  return value;
}

}  // namespace

const FutureProvider<std::shared_ptr<AlbumWriter>> albumWriterProvider(
    "albumWriterProvider", [](Ref& ref) -> QCoro::Task<std::shared_ptr<AlbumWriter>> {
      KeysPtr keys = ref.watch(libraryKeysProvider);
      // Checked before anything else is read, so a locked library fails at once.
      if (!keys) throw sync::LibraryLocked();
      auto db = ref.watch(databaseProvider);
      auto opWriter = ref.future(opWriterProvider);
      std::shared_ptr<sync::OpWriter> writer = co_await opWriter;
      // The writer only refers to these: the holder keeps them alive with it.
      struct Holder {
        KeysPtr keys;
        std::shared_ptr<sync::db::LibraryDb> db;
        std::shared_ptr<sync::OpWriter> opWriter;
        AlbumWriter albums;
      };
      // The writer's references bind to the objects behind the pointers, not to the holder's
      // members, so they stay valid when the holder is moved into place.
      auto holder = std::make_shared<Holder>(Holder{keys, db, writer, AlbumWriter(*db, *keys, *writer)});
      // Points at the writer but shares ownership of the whole holder.
      co_return std::shared_ptr<AlbumWriter>(holder, &holder->albums);
    });

void reportAlbumActionFailure(std::exception_ptr error) {
  log().w("album action failed", error);
  showToast(storage::errorMessage(error, std::string("change the album")), std::nullopt, ToastKind::error);
}

QCoro::Task<bool> setCollectionCover(ProviderContainer& container, std::string collectionId,
                                     std::string fileId) {
  auto written = co_await withAlbumWriter<bool>(
      container, [collectionId, fileId](AlbumWriter& writer) -> QCoro::Task<bool> {
        sync::OpWriter* ops = &writer.opWriter();
        co_await onWorker([ops, collectionId, fileId] { writeCollectionCover(*ops, collectionId, fileId); });
        co_return true;
      });
  // No value means the guard caught a failure, which becomes false.
  co_return written.value_or(false);
}

}  // namespace ombrel
