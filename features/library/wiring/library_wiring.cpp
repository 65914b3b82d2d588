/*
 * Builds the library's objects from the container and puts them in place of the app's general
 * providers. libraryOverrides() layers the upload queue over the database: timeline, fetcher and
 * file actions each wrap a stored version with a pending one. handOutRootOverrides() adds what
 * needs the platform channels. The notifiers at the top carry changes from the store, the worker
 * and the database to the UI thread through queued calls, while WriterFromUi goes the other way
 * and lets worker threads wait for the op writer. Providers that need an open library throw when
 * its keys are missing.
 */
#include "features/library/wiring/library_wiring.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <chrono>
#include <future>
#include <mutex>
#include <tuple>

#include "core/async/worker.h"
#include "core/providers/core_providers.h"
#include "core/session/library_wiring.h"
#include "core/settings/app_settings.h"
#include "core/ui/toast_state.h"
#include "core_media/src/edit/stored_photo_edits.h"
#include "core_storage/src/common/provider_http.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/storage_queries.h"
#include "core_sync/src/oplog/library_locked.h"
#include "core_sync/src/oplog/op.h"
#include "features/library/actions/db_file_actions.h"
#include "features/library/actions/desktop_prompts.h"
#include "features/library/actions/drag_out.h"
#include "features/library/actions/file_hand_out.h"
#include "features/library/actions/photo_handoff.h"
#include "features/library/fetcher/pending_media_fetcher.h"
#include "features/library/fetcher/s3_media_fetcher.h"
#include "features/library/originals/opened_folder.h"
#include "features/library/originals/original_cache.h"
#include "features/library/packs/thumb_pack_map.h"
#include "features/library/pending/pending_file_actions.h"
#include "features/library/providers/pack_providers.h"
#include "features/library/providers/thumb_providers.h"
#include "features/library/repository/database_timeline_repository.h"
#include "features/library/repository/pending_timeline_repository.h"
#include "features/library/screens/decoded_thumbs.h"
#include "features/library/thumbs/thumb_cache.h"
#include "features/library/wiring/desktop_action_pickers.h"
#include "features/library/wiring/library_sweeps.h"
#include "features/links/service/link_wiring.h"
#include "features/stores/reads/original_reads.h"
#include "features/sync/service/sync_work.h"
#include "features/tags/data/library_tag_suggester.h"
#include "features/timeline/contracts/timeline_providers.h"
#include "features/upload/pending/pending_store.h"
#include "features/upload/pipeline/queue_upload_worker.h"
#include "features/upload/providers/pending_providers.h"
#include "features/upload/providers/upload_providers.h"

