/*
 * Runs the storage page's database reads and publishes them again when the data changes. The two
 * notifiers each open a throttled query over a list of tables, and the handle they return owns
 * both the query and the library it reads. The freeable figure is instead computed once per run on
 * a worker, and its provider is invalidated when the watched folders or the originals change.
 */
#include "features/settings/storage/storage_providers.h"

#include <chrono>
#include <memory>
#include <utility>

#include "core/async/worker.h"
#include "core/providers/core_providers.h"
#include "core/throttled_query/throttle_clock.h"
#include "core/throttled_query/throttled_query.h"
#include "core_sync/src/db/query_rows.h"
#include "features/folder_import/control/import_controller.h"
#include "features/folder_import/control/watched_folders.h"
#include "features/library/cleanup/cleanup_providers.h"
#include "features/upload/providers/upload_providers.h"

namespace ombrel::settings::storage {

namespace {

using namespace std::chrono_literals;
using sync::db::DbContext;

// The page follows the index a little behind its writes.
constexpr auto kStorageLag = 400ms;

// Members of a pair are destroyed in reverse order, so the query goes first and the library it
// reads after it. Dropping the returned handle gives up both.
template <class R>
StreamHandle keepRunning(std::shared_ptr<sync::db::LibraryDb> db, ThrottledQuery query) {
  // The index stays open for as long as the query runs on it.
  return std::make_shared<std::pair<std::shared_ptr<sync::db::LibraryDb>, std::shared_ptr<ThrottledQuery>>>(
      std::move(db), std::make_shared<ThrottledQuery>(std::move(query)));
}

}  // namespace

StorageView::StorageView(StorageStats stats, std::vector<SourceRank> sources, int64_t linkCount,
                         int64_t linkBytes)
    : stats_(std::move(stats)), sources_(std::move(sources)), linkCount_(linkCount), linkBytes_(linkBytes) {
  // The ids keep the order of stats_.largest, so one index fits both lists. The loop reads the
  // member because the stats argument has been moved from.
  for (const auto& file : stats_.largest)
    largestIds_.push_back(file.id);
}

StorageView storageViewIn(sync::db::LibraryDb& db, DbContext& context) {
  auto stats = sync::db::storageStatsIn(db, context);
  auto breakdown = sync::db::storageBreakdownIn(db, context);
  std::optional<std::string> photosLibrary;
  auto rows =
      context.select("SELECT value FROM kv WHERE key = ?", {sync::db::DbValue(kPhotosLibrarySourceKey)});
  // Without a row, when no Photos import has recorded its collection, photosLibrary stays none.
  if (!rows.empty()) photosLibrary = sync::db::optionalText(rows.front()["value"]);
  return StorageView(std::move(stats), sourceRanks(breakdown, photosLibrary), 0, 0);
}

StreamHandle StorageViewNotifier::open(Ref& ref, StreamSink<StorageView> sink) {
  auto db = ref.watch(databaseProvider);
  ThrottleOptions<StorageView> options;
  options.lag = kStorageLag;
  options.clock = ref.read(throttleClockProvider);
  // A plain pointer is enough for the query's callback, because the handle from keepRunning holds
  // the shared one for as long as the query exists.
  auto* raw = db.get();
  return keepRunning<StorageView>(
      db, throttledQuery<StorageView>(
              *db, {"files", "file_collections", "collections", "library_settings"},
              [raw](DbContext& context) { return storageViewIn(*raw, context); }, sink.onValue, sink.onError,
              options));
}

const NotifierProvider<StorageViewNotifier> storageViewProvider("storageViewProvider");

std::vector<folder_import::WatchedFolder> freeableFolders(
    const std::vector<folder_import::WatchedFolder>& all) {
  std::vector<folder_import::WatchedFolder> folders;
  for (const auto& folder : all)
    if (folder.content == folder_import::FolderContent::photos && !folder.oneTime) folders.push_back(folder);
  return folders;
}

const FutureProvider<std::optional<FreeableSpace>> freeableSpaceProvider(
    "freeableSpaceProvider", [](Ref& ref) -> QCoro::Task<std::optional<FreeableSpace>> {
      auto originals = ref.watch(originalsHereChangedProvider);
      auto db = ref.watch(databaseProvider);
      auto watched = ref.read(folder_import::watchedFoldersProvider);
      // A change of the folder list, or of which originals are still here, computes the figure again.
      auto* container = &ref.container();
      auto listening = watched->listen([container](const folder_import::WatchedFolders::Folders&) {
        container->invalidate(freeableSpaceProvider);
      });
      // The originals' signal can be null; this listener is then left out and the folder list's
      // one works alone.
      auto originalsMoved =
          originals ? originals->listen([container] { container->invalidate(freeableSpaceProvider); })
                    : nullptr;
      // The empty callback is there for its captures: it keeps both listeners until this run is
      // disposed. It is registered before the early return below, so that adding a first folder
      // still starts a new run.
      ref.onDispose([listening, originalsMoved] {});
      auto folders = freeableFolders(watched->list());
      if (folders.empty()) co_return std::nullopt;
      // The folders are moved into the task and the library is shared with it, so the worker has
      // no need of ref, which belongs to the provider's side.
      co_return co_await onWorker([db, folders = std::move(folders)]() mutable {
        FreeableSpace space;
        db->call([&](DbContext& context) {
          for (const auto& folder : folders) {
            int64_t bytes = sync::db::freeableBytesIn(context, folder.path);
            space.byFolder[folder.id] = bytes;
            space.bytes = sync::db::addFigures(space.bytes, bytes);
          }
        });
        // Moved only now, since the loop above still reads the list.
        space.folders = std::move(folders);
        return std::optional<FreeableSpace>(std::move(space));
      });
    });

StreamHandle SizedItemsNotifier::open(Ref& ref, StreamSink<SizedItems> sink) {
  auto db = ref.watch(databaseProvider);
  ThrottleOptions<SizedItems> options;
  options.lag = kStorageLag;
  options.clock = ref.read(throttleClockProvider);
  options.pace = ref.watch(drainPaceProvider).get();
  options.edits = ref.watch(userEditsProvider).get();
  return keepRunning<SizedItems>(db, throttledQuery<SizedItems>(
                                         *db, {"files", "source_items", "kv"},
                                         [](DbContext& context) -> SizedItems {
                                           // The list goes out behind a shared pointer to const,
                                           // so handing it to listeners copies no items and none
                                           // of them can change it for the others.
                                           return std::make_shared<const std::vector<sync::db::SizedItem>>(
                                               sync::db::sizedItemsIn(context));
                                         },
                                         sink.onValue, sink.onError, options));
}

const NotifierProvider<SizedItemsNotifier> sizedItemsProvider("sizedItemsProvider");

}  // namespace ombrel::settings::storage
