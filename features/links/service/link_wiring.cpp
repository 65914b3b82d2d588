/*
 * Builds the link service from the unlocked library's database, store, keys and writer, and gives
 * worker threads and sync rounds a way to reach it. One provider assembles the parts into a single
 * shared block and returns a pointer to the service that keeps the whole block alive. Closures
 * stored inside that block refer back to it weakly. Work that blocks goes to a worker, and workers
 * that need the container post a queued call to the UI thread and wait on a future, so those waits
 * must not happen on the UI thread itself. The choice of hosting store is shared by the service,
 * the public access lookup and the answer given when the home moves.
 */
#include "features/links/service/link_wiring.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <chrono>
#include <future>
#include <stdexcept>

#include "core/async/ui_hop.h"
#include "core/async/worker.h"
#include "core/log/log.h"
#include "core/providers/core_providers.h"
#include "core/session/library_wiring.h"
#include "core/ui/toast_state.h"
#include "core_base/src/clock.h"
#include "core_crypto/src/kdf_runner.h"
#include "features/folder_import/control/import_controller.h"
#include "features/library/actions/library_metadata_writer.h"
#include "features/library/wiring/library_wiring.h"
#include "features/links/contracts/link_hosting.h"
#include "features/links/contrib/link_contributions.h"
#include "features/links/library/link_library.h"
#include "features/links/viewer/link_viewer_assets.h"
#include "features/stores/records/store_providers.h"
#include "features/sync/service/sync_service_providers.h"
#include "features/sync/service/sync_work.h"
#include "features/upload/pipeline/upload_canceller.h"
#include "features/upload/providers/upload_providers.h"

namespace ombrel {

namespace {

const ScopedLog kWiringLog("links");

// The role is not looked at here: pickLinkHost takes the first entry whatever its role, and asks
// for the library role only of the others.
bool canHostLinks(const stores::StoreEntry& entry) {
  return entry.kind == storage::StoreKind::s3 && entry.open() && !entry.leaving;
}

// Peels one reading wrapper off before asking, since the publishing interface is looked for on the
// store beneath it. A null store passes through both casts and gives null, as does a store that
// cannot publish.
storage::PublicAccess* publicAccessOf(storage::ObjectStore* store) {
  if (auto* wrapper = dynamic_cast<storage::ReadingWrapper*>(store)) store = &wrapper->wrapped();
  return dynamic_cast<storage::PublicAccess*>(store);
}

// Runs a coroutine to its end without anyone waiting for it.
void detach(QCoro::Task<> task) {
  // The task is a parameter, not a capture: parameters live in the coroutine's frame, while this
  // temporary closure is gone once the call returns at the first suspension. Exceptions end here,
  // so a task that must report a failure does so itself before it gets this far.
  [](QCoro::Task<> running) -> QCoro::Task<> {
    try {
      co_await std::move(running);
    } catch (...) {
    }
  }(std::move(task));
}

// Everything the service stands on, kept alive as long as the service.
struct LinkParts {
  // The order matters, because members are destroyed from last to first. The service goes before
  // what it points to, the engine before the store, crypto, library and records it was given by
  // reference, and the crypto before its KDF runner.
  std::shared_ptr<sync::db::LibraryDb> db;
  std::shared_ptr<storage::ObjectStore> store;
  std::unique_ptr<crypto::SodiumKdfRunner> kdf;
  std::unique_ptr<links::LinkCrypto> crypto;
  std::shared_ptr<links::AppLinkRecords> records;
  std::unique_ptr<AppLinkLibrary> library;
  std::shared_ptr<links::LinkEngine> engine;
  std::shared_ptr<links::LinkAccessService> access;
  std::shared_ptr<ContribInbox> inbox;
  std::unique_ptr<LinkService> service;
};

// Hands a blocking caller the result of a coroutine run on the UI thread.
ContribImported importOnUi(ProviderContainer* container, const std::vector<ContribToImport>& files,
                           const std::string& albumId, const std::string& name) {
  std::vector<std::string> paths;
  std::map<std::string, StagedContrib> contribs;
  for (const auto& file : files) {
    paths.push_back(file.path);
    // The controller finds each file's origin by its path, so paths are expected to be distinct:
    // for a repeated path the later entry replaces the earlier one here, while the path list still
    // names it twice.
    contribs[file.path] = StagedContrib{file.linkId, file.object, file.id, file.from, true};
  }
  // Shared because the queued closure must be copyable and a promise is not; it also lets the
  // closure and the coroutine below use the same one.
  auto promise = std::make_shared<std::promise<ContribImported>>();
  auto result = promise->get_future();
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [container, promise, paths, albumId, contribs, name] {
        // Everything is handed over as arguments for the same reason as in detach: the coroutine
        // outlives this closure, and captures would go with it.
        detach([](ProviderContainer* container, std::shared_ptr<std::promise<ContribImported>> promise,
                  std::vector<std::string> paths, std::string albumId,
                  std::map<std::string, StagedContrib> contribs, std::string name) -> QCoro::Task<> {
          try {
            auto controller = container->read(folder_import::importControllerProvider);
            auto importing = controller->importContribution(paths, albumId, contribs, "link", name);
            auto imported = co_await std::move(importing);
            promise->set_value(ContribImported{imported.staged, imported.operationId});
          } catch (...) {
            // Passed on rather than swallowed by detach; without it the blocked caller would wait
            // without an answer. The exception is thrown again from get() on the caller's thread.
            promise->set_exception(std::current_exception());
          }
        }(container, promise, paths, albumId, contribs, name));
      },
      Qt::QueuedConnection);
  // Blocks until the import has been staged. On the UI thread this would deadlock, as the queued
  // call above needs that thread's event loop to run.
  return result.get();
}

}  // namespace

