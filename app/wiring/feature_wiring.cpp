#include "app/wiring/feature_wiring.h"

// The upload side first: Qt's keyword macros must not reach its headers.
#include "features/archive/screens/archive_screen.h"
#include "features/extras/extras_list.h"
#include "features/hidden/screens/hidden_screen_wiring.h"
#include "features/restore/screens/restore_screen_wiring.h"
#include "features/review/review_screen_model.h"
#include "features/stores/move/move_controller.h"
#include "features/trash/screens/trash_screen_wiring.h"
#include "features/upload/providers/upload_providers.h"

#include <QGuiApplication>
#include <QTimer>
#include <chrono>

#include "core/session/session_notifier.h"
#include "core/shell/app_root.h"
#include "features/albums/screens/album_screens_wiring.h"
#include "features/background/driver/background_driver.h"
#include "features/background/screens/health_screens.h"
#include "features/background/screens/window_settings_screens.h"
#include "features/background/screens/work_rows_screens.h"
#include "features/diagnostics/failed_uploads/failed_uploads_wiring.h"
#include "features/diagnostics/log/log_screen_wiring.h"
#include "features/edit/pictures/photo_toner.h"
#include "features/folder_import/control/import_controller.h"
#include "features/folder_import/drops/drop_wiring.h"
#include "features/folder_import/screens/watched_folders_wiring.h"
#include "features/library/providers/provider_thumb_source.h"
#include "features/library/screens/thumb_loader.h"
#include "features/map/screens/map_wiring.h"
#include "features/onboarding/screens/onboarding_wiring.h"
#include "features/settings/screens/settings_screen.h"
#include "features/settings/screens/settings_wiring.h"
#include "features/sync/scan/library_scanner.h"
#include "features/sync/service/sync_service_providers.h"
#include "features/sync/status/sync_screens.h"
#include "features/sync/status/sync_status_line.h"
#include "features/tags/screens/tags_screens_wiring.h"
#include "features/timeline/screens/timeline_screens.h"
#include "features/upload/screens/upload_screen_wiring.h"
#include "features/upload/screens/upload_status_bar.h"
#include "features/viewer/screen/viewer_controller.h"
#include "features/viewer/screen/viewer_wiring.h"

