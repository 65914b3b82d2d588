/*
 * Connects the storage page, its Largest files pages and the Kept in rows to the app. The
 * constructor fills the models' actions with functions that work on the container, then registers
 * the screens and hands over the models by name. Values flow the other way through listeners:
 * follow starts the storage page's when it is shown and drops them when it is left, while the
 * other models keep their own subscriptions. Many callbacks hold plain pointers to the container
 * or a model, so those must outlive them.
 */
#include "features/settings/storage/storage_wiring.h"
#include "features/settings/screens/cache_usage.h"

#include <QDateTime>
#include <exception>

#include <QLocale>
#include "core/async/worker.h"
#include "core/home_store/home_store.h"
#include "core/log/log.h"
#include "core/providers/core_providers.h"
#include "core/router/router.h"
#include "core/shell/app_root.h"
#include "core/ui/date_format.h"
#include "core/ui/feature_screens.h"
#include "core/ui/toast_state.h"
#include "core_sync/src/db/query_rows.h"
#include "features/bursts/providers/burst_providers.h"
#include "features/calendar/days/capture_date_time.h"
#include "features/files/area/files_folder.h"

#include "features/settings/storage/kept_in_model.h"
#include "features/settings/storage/largest_files_model.h"
#include "features/settings/storage/storage_details_model.h"
#include "features/settings/storage/storage_screen.h"
#include "features/stores/placement/placement_providers.h"
#include "features/stores/records/store_providers.h"
#include "features/stores/texts/store_texts.h"
#include "features/timeline/bars/later_actions.h"
#include "features/timeline/contracts/timeline_providers.h"
#include "features/timeline/model/viewer_args.h"
#include "features/trash/confirm/permanent_delete.h"
#include "features/viewer/rules/viewer_rules.h"