namespace ombrel {

namespace {

// Both functions share ownership of the store, so it lives as long as the feed does.
PendingFeed feedOf(std::shared_ptr<PendingStore> store) {
  return {[store](PendingFeed::Listener listener) { return store->indexes(std::move(listener)); },
          [store] { return store->current(); }};
}

// The store's indexes, handed to the UI thread where notifiers live. The store reads the queue again
// whenever the upload worker's counts move, so the badges follow the worker as the upload status does.
class StorePendingIndexNotifier final : public PendingIndexNotifier {
 protected:
  // Everything the subscription needs is tied to the returned handle; dropping the handle ends it.
  StreamHandle open(Ref& ref, StreamSink<PendingIndexPtr> sink) override {
    auto store = ref.watch(pendingStoreProvider);
    std::shared_ptr<void> following;
    try {
      if (auto worker = ref.watch(uploadWorkerProvider)) {
        // The worker's listener holds the store weakly, so following progress does not keep the
        // store alive after its provider lets go.
        std::weak_ptr<PendingStore> held = store;
        following = worker->onProgress([held](const UploadProgress& progress) {
          if (auto each = held.lock()) each->followWorker(progress);
        });
      }
    } catch (...) {
      // No worker (no library open): the queue's own changes are followed alone.
    }
    // The handle owns the only strong reference to this flag. A queued call may still be waiting
    // when the handle is dropped; it then finds the weak pointer expired and does not touch the
    // sink.
    auto alive = std::make_shared<bool>(true);
    std::weak_ptr<bool> weak = alive;
    auto listening = store->indexes([weak, onValue = sink.onValue](const PendingIndexPtr& index) {
      QMetaObject::invokeMethod(
          QCoreApplication::instance(),
          [weak, onValue, index] {
            if (!weak.expired()) onValue(index);
          },
          Qt::QueuedConnection);
    });
    return std::make_shared<std::tuple<std::shared_ptr<bool>, std::shared_ptr<void>, std::shared_ptr<void>>>(
        alive, listening, following);
  }
};

// The share done of each upload under way, from the upload worker's progress; a worker that cannot be made
// (no library open) shows none.
class WorkerPendingFractions final : public PendingFractionsNotifier {
 protected:
  StreamHandle open(Ref& ref, StreamSink<PendingFractions> sink) override {
    std::shared_ptr<QueueUploadWorker> worker;
    try {
      worker = ref.watch(uploadWorkerProvider);
    } catch (...) {
      worker = nullptr;
    }
    // Without a worker there is nothing to follow, so the stream holds a single empty value.
    if (!worker) return justValue(PendingFractions{}, sink);
    auto alive = std::make_shared<bool>(true);
    std::weak_ptr<bool> weak = alive;
    auto listening = worker->onProgress([weak, onValue = sink.onValue](const UploadProgress& progress) {
      QMetaObject::invokeMethod(
          QCoreApplication::instance(),
          [weak, onValue, fractions = progress.fractions] {
            if (!weak.expired()) onValue(fractions);
          },
          Qt::QueuedConnection);
    });
    // The fractions as they stand now are sent directly, so the badges need not wait for the next
    // progress report.
    sink.onValue(worker->progress().fractions);
    return std::make_shared<std::pair<std::shared_ptr<bool>, std::shared_ptr<void>>>(alive, listening);
  }
};

// The library's trash period, following its setting; told on the UI thread, where notifiers live.
class SettingTrashRetention final : public TrashRetentionNotifier {
 protected:
  StreamHandle open(Ref& ref, StreamSink<int64_t> sink) override {
    auto db = ref.watch(databaseProvider);
    auto alive = std::make_shared<bool>(true);
    std::weak_ptr<bool> weak = alive;
    // Wraps any call so that it runs on the UI thread, and only while the subscription's handle
    // still exists.
    const auto onUi = [weak](std::function<void()> call) {
      QMetaObject::invokeMethod(
          QCoreApplication::instance(),
          [weak, call = std::move(call)] {
            if (!weak.expired()) call();
          },
          Qt::QueuedConnection);
    };
    auto watching = std::make_shared<sync::db::Subscription>(sync::db::watchTrashRetentionValue(
        *db,
        [onUi, onValue = sink.onValue](const std::optional<std::string>& stored) {
          // The stored text is parsed before the hop, so only the number of days crosses threads.
          // An unset value goes through the same parser.
          const int64_t days = sync::parseTrashRetentionDays(stored);
          onUi([onValue, days] { onValue(days); });
        },
        [onUi, onError = sink.onError](std::exception_ptr error) {
          // The sink may come without an error handler, and then the error is dropped.
          if (onError) onUi([onError, error] { onError(error); });
        }));
    return std::make_shared<std::pair<std::shared_ptr<bool>, std::shared_ptr<sync::db::Subscription>>>(
        alive, watching);
  }
};

// The op writer as the file actions' work off the UI thread reaches it: the person's edit is noted on the UI
// thread (the grids' queries run at once) and the writer, awaited there once, is kept for later calls.
struct WriterFromUi {
  SharedFuture<std::shared_ptr<sync::OpWriter>> future;
  std::shared_ptr<UserEdits> edits;
  // Guards writer, and stays locked during the wait in get().
  std::mutex mutex;
  std::shared_ptr<sync::OpWriter> writer;