// The result points into stores.entries, so it is valid only while that list lives and is not
// changed.
const stores::StoreEntry* pickLinkHost(const stores::LibraryStores& stores) {
  if (stores.entries.empty()) return nullptr;
  // The first entry is taken as the home by its position. When it qualifies, the others are not
  // considered.
  if (canHostLinks(stores.entries.front())) return &stores.entries.front();
  // List order decides between several candidates. With a WebDAV home, then an S3 store for
  // photos, then two S3 library stores, the first of those two is picked.
  for (const auto& entry : stores.entries)
    if (!entry.home && entry.role == storage::StoreRole::library && canHostLinks(entry)) return &entry;
  return nullptr;
}

ShareSummary shareSummaryIn(AppLinkLibrary& library, const LinkTarget& target, bool subAlbums) {
  links::LinkConfig config;
  // A collection id wins over file ids, and subAlbums counts only then. The config is a throwaway
  // carrying just what the row query needs; nothing is saved.
  if (target.collectionId) {
    config.kind = links::LinkKind::album;
    config.collectionId = target.collectionId;
    config.subAlbums = subAlbums;
  } else {
    config.fileIds = target.fileIds;
  }
  auto found = library.shareRows(config);
  std::vector<ShareRow> rows;
  rows.reserve(found.rows.size());
  // Missing sizes count as 0, except that a missing original size falls back to the file's own
  // size first: no oBytes and a size of 5000 gives 5000.
  for (const auto& row : found.rows)
    rows.push_back(ShareRow{row.file.id, row.file.kind.value_or(""), row.file.sBytes.value_or(0),
                            row.file.lBytes.value_or(0), row.file.oBytes.value_or(row.file.size.value_or(0)),
                            row.file.elsewhere, row.hidden});
  return shareSummaryOf(rows, found.subAlbums);
}

storage::PublicAccess* linkPublicAccess(const stores::LibraryStores& stores,
                                        const std::shared_ptr<storage::ObjectStore>& home) {
  const stores::StoreEntry* host = pickLinkHost(stores);
  // Falls back to the home even when the home itself does not qualify as a host, the same choice
  // the service provider makes for its store. The pointer is borrowed from that store and must not
  // outlive it.
  return publicAccessOf(host && host->store ? host->store.get() : home.get());
}