namespace ombrel {
namespace {

// `drops` outlives the driver: the wiring drops the driver first.
std::unique_ptr<background::BackgroundDriver> makeBackgroundDriver(ProviderContainer& container,
                                                                   ChannelRegistry& channels,
                                                                   const DropWiring* drops) {
  ProviderContainer* box = &container;
  auto status = [box]() -> std::shared_ptr<UploadStatusNotifier> {
    try {
      return box->read(uploadStatusProvider);
    } catch (const std::exception&) {
      return nullptr;  // no library open
    }
  };
  background::BackgroundDriver::Sources sources;
  sources.nowUs = [] {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  };
  sources.inFront = [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; };
  sources.session = [box]() -> std::optional<SessionStateKind> {
    const SessionState* state = box->notifier(sessionProvider).currentState();
    return state ? std::optional(kindOf(*state)) : std::nullopt;
  };
  sources.uploads = [box, status]() -> std::optional<UploadStatusView> {
    const SessionState* state = box->notifier(sessionProvider).currentState();
    if (!state || kindOf(*state) != SessionStateKind::Unlocked) return std::nullopt;
    auto notifier = status();
    return notifier ? std::optional(notifier->view()) : std::nullopt;
  };
  // The folder imports' state, with the lines of drops onto the window, which keep their own.
  sources.imports = [box, drops]() -> std::optional<folder_import::ImportState> {
    const SessionState* state = box->notifier(sessionProvider).currentState();
    if (!state || kindOf(*state) != SessionStateKind::Unlocked) return std::nullopt;
    std::optional<folder_import::ImportState> imports;
    try {
      imports = box->read(folder_import::importControllerProvider)->state();
    } catch (const std::exception&) {
    }
    auto dropped = drops ? drops->activity() : std::map<std::string, std::string>{};
    if (dropped.empty()) return imports;
    if (!imports) imports.emplace();
    imports->activity.merge(dropped);
    return imports;
  };
  sources.moves = [box]() -> std::optional<std::pair<background::MoveLineInput, int64_t>> {
    const SessionState* state = box->notifier(sessionProvider).currentState();
    if (!state || kindOf(*state) != SessionStateKind::Unlocked) return std::nullopt;
    try {
      auto& controller = box->notifier(stores::moveControllerProvider);
      const auto& overview = box->read(stores::moveControllerProvider);
      background::MoveLineInput input;
      input.running = overview.running;
      if (overview.progress)
        input.progress =
            background::MoveLineInput::Progress{overview.progress->files, overview.progress->bytes,
                                                overview.progress->doneFiles, overview.progress->doneBytes};
      return std::pair(input, controller.movedBytes());
    } catch (const std::exception&) {
      return std::nullopt;
    }
  };
  sources.syncStatuses = [box](std::function<void(const SyncStatus&)> onStatus) -> StreamHandle {
    std::shared_ptr<AppSyncService> service;
    try {
      service = box->read(syncServiceProvider);
    } catch (const std::exception&) {
      return nullptr;  // asked again at the next step
    }
    if (!service) return nullptr;
    // The service's handle holds no pointer: the driver is told it follows by a handle that does.
    auto handle = std::make_shared<StreamHandle>(service->listen(onStatus));
    onStatus(service->status());
    return handle;
  };
  auto scanner = [box](const Provider<std::shared_ptr<LibraryScanner>>& provider) {
    return [box, &provider]() -> std::shared_ptr<LibraryScanner> {
      try {
        return box->read(provider);
      } catch (const std::exception&) {
        return nullptr;  // a scanner that could not start has no line
      }
    };
  };
  sources.faceScanner = scanner(faceScanWorkProvider);
  sources.textScanner = scanner(textScanWorkProvider);
  sources.clipScanner = scanner(clipScanWorkProvider);
  sources.pauseUploads = [status] {
    if (auto notifier = status()) notifier->pause();
  };
  sources.resumeUploads = [status] {
    if (auto notifier = status()) notifier->resume();
  };
  sources.openRoute = [](const std::string& route) {
    // After the window has come to the front and settled.
    QTimer::singleShot(400, [route] {
      auto* router = AppRoot::instance().router();
      if (!router || router->currentLocation() == route) return;
      if (route == "/") {
        router->go(route);
      } else {
        router->push(route);
      }
    });
  };
  return std::make_unique<background::BackgroundDriver>(channels, std::move(sources));
}

std::unique_ptr<background::HealthScreens> makeHealthScreens(ProviderContainer& container,
                                                             background::BackgroundDriver* driver) {
  ProviderContainer* box = &container;
  background::HealthController::Options options;
  options.lifecycle = container.read(syncLifecycleProvider);
  // Quiet: no sync round and no upload drain.
  options.idle = [box] {
    try {
      if (box->read(syncServiceProvider)->status().syncing) return false;
      return !box->read(uploadWorkerProvider)->progress().draining;
    } catch (const std::exception&) {
      return false;
    }
  };
  options.syncNow = [box]() -> QCoro::Task<> {
    auto service = box->read(syncServiceProvider);
    auto round = service->syncNow();
    co_await round;
  };
  if (driver) options.finish = [driver](const background::FinalNote& note) { driver->postNote(note); };
  return std::make_unique<background::HealthScreens>(container, std::move(options));
}

}  // namespace

FeatureWiring::FeatureWiring(ProviderContainer& container, ChannelRegistry* channels)
    : uploads_(std::make_unique<UploadScreenWiring>(container)),
      timeline_(std::make_unique<TimelineScreens>(container)),
      drops_(std::make_unique<DropWiring>(container, channels)) {
  wireOnboardingScreens(container, channels);
  settings::registerSettingsScreen();
  settingsPage_ = std::make_unique<settings::SettingsWiring>(container, channels);
  archive::registerArchiveScreen();
  registerTimelineScreens(timeline_.get());
  // Every thumbnail control reads the library's thumbnail providers.
  ThumbLoader::setSource(std::make_shared<ProviderThumbSource>(container));
  // Grids and the viewer draw an edit's tone as its render does.
  ThumbLoader::setToner(&edit::tonedImage);
  UploadScreenWiring* uploads = uploads_.get();
  syncLine_ = std::make_unique<SyncLineFeed>(container, [uploads](const std::optional<SyncLine>& line) {
    uploads->setSync(line ? std::optional(SyncBarView{line->text, line->fraction, line->syncing,
                                                      line->prominent, line->isError})
                          : std::nullopt);
  });
  viewer_ = viewer::wireViewerScreen(container);
  watchedFolders_ = std::make_unique<folder_import::WatchedFoldersWiring>(container);
  if (channels) background_ = makeBackgroundDriver(container, *channels, drops_.get());
  health_ = makeHealthScreens(container, background_.get());
  sync_ = std::make_unique<SyncScreens>(container);
  workRows_ = std::make_unique<background::WorkRowsScreens>(container);
  windowSettings_ = std::make_unique<background::WindowSettingsScreens>(container);
  failedUploads_ = std::make_unique<diagnostics::FailedUploadsWiring>(container, channels);
  log_ = std::make_unique<diagnostics::LogScreenWiring>(container, channels);
  albums_ = std::make_unique<AlbumScreensWiring>(container);
  tags_ = std::make_unique<TagsScreensWiring>(container);
  map_ = wireMapScreen(container);
  restore_ = std::make_unique<restore::RestoreScreenWiring>(container, channels);
  trash_ = std::make_unique<trash::TrashScreenWiring>(container);
  hidden_ = std::make_unique<hidden::HiddenScreenWiring>(container);
  extras_ = std::make_unique<extras::ExtrasModel>();
  extras::registerExtrasScreen(extras_.get());
  review_ = std::make_unique<review::ReviewScreenModel>(container);
  review::registerReviewScreen(review_.get());
}

FeatureWiring::~FeatureWiring() {
  map_.reset();
  tags_.reset();
  albums_.reset();
  log_.reset();
  settingsPage_.reset();
  failedUploads_.reset();
  windowSettings_.reset();
  workRows_.reset();
  sync_.reset();
  health_.reset();
  background_.reset();
  // The source refers to the container, which may go right after.
  ThumbLoader::setSource(nullptr);
  ThumbLoader::setToner({});
}

}  // namespace ombrel