  // Returns the kept writer or waits for it, and throws when there is none. The edit is noted
  // before the lock is taken, so it is posted at every call, also when the writer is already
  // known.
  std::shared_ptr<sync::OpWriter> get() {
    auto* app = QCoreApplication::instance();
    // Waiting on the UI thread would never end well: the promise below is fulfilled by a call
    // queued to that same thread, which would be blocked here.
    if (!app || QThread::currentThread() == app->thread())
      throw std::logic_error("the op writer is waited for off the UI thread only");
    QMetaObject::invokeMethod(
        app,
        [edits = edits] {
          if (edits) edits->touch();
        },
        Qt::QueuedConnection);
    // Held across the wait, so callers arriving together ask for the writer one after another, and
    // those behind a successful one find it already kept.
    std::lock_guard lock(mutex);
    if (writer) return writer;
    // Shared because the wait may give up first: the queued callback can then still set the
    // promise without touching a dead object.
    auto promise = std::make_shared<std::promise<std::shared_ptr<sync::OpWriter>>>();
    auto result = promise->get_future();
    QMetaObject::invokeMethod(
        app,
        [future = future, promise] {
          future.onDone([future, promise] {
            try {
              // result() throws if the writer could not be made. The exception travels through the
              // promise and comes out of result.get() on the waiting thread.
              promise->set_value(future.result());
            } catch (...) {
              promise->set_exception(std::current_exception());
            }
          });
        },
        Qt::QueuedConnection);
    // A timeout is reported as a locked library. Nothing is kept in that case, so the next call
    // asks again with a fresh thirty seconds.
    if (result.wait_for(std::chrono::seconds(30)) != std::future_status::ready) throw sync::LibraryLocked();
    writer = result.get();
    if (!writer) throw sync::LibraryLocked();
    return writer;
  }
};

// The ids among these that have a files row (deleted or not).
std::vector<std::string> existingFileIds(sync::db::LibraryDb& db, const std::vector<std::string>& ids) {
  std::vector<std::string> found;
  // The ids are queried slice by slice, with one placeholder for each id, so the ids are bound as
  // values and never become part of the SQL text.
  for (const auto& slice : sync::db::chunksOf(ids)) {
    db.call([&](sync::db::DbContext& context) {
      // The query has no ordering, so the ids found come back in the database's order, not the
      // caller's.
      for (auto& row :
           context.select("SELECT id FROM files WHERE id IN (" + sync::db::placeholders(slice.size()) + ")",
                          std::vector<sync::db::DbValue>(slice.begin(), slice.end())))
        found.push_back(sync::db::convertText(row["id"]));
    });
  }
  return found;
}

// The sync service's purge of expired trash, run on its worker thread.
class ActionsTrashPurger final : public TrashPurger {
 public:
  explicit ActionsTrashPurger(std::shared_ptr<DbFileActions> actions) : actions_(std::move(actions)) {}
  int64_t purgeExpired() override { return actions_->purge().purgeExpiredTrash(); }