namespace ombrel::settings::storage {

namespace {

const ScopedLog kStorageLog("settings.storage");

// Empty without a home store. An S3 store gets a bucket row and an endpoint row, any other store
// just its label.
std::vector<FigureRow> homeRowsOf(const std::optional<HomeStore>& home) {
  if (!home) return {};
  if (auto s3 = home->s3Config()) return s3HomeRows(s3->bucket(), s3->endpoint().toString(), s3->region());
  return {{"Home", home->label()}};
}

std::string edgeDate(const sync::db::CaptureEdge& edge) {
  return formatDate(captureDateTime(edge.captureMs, edge.tzOffsetMin));
}

// Gives Photo, or Video followed by its duration, and then the capture date after a comma. A
// duration that is missing or below 1 ms is left out, and so is a missing capture time.
std::string describe(const sync::db::LargeFile& file) {
  std::string text = "Photo";
  if (file.isVideo()) {
    text = "Video";
    if (file.durationMs && *file.durationMs >= 1) text += " " + viewer::formatDuration(*file.durationMs);
  }
  if (file.captureMs) text += ", " + formatDate(captureDateTime(*file.captureMs, file.tzOffsetMin));
  return text;
}

// What a "Largest files" page needs of the app.
LargestFilesModel* makeLargest(ProviderContainer* box, SizeKind kind) {
  LargestFilesParts parts;
  // The page is still made when this read throws; the check is then left unset and the failure
  // only logged.
  try {
    parts.onlyInLibrary = box->read(trash::onlyInLibraryProvider);
  } catch (...) {
    kStorageLog.w("no only-in-library check", std::current_exception());
  }
  parts.trash = [box](std::vector<std::string> ids) -> QCoro::Task<> {
    auto actions = box->read(fileActionsProvider);
    co_await actions->trash(std::move(ids));
  };
  // The grid's "Keep in..." dialog, asked when used: the app's wiring sets it after the pages are made.
  parts.keepIn = [](std::vector<std::string> ids) {
    if (const auto& open = keepInOpener().open) open(std::move(ids));
  };
  parts.errorToast = [](const std::string& text) { showToast(text, std::nullopt, ToastKind::error); };
  parts.infoToast = [](const std::string& text) { showToast(text); };
  parts.openViewer = [box](const std::vector<std::string>& ids, int index) {
    ViewerArgs args;
    args.ids = ids;
    args.index = index;
    args.scope = TimelineScope::files(ids);
    box->read(routerProvider)->push("/viewer", std::move(args));
  };
  parts.openFile = [box](const std::string& id) {
    // The task is started and not awaited, so it has to catch its own exceptions. The inner lambda
    // captures nothing and takes box and id as parameters, which a coroutine copies into its
    // frame; captures would be gone with the temporary lambda at the first suspension.
    [](ProviderContainer* box, std::string id) -> QCoro::Task<> {
      try {
        co_await box->read(fileActionsProvider)->openElsewhere(nullptr, id);
      } catch (...) {
        kStorageLog.w("opening from Largest files failed", std::current_exception());
      }
    }(box, id);
  };
  parts.collectionsOf = [box](std::string id) -> QCoro::Task<std::vector<HomeCollection>> {
    auto db = box->read(databaseProvider);
    co_return co_await onWorker([db, id] {
      return db->call([&](sync::db::DbContext& context) {
        std::vector<HomeCollection> out;
        // Both conditions matter: a file's link to a collection can be marked removed while the
        // collection lives on, and a deleted collection keeps its row with deleted_hlc set.
        for (const auto& row : context.select(
                 "SELECT c.id AS id, c.kind AS kind FROM file_collections m JOIN collections c ON c.id = "
                 "m.collection_id WHERE m.file_id = ? AND m.removed = 0 AND c.deleted_hlc IS NULL",
                 {sync::db::DbValue(id)}))
          out.push_back({sync::db::convertText(row["id"]), sync::db::optionalText(row["kind"]).value_or("")});
        return out;
      });
    });
  };
  parts.push = [](const std::string& route) {
    if (auto* router = AppRoot::instance().router()) router->push(route);
  };
  parts.showInFiles = [box](std::optional<std::string> folderId) {
    files::openFilesAt(*box, std::move(folderId), [](const std::string& route) {
      if (auto* router = AppRoot::instance().router()) router->push(route);
    });
  };
  parts.dayText = [](const SizedItem& item) {
    const auto captureMs = item.captureMs();
    return captureMs ? formatDate(captureDateTime(*captureMs, item.tzOffsetMin())) : std::string();
  };
  parts.durationText = [](int64_t ms) { return viewer::formatDuration(ms); };
  // Shared by the getter below and the retention listener further down: the getter returns what
  // the listener last wrote, and none until a first value has come.
  auto retention = std::make_shared<std::optional<int64_t>>();
  parts.retentionDays = [retention] { return *retention; };
  auto* model = new LargestFilesModel(std::move(parts), kind);
  // The model keeps its own subscriptions, so the plain model pointer in the callback is meant to
  // be used only while the model lives.
  model->keep(std::make_shared<Subscription>(box->listen(
      sizedItemsProvider,
      [model](const AsyncValue<SizedItems>& value) {
        // Items win when a value also carries an error. A value with neither, as while loading,
        // changes nothing.
        if (const auto& items = value.value())
          model->setItems(*items);
        else if (value.error())
          model->setError();
      },
      true)));
  model->keep(std::make_shared<Subscription>(box->listen(
      trashRetentionProvider,
      [retention](const AsyncValue<int64_t>& value) {
        if (const auto& days = value.value()) *retention = *days;
      },
      true)));
  return model;
}

KeptInModel* makeKeptIn(ProviderContainer* box, const std::string& fileId) {
  auto* model = new KeptInModel(
      [](int64_t ms) { return stores::formatStoreDay(ms, QDateTime::currentMSecsSinceEpoch()); },
      [] { return QDateTime::currentMSecsSinceEpoch(); });
  // "Change" opens the grid's "Keep in..." dialog for this file.
  model->onChange([fileId] {
    if (const auto& open = keepInOpener().open) open({fileId});
  });
  // Reads all three sources again whichever of them changed, so setState gets the whole state each
  // time. If one read throws, those after it are skipped and keep their defaults, while results
  // read before it are still passed on.
  auto refresh = [box, model, fileId] {
    bool several = false;
    std::optional<stores::LibraryStores> libraryStores;
    std::optional<stores::FilePlacement> placement;
    try {
      several = box->read(stores::severalStoresProvider);
      libraryStores = box->read(stores::libraryStoresProvider);
      if (const auto& value = box->read(stores::filePlacementProvider(fileId)).value()) placement = *value;
    } catch (...) {
      // Locked, or a placement that failed to load: the row stays empty.
    }
    model->setState(several, libraryStores, placement);
  };
  model->keep(std::make_shared<Subscription>(box->listen(
      stores::severalStoresProvider, [refresh](const bool&) { refresh(); }, true)));
  model->keep(std::make_shared<Subscription>(
      box->listen(stores::libraryStoresProvider, [refresh](const stores::LibraryStores&) { refresh(); })));
  model->keep(std::make_shared<Subscription>(box->listen(
      stores::filePlacementProvider(fileId),
      [refresh](const AsyncValue<std::optional<stores::FilePlacement>>&) { refresh(); }, true)));
  return model;
}

}  // namespace

// One subscription for each provider the page watches. Destroying the struct drops them together,
// which is how the page stops listening.
struct StorageWiring::Live {
  Subscription cache;
  Subscription view;
  Subscription groups;
  Subscription freeable;
  Subscription home;
};

StorageWiring::StorageWiring(ProviderContainer& container) : container_(container) {
  ProviderContainer* box = &container;
  StorageDetailsActions actions;
  actions.push = [](const std::string& route) {
    if (auto* router = AppRoot::instance().router()) router->push(route);
  };
  actions.openViewer = [box](const std::vector<std::string>& ids, int index) {
    ViewerArgs args;
    args.ids = ids;
    args.index = index;
    args.scope = TimelineScope::files(ids);
    box->read(routerProvider)->push("/viewer", std::move(args));
  };
  actions.tryAgain = [box] { box->invalidate(storageViewProvider); };
  actions.clearCache = [box] { settings::clearTheCache(*box); };
  actions.shown = [this](bool shown) { follow(shown); };
  actions.makeLargest = [box](SizeKind kind) -> QObject* { return makeLargest(box, kind); };
  actions.formatEdge = edgeDate;
  actions.describeFile = describe;
  model_ = std::make_unique<StorageDetailsModel>(std::move(actions));
  // The factory makes a new KeptInModel for the file id it is given, each with listeners of its
  // own.
  keptInRows_ =
      std::make_unique<KeptInRows>([box](const std::string& fileId) { return makeKeptIn(box, fileId); });
  registerStorageScreen();
  FeatureScreens::instance().setModel(QStringLiteral("KeptInRows"), keptInRows_.get());
  FeatureScreens::instance().setModel(QStringLiteral("StorageDetailsScreen"), model_.get());
}

// The destructor's body runs before the members are destroyed, so the names are cleared while the
// models still exist. Otherwise the screens would be left with pointers to deleted models.
StorageWiring::~StorageWiring() {
  FeatureScreens::instance().setModel(QStringLiteral("StorageDetailsScreen"), nullptr);
  FeatureScreens::instance().setModel(QStringLiteral("KeptInRows"), nullptr);
}

void StorageWiring::follow(bool shown) {
  if (!shown) {
    live_.reset();
    return;
  }
  // A second show without a hide in between keeps the running listeners instead of replacing them.
  // Hiding twice does no harm either, since resetting an empty pointer does nothing.
  if (live_) return;
  live_ = std::make_unique<Live>();
  StorageDetailsModel* model = model_.get();
  live_->cache = container_.listen(
      settings::cacheUsageProvider,
      [model](const AsyncValue<settings::CacheUsage>& usage) {
        // Without a value both sizes are set to none, so older figures do not stay up as if they
        // were current. The empty handler that ends this call does nothing with the exception.
        if (usage.value())
          model->setCacheUsage(usage.value()->thumbnailBytes, usage.value()->originalBytes);
        else
          model->setCacheUsage(std::nullopt, std::nullopt);
      },
      true, [](std::exception_ptr) {});
  live_->view = container_.listen(
      storageViewProvider,
      [model](const AsyncValue<StorageView>& value) {
        // An error counts only when there is no view: a value that carries both shows its figures.
        if (const auto& view = value.value()) {
          model->setView(*view);
        } else if (value.error()) {
          model->setError("");
        }
      },
      true);
  live_->groups = container_.listen(
      bursts::nearGroupsProvider,
      [model](const AsyncValue<duplicates::NearGroupList>& value) {
        // The value can be there while the list pointer inside it is null, so both are checked. If
        // either is missing the last count stays, unlike the freeable figure below, which is
        // cleared.
        if (const auto& groups = value.value(); groups && *groups)
          model->setNearGroups(static_cast<int64_t>((*groups)->size()));
      },
      true);
  live_->freeable = container_.listen(
      freeableSpaceProvider,
      [model](const AsyncValue<std::optional<FreeableSpace>>& value) {
        const auto& space = value.value();
        // The first test is for no value from the provider, the second for its answer that no
        // folder qualifies. The model gets none in both cases.
        if (!space || !*space) {
          model->setFreeable(std::nullopt);
          return;
        }
        // The sizes by folder are dropped here: the row needs the total and the ids, and the
        // number of ids decides where it leads.
        FreeableFolders folders{(*space)->bytes, {}};
        for (const auto& folder : (*space)->folders)
          folders.folderIds.push_back(folder.id);
        model->setFreeable(folders);
      },
      true);
  // The home store comes as a plain optional, not an AsyncValue, so there is no loading or error
  // case to tell apart; none gives an empty list of rows.
  live_->home = container_.listen(
      homeStoreProvider,
      [model](const std::optional<HomeStore>& home) { model->setHomeRows(homeRowsOf(home)); }, true);
}

}  // namespace ombrel::settings::storage