// Everything needed from ref is taken before the first suspension; after the co_await only the
// local copies and the container pointer are used.
const FutureProvider<std::shared_ptr<LinkService>> linkServiceProvider(
    "linkServiceProvider", [](Ref& ref) -> QCoro::Task<std::shared_ptr<LinkService>> {
      auto stores = ref.watch(stores::libraryStoresProvider);
      auto db = ref.watch(databaseProvider);
      auto syncCrypto = ref.watch(cryptoBridgeProvider);
      auto home = ref.watch(objectStoreProvider);
      auto support = ref.watch(appDirsProvider).support();
      auto writing = ref.future(opWriterProvider);
      auto metadata = ref.watch(libraryMetadataWriterProvider);
      ProviderContainer* container = &ref.container();
      auto writer = co_await writing;

      auto parts = std::make_shared<LinkParts>();
      const stores::StoreEntry* host = pickLinkHost(stores);
      parts->db = db;
      // Without a host the service still gets the home store, while the library below is given no
      // host id, so the two can differ.
      parts->store = host && host->store ? host->store : home;
      parts->kdf = std::make_unique<crypto::SodiumKdfRunner>();
      parts->crypto = std::make_unique<links::LinkCrypto>(*parts->kdf);
      parts->records = std::make_shared<links::AppLinkRecords>(db, syncCrypto, [writer] { return writer; });
      parts->library = std::make_unique<AppLinkLibrary>(
          db, syncCrypto, *parts->crypto, host ? std::optional<std::string>(host->id) : std::nullopt,
          stores.homeId.empty() ? std::nullopt : std::optional<std::string>(stores.homeId));
      // A borrowed pointer into parts->store, null when that store cannot publish. The engine, the
      // access service and the link service share it, so the store has to stay in the same block.
      storage::PublicAccess* publicAccess = publicAccessOf(parts->store.get());
      parts->engine =
          std::make_shared<links::LinkEngine>(*parts->store, publicAccess, *parts->crypto, *parts->library,
                                              *parts->records, SystemClock::instance());
      // Held weakly because copies of serverNow are stored in other objects. Such a copy must not
      // keep the engine alive beyond the store and library it refers to; once the engine is gone,
      // the local clock answers instead.
      std::weak_ptr<links::LinkEngine> engine = parts->engine;
      auto serverNow = [engine] {
        auto strong = engine.lock();
        return strong ? strong->serverNowMs() : SystemClock::instance().nowMs();
      };
      parts->access = std::make_shared<links::LinkAccessService>(
          links::LinkAccessService::Bucket{parts->store.get(), publicAccess}, *parts->records, *parts->crypto,
          SystemClock::instance(), serverNow);
      parts->inbox = std::make_shared<ContribInbox>(support / "contrib_inbox");

      AppLinkContributions::Parts contribParts;
      contribParts.store = parts->store.get();
      contribParts.db = db;
      contribParts.records = parts->records;
      contribParts.inbox = parts->inbox;
      contribParts.serverNowMs = serverNow;
      // Blocks until the UI thread has answered, so the importer has to be called from a worker.
      contribParts.importer = [container](const std::vector<ContribToImport>& files,
                                          const std::string& albumId, const std::string& name) {
        return importOnUi(container, files, albumId, name);
      };
      contribParts.cancelOperation = [container](int64_t operationId) {
        container->read(uploadCancellerProvider)->cancelOperation(operationId, true);
      };
      contribParts.trashFiles = [writer](const std::vector<std::string>& ids) { writer->trashFiles(ids); };

      LinkService::Parts serviceParts;
      serviceParts.timers = &UiTimers::system();
      serviceParts.inbox = parts->inbox;
      // The work holds the service's parts until its end is back on the UI thread, so dropping the
      // container while a pass runs frees nothing under the worker.
      std::weak_ptr<LinkParts> weakParts = parts;
      // Captured weakly because the service owns this closure and the parts own the service: a
      // strong pointer would close a cycle, and the parts would never be freed.
      serviceParts.offUi = [weakParts](std::function<void()> work, std::function<void()> done) {
        detach([](std::weak_ptr<LinkParts> weak, std::function<void()> work,
                  std::function<void()> done) -> QCoro::Task<> {
          // If the parts are already gone, neither the work nor its end runs.
          auto hold = weak.lock();
          if (!hold) co_return;
          try {
            co_await onWorker(std::move(work));
          } catch (...) {
            kWiringLog.w("link work failed", std::current_exception());
          }
          // Outside the try, so it runs after failed work too; the service is told of the end
          // either way.
          done();
        }(weakParts, std::move(work), std::move(done)));
      };
      // A withdrawal reaches the home store before the link's objects go.
      serviceParts.push = [container](std::function<void()> pushed) {
        // When the push cannot even be started, pushed is called right away, so the withdrawal
        // goes on instead of waiting for a push that will not come.
        try {
          container->read(syncServiceProvider)->pushOnly().onDone(std::move(pushed));
        } catch (const std::exception&) {
          kWiringLog.w("could not push a withdrawal yet", std::current_exception());
          pushed();
        }
      };
      serviceParts.records = parts->records;
      serviceParts.summary = [weakParts](const LinkTarget& target, bool subAlbums) {
        // The lock also keeps the library alive while its rows are read.
        auto hold = weakParts.lock();
        if (!hold) throw LibraryLocked();
        return shareSummaryIn(*hold->library, target, subAlbums);
      };
      serviceParts.engine = parts->engine;
      serviceParts.access = parts->access;
      serviceParts.publicAccess = publicAccess;
      serviceParts.store = parts->store;
      serviceParts.crypto = parts->crypto.get();
      serviceParts.db = db;
      serviceParts.serverNowMs = serverNow;
      serviceParts.viewerAssets = [] { return linkViewerAssets(); };
      serviceParts.pageDigest = [](const std::string& key) { return linkViewerDigest(key); };
      serviceParts.writeMetadata = [metadata](const std::string& fileId,
                                              const std::function<std::optional<Json>(const Json&)>& change) {
        // Any result other than written counts as no change, which is what lets the service count
        // the files it really altered.
        return metadata->update(fileId, change) == MetadataWriteResult::written;
      };
      serviceParts.trashFiles = [writer](const std::vector<std::string>& ids) { writer->trashFiles(ids); };
      serviceParts.onCollected = [container] { container->invalidate(contribPendingProvider); };
      serviceParts.contributions = std::make_shared<AppLinkContributions>(std::move(contribParts));
      parts->service = std::make_unique<LinkService>(std::move(serviceParts));
      // A plain pointer, because the service lives inside the parts and its own callback must not
      // own them. The toast's action can be pressed long after the library closed, hence the weak
      // pointer carried beside it.
      LinkService* service = parts->service.get();
      // Undo takes the batch back on a worker and says how it went.
      parts->service->setOnAdded([service, alive = std::weak_ptr<LinkParts>(parts)](const AddedBatch& added) {
        showToast(added.text(),
                  ToastAction{"Undo",
                              [service, alive, added] {
                                detach([](LinkService* service, std::weak_ptr<LinkParts> alive,
                                          AddedBatch added) -> QCoro::Task<> {
                                  if (alive.expired()) co_return;
                                  try {
                                    auto taking = onWorker([service, added] {
                                      return service->takeBack(added.linkId, added.batch.ms);
                                    });
                                    int64_t taken = co_await std::move(taking);
                                    // Checked again because the library may have closed while the
                                    // worker ran; the service pointer must not be used after that.
                                    if (alive.expired()) co_return;
                                    service->settleAsks();
                                    showToast(taken > 0 ? "Taken back" : "Nothing left to take back");
                                  } catch (...) {
                                    kWiringLog.w("taking back photos added without asking failed",
                                                 std::current_exception());
                                    showToast("Could not take them back.", std::nullopt, ToastKind::error);
                                  }
                                }(service, alive, added));
                              }},
                  ToastKind::info, 10'000);
      });
      // An aliasing pointer: it points at the service but shares ownership of the whole LinkParts,
      // so holding the service keeps its database, store and engine too. A pointer to the service
      // alone would let them go when this coroutine ends.
      co_return std::shared_ptr<LinkService>(parts, service);
    });

const FutureProvider<ContribPending> contribPendingProvider(
    "contribPendingProvider", [](Ref& ref) -> QCoro::Task<ContribPending> {
      auto finding = ref.future(linkServiceProvider);
      auto service = co_await finding;
      if (!service) co_return std::make_shared<const std::map<std::string, ContribBatch>>();
      // The capture holds the service, and with it the inbox, until the read on the worker is
      // over.
      auto pending = co_await onWorker([service] { return service->pendingContribs(); });
      co_return std::make_shared<const std::map<std::string, ContribBatch>>(std::move(pending));
    });

std::shared_ptr<LinkService> linkServiceOffUi(ContainerHandle container) {
  auto* app = QCoreApplication::instance();
  // Waiting on the UI thread would block the very thread that has to answer, so it is refused at
  // once, as is a call without an application.
  if (!app || QThread::currentThread() == app->thread())
    throw std::logic_error("the link service is waited for off the UI thread only");
  auto promise = std::make_shared<std::promise<std::shared_ptr<LinkService>>>();
  auto result = promise->get_future();
  QMetaObject::invokeMethod(
      app,
      [container, promise] {
        // The handle is resolved here, on the UI thread, rather than when the ask was queued,
        // because the container may have gone in between.
        ProviderContainer* live = container.get();
        if (!live) {
          promise->set_value(nullptr);
          return;
        }
        try {
          auto future = live->future(linkServiceProvider);
          future.onDone([future, promise] {
            try {
              // The asking worker may hold it last, after the library closed: it is freed here then.
              promise->set_value(heldForUiThread(future.result()));
            } catch (...) {
              // A locked library or one without stores keeps no links.
              promise->set_value(nullptr);
            }
          });
        } catch (...) {
          promise->set_value(nullptr);
        }
      },
      Qt::QueuedConnection);
  // After 30 seconds the caller goes on without a service. The queued call shares the promise, so
  // a late answer still has somewhere to go and is simply not read.
  if (result.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return nullptr;
  return result.get();
}

std::vector<std::string> linkCopiesOffUi(ContainerHandle container, const std::string& fileId) {
  auto service = linkServiceOffUi(std::move(container));
  // An empty list can therefore also mean that no service was available, not just that there are
  // no links.
  if (!service) return {};
  auto keys = service->copiesOf(fileId);
  // The pass is asked for on the UI thread, where the service's timers live. The weak pointer lets
  // the request lapse if the service goes first.
  if (!keys.empty())
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [weak = std::weak_ptr<LinkService>(service)] {
          if (auto strong = weak.lock()) strong->schedulePass();
        },
        Qt::QueuedConnection);
  return keys;
}

namespace {

// What moving the home asks of links: the store new links are made in, as the link service picks it, and
// how many links the library has. Only reads: it is handed no writer.
class AppLinkHosting final : public LinkHosting {
 public:
  AppLinkHosting(std::optional<std::string> storeId, std::shared_ptr<links::AppLinkRecords> records)
      : storeId_(std::move(storeId)), records_(std::move(records)) {}
  std::optional<std::string> linkStoreId() override { return storeId_; }
  // Read anew at each call and not filtered by state, so whatever the records still list is
  // counted.
  int64_t recordCount() override { return static_cast<int64_t>(records_->records().size()); }

 private:
  std::optional<std::string> storeId_;
  std::shared_ptr<links::AppLinkRecords> records_;
};

}  // namespace

std::vector<ProviderOverride> linkRootOverrides() {
  return {linkHostingProvider.overrideWith([](Ref& ref) -> std::shared_ptr<LinkHosting> {
            auto stores = ref.watch(stores::libraryStoresProvider);
            auto db = ref.watch(databaseProvider);
            auto syncCrypto = ref.watch(cryptoBridgeProvider);
            const stores::StoreEntry* host = pickLinkHost(stores);
            // The writer getter throws, so a write attempted through these records fails loudly
            // instead of changing the library.
            auto records = std::make_shared<links::AppLinkRecords>(
                db, syncCrypto, []() -> std::shared_ptr<sync::OpWriter> {
                  throw std::logic_error("counting links writes nothing");
                });
            return std::make_shared<AppLinkHosting>(
                host ? std::optional<std::string>(host->id) : std::nullopt, std::move(records));
          }),
          syncRoundEndedProvider.overrideWith([](Ref& ref) -> std::function<void(bool)> {
            ProviderContainer* container = &ref.container();
            // Returns to the sync code at the first suspension and lets no exception through.
            // Quiet rounds are passed on as well, since the service itself decides what a round
            // without changes leads to.
            return [container](bool changed) {
              detach([](ProviderContainer* container, bool changed) -> QCoro::Task<> {
                try {
                  auto service = co_await container->future(linkServiceProvider);
                  if (service) service->afterRound(changed);
                } catch (...) {
                  // A locked library has no links to keep in step.
                }
              }(container, changed));
            };
          })};
}

}  // namespace ombrel