 private:
  std::shared_ptr<DbFileActions> actions_;
};

}  // namespace

namespace {

// Without channels the parts for other apps, prompts and trim screens stay unset, and the rest is
// the same.
std::shared_ptr<library::FileHandOut> makeHandOut(Ref& ref, ChannelRegistry* channels) {
  library::HandOutParts parts;
  parts.db = ref.watch(databaseProvider);
  parts.edits = std::make_shared<media::StoredPhotoEdits>();
  parts.fetcher = ref.watch(s3MediaFetcherProvider);
  parts.cacheDir = ref.watch(appDirsProvider).cache();
  parts.notices = shellActionNotices();
  if (channels) {
    parts.apps = std::make_shared<library::OpenElsewhere>(*channels);
    parts.prompts = std::make_shared<library::DesktopHandOutPrompts>(*channels);
    parts.channels = channels;
    parts.trimScreens = std::make_shared<library::DesktopTrimScreens>(*channels);
  }
  ProviderContainer* container = &ref.container();
  // The setting is read when a file is handed out, not when this object is built, so a change
  // applies at the next use. Until the settings have loaded the answer is no. The container is a
  // plain pointer and must outlive the hand-out.
  parts.sidecars = [container] {
    const auto& settings = container->read(appSettingsProvider);
    return settings.hasData() && settings.value()->exportXmpSidecars;
  };
  return std::make_shared<library::FileHandOut>(std::move(parts));
}

}  // namespace

// The plain version, without channels; handOutRootOverrides() replaces it.
const Provider<std::shared_ptr<library::FileHandOut>> fileHandOutProvider(
    "fileHandOutProvider", [](Ref& ref) { return makeHandOut(ref, nullptr); }, Lifetime::keep);

// The channels are captured as a plain pointer and used when a provider is first built, so they
// must outlive the container. Given null, the list holds the hand-out override alone.
std::vector<ProviderOverride> handOutRootOverrides(ChannelRegistry* channels) {
  std::vector<ProviderOverride> overrides{
      fileHandOutProvider.overrideWith([channels](Ref& ref) { return makeHandOut(ref, channels); })};
  if (channels) {
    overrides.push_back(dragOutProvider.overrideWith([channels](Ref& ref) -> std::shared_ptr<PhotoDragOut> {
      library::DragOutParts parts;
      // Drag-out and hand-off take the general repository and fetcher, which libraryOverrides()
      // points at the versions that also know queued uploads. makeHandOut() goes straight to the
      // stored files' fetcher instead.
      parts.repository = ref.watch(timelineRepositoryProvider);
      parts.fetcher = ref.watch(mediaFetcherProvider);
      parts.cacheDir = ref.watch(appDirsProvider).cache();
      parts.notices = shellActionNotices();
      return std::make_shared<library::DragOut>(*channels, std::move(parts));
    }));
    overrides.push_back(
        photoHandoffProvider.overrideWith([channels](Ref& ref) -> std::shared_ptr<PhotoCopies> {
          library::PhotoHandoffParts parts;
          parts.repository = ref.watch(timelineRepositoryProvider);
          parts.fetcher = ref.watch(mediaFetcherProvider);
          parts.cacheDir = ref.watch(appDirsProvider).cache();
          parts.notices = shellActionNotices();
          parts.question = std::make_shared<library::DesktopHandoffQuestion>();
          parts.trimScreens = std::make_shared<library::DesktopTrimScreens>(*channels);
          // A plain pointer into the LibrarySweeps object: the hand-off does not own it and relies
          // on the provider to keep it.
          parts.sweeper = &ref.watch(cacheSweeperProvider)->sweeper();
          // The hidden items cannot be opened in this build yet: copies from them are refused.
          return std::make_shared<library::PhotoHandoff>(*channels, std::move(parts));
        }));
  }
  return overrides;
}

// The op writer is waited for off the UI thread.
LibraryParts unlockedLibraryParts(Ref& ref) {
  auto keys = ref.watch(libraryKeysProvider);
  // Stops before any part is built, so the metadata writer and the file actions cannot be made
  // while the library has no keys.
  if (!keys) throw sync::LibraryLocked();
  LibraryParts parts;
  parts.db = ref.watch(databaseProvider);
  parts.store = ref.watch(objectStoreProvider);
  parts.keys = keys;
  parts.crypto = ref.watch(cryptoBridgeProvider);
  auto writer = std::make_shared<WriterFromUi>();
  // Only the future is taken here, without waiting. The wait happens in WriterFromUi::get(), at
  // the first call that needs the writer.
  writer->future = ref.future(opWriterProvider);
  writer->edits = ref.watch(userEditsProvider);
  // Copies of the parts share this one object, and so the writer it keeps.
  parts.opWriter = [writer] { return writer->get(); };
  return parts;
}

const Provider<std::shared_ptr<LibraryMetadataWriter>> libraryMetadataWriterProvider(
    "libraryMetadataWriterProvider",
    [](Ref& ref) { return std::make_shared<LibraryMetadataWriter>(unlockedLibraryParts(ref)); },
    Lifetime::keep);

const Provider<std::shared_ptr<DbFileActions>> dbFileActionsProvider(
    "dbFileActionsProvider",
    [](Ref& ref) -> std::shared_ptr<DbFileActions> {
      LibraryParts parts = unlockedLibraryParts(ref);
      // Shared with the folder scans' date passes, so edits of one file never overlap.
      auto metadata = ref.watch(libraryMetadataWriterProvider);
      PurgeHooks hooks;
      // The thumbnail cache forgets deleted files on the UI thread; no originals are cached yet.
      hooks.dropLocalCopies = [forget = ref.watch(thumbForgetProvider)](const std::vector<std::string>& ids) {
        if (!forget) return;
        // The purge may call this from a worker thread. The ids are copied into the queued call
        // because the reference is only good until this hook returns.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [forget, ids] {
              for (const auto& id : ids)
                forget(id);
            },
            Qt::QueuedConnection);
      };
      // The store is captured by its own copy, since parts is moved away further down. A store
      // that does not keep a server clock gives no offset.
      hooks.serverOffsetMs = [store = parts.store]() -> std::optional<int64_t> {
        if (auto* clock = dynamic_cast<const storage::ServerClock*>(store.get())) return clock->offsetMs();
        return std::nullopt;
      };
      // The link service is looked up at each call, so a purge reaches the links of the library as it is.
      ContainerHandle container(ref.container());
      hooks.linkCopiesOf = [container](const std::string& id) { return linkCopiesOffUi(container, id); };
      hooks.linkStore = [container]() -> std::shared_ptr<storage::ObjectStore> {
        auto service = linkServiceOffUi(container);
        // Without a link service there is no store either, and the purge gets null.
        return service ? service->store() : nullptr;
      };
      // The purge copies parts and must be built before the options below, which move parts out
      // and leave it empty.
      auto purge = std::make_shared<LibraryPurge>(parts, hooks);
      DbFileActions::Options options{std::move(parts),
                                     std::move(metadata),
                                     std::move(purge),
                                     shellActionNotices(),
                                     std::make_shared<DesktopActionPickers>(),
                                     std::make_shared<media::StoredPhotoEdits>(),
                                     ref.watch(fileHandOutProvider),
                                     std::make_shared<library::DesktopBulkEditPrompt>(
                                         std::make_shared<LibraryTagSuggester>(ref.container()))};
      return std::make_shared<DbFileActions>(std::move(options));
    },
    Lifetime::keep);

const Provider<std::shared_ptr<TimelineRepository>> databaseTimelineRepositoryProvider(
    "databaseTimelineRepositoryProvider",
    [](Ref& ref) -> std::shared_ptr<TimelineRepository> {
      DatabaseTimelineRepository::Options options;
      options.db = ref.watch(databaseProvider);
      // The pace and the edits are passed as plain pointers. They belong to their providers, which
      // must keep them for as long as the repository uses them.
      options.pace = ref.watch(drainPaceProvider).get();
      options.edits = ref.watch(userEditsProvider).get();
      options.editCodec = std::make_shared<media::StoredPhotoEdits>();
      return std::make_shared<DatabaseTimelineRepository>(std::move(options));
    },
    Lifetime::keep);

const Provider<std::shared_ptr<library::OriginalCache>> originalCacheProvider(
    "originalCacheProvider",
    [](Ref& ref) {
      return std::make_shared<library::OriginalCache>(ref.watch(appDirsProvider).cache(),
                                                      library::kOriginalCacheLimit);
    },
    Lifetime::keep);

const Provider<std::shared_ptr<library::S3MediaFetcher>> s3MediaFetcherProvider(
    "s3MediaFetcherProvider",
    [](Ref& ref) {
      // Watched for its effect alone: the value is dropped, but its provider has run before any
      // part of the fetcher is made.
      ref.watch(sodiumProvider);
      library::StoredMediaParts parts;
      parts.db = ref.watch(databaseProvider);
      // Originals are read from the stores that hold them; checks only from those.
      parts.checkStore = ref.watch(stores::originalCheckStoreProvider);
      parts.readStore = ref.watch(stores::originalReadStoreProvider);
      parts.crypto = ref.watch(cryptoBridgeProvider);
      parts.thumbCache = ref.watch(thumbCacheProvider);
      parts.originalCache = ref.watch(originalCacheProvider);
      parts.packMap = ref.watch(thumbPackMapProvider);
      return std::make_shared<library::S3MediaFetcher>(std::move(parts));
    },
    Lifetime::keep);

// Each override runs when its provider is first read, not when this list is made, so the list can
// be built before a library is open.
std::vector<ProviderOverride> libraryOverrides() {
  return {
      timelineRepositoryProvider.overrideWith([](Ref& ref) -> std::shared_ptr<TimelineRepository> {
        auto inner = ref.watch(databaseTimelineRepositoryProvider);
        auto store = ref.watch(pendingStoreProvider);
        auto db = ref.watch(databaseProvider);
        return std::make_shared<PendingTimelineRepository>(std::move(inner), feedOf(std::move(store)),
                                                           std::move(db));
      }),
      mediaFetcherProvider.overrideWith([](Ref& ref) -> std::shared_ptr<MediaFetcher> {
        return std::make_shared<library::PendingMediaFetcher>(ref.watch(s3MediaFetcherProvider),
                                                              ref.watch(pendingPreviewsProvider));
      }),
      fileActionsProvider.overrideWith([](Ref& ref) -> std::shared_ptr<FileActions> {
        // The file actions on stored files are wrapped by a version that sees the queue. It gets
        // the queue's current state, a lookup of which ids already have a files row, and a way to
        // show a message, each as a plain function.
        auto inner = ref.watch(dbFileActionsProvider);
        auto store = ref.watch(pendingStoreProvider);
        auto db = ref.watch(databaseProvider);
        return std::make_shared<PendingFileActions>(
            std::move(inner), [store] { return store->current(); },
            [db](const std::vector<std::string>& ids) { return existingFileIds(*db, ids); },
            [](const std::string& text) { showToast(text); });
      }),
      trashPurgerProvider.overrideWith([](Ref& ref) -> std::shared_ptr<TrashPurger> {
        return std::make_shared<ActionsTrashPurger>(ref.watch(dbFileActionsProvider));
      }),
      pendingIndexProvider.overrideWith([] { return std::make_unique<StorePendingIndexNotifier>(); }),
      pendingFractionsProvider.overrideWith([] { return std::make_unique<WorkerPendingFractions>(); }),
      trashRetentionProvider.overrideWith([] { return std::make_unique<SettingTrashRetention>(); }),
      cacheDirectoryProvider.overrideWith([](Ref& ref) { return ref.watch(appDirsProvider).cache(); }),
      cacheLimitProvider.overrideWith([](Ref& ref) -> int64_t {
        const auto& settings = ref.watch(appSettingsProvider);
        // While the settings load (or failed without a value) the limit is the settings' own default.
        return settings.value() ? settings.value()->cacheLimitBytes : AppSettings{}.cacheLimitBytes;
      }),
      // A file that leaves the library, or leaves the queue without reaching it, leaves the thumbnail
      // caches too: its plain thumbnail must not stay behind on disk.
      thumbForgetProvider.overrideWith([](Ref& ref) -> ThumbForget {
        // Held weakly, so a forget function kept by someone else does not keep the thumbnail cache
        // alive. The decoded images are dropped in either case.
        std::weak_ptr<library::ThumbCache> weak = ref.watch(thumbCacheProvider);
        return [weak](const std::string& fileId) {
          DecodedThumbs::shared().forget(fileId);
          if (auto cache = weak.lock()) cache->forget(fileId);
        };
      }),
      cacheClearerProvider.overrideWith([](Ref& ref) -> CacheClearer {
        auto cache = ref.watch(appDirsProvider).cache();
        ProviderContainer* container = &ref.container();
        // The captures are read only before the co_await, and the worker gets its own copies.
        // Nothing after the suspension depends on this lambda still existing.
        return [cache, container]() -> QCoro::Task<> {
          auto thumbs = container->read(thumbCacheProvider);
          auto originals = container->read(originalCacheProvider);
          auto work = onWorker([cache, thumbs, originals] {
            // The two caches clear themselves first, through their own methods, and then whatever
            // else lies in the folder is removed entry by entry.
            thumbs->clear();
            originals->clear();
            std::error_code error;
            // The error code form does not throw for a filesystem error: a missing folder gives no
            // entries, and an error while stepping ends the loop with the rest left in place.
            for (auto it = std::filesystem::directory_iterator(cache, error);
                 !error && it != std::filesystem::directory_iterator(); it.increment(error))
              library::removeQuietly(it->path());
          });
          co_await std::move(work);
        };
      }),
      storageUsageProvider.overrideWith([](Ref& ref) -> QCoro::Task<StorageUsage> {
        auto db = ref.watch(databaseProvider);
        // Named first: the task must not be a temporary of the co_await expression.
        auto work = onWorker([db] { return sync::db::storageUsage(*db); });
        // The totals are counted on a worker, which holds the database through its own shared
        // pointer, and the coroutine picks them up from there.
        auto totals = co_await std::move(work);
        co_return StorageUsage{totals.originalBytes, totals.thumbBytes, true};
      }),
  };
}

}  // namespace ombrel
