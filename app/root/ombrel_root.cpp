#include "app/root/ombrel_root.h"

#include <QCoreApplication>
#include <QJSEngine>

#include "core/app_lock/app_lock.h"
#include "core/app_lock/app_lock_view.h"
#include "core/async/worker.h"
#include "core/providers/core_providers.h"
#include "core/session/session_notifier.h"
#include "core/shell/app_root.h"
#include "core/shell/session_shell.h"
#include "core/undo/undo_stack.h"
#include "core_sync/src/db/tables/collections_g.h"
#include "features/background/settings/window_settings.h"
#include "features/bursts/merge/burst_merge_run.h"
#include "features/camera/cable/card_wiring.h"
#include "features/camera/pull/camera_pull_wiring.h"
#include "features/clip/providers/clip_providers.h"
#include "features/duplicates/scan/near_scan_providers.h"
#include "features/folder_import/control/import_controller.h"
#include "features/folder_import/control/local_copies.h"
#include "features/folder_import/drops/drop_notices.h"
#include "features/folder_import/watch/folder_watch_controller.h"
#include "features/library/actions/library_metadata_writer.h"
#include "features/library/providers/pack_providers.h"
#include "features/library/providers/thumb_providers.h"
#include "features/library/screens/decoded_thumbs.h"
#include "features/library/wiring/library_sweeps.h"
#include "features/library/wiring/library_wiring.h"
#include "features/links/service/link_wiring.h"
#include "features/map/providers/map_index_cache.h"
#include "features/onboarding/flow/onboarding_draft.h"
#include "features/people/scan/face_scan_providers.h"
#include "features/search/text_scan/text_scan_providers.h"
#include "features/stores/check/store_check_controller.h"
#include "features/stores/home/home_move_controller.h"
#include "features/stores/mirror/mirror_controller.h"
#include "features/stores/move/move_controller.h"
#include "features/stores/signin/sign_in_provider.h"
#include "features/sync/service/sync_service_providers.h"
#include "features/sync/service/sync_wiring.h"
#include "features/upload/providers/upload_providers.h"
#include "features/upload/providers/upload_root_overrides.h"

namespace ombrel {
namespace {

// A value still loading or failed counts with the state it carries over, or none.
std::optional<SessionStateKind> stateOf(const AsyncValue<SessionState>& value) {
  if (!value.value()) return std::nullopt;
  return kindOf(*value.value());
}

// Opened thumbnails stay out of memory behind the lock; signing out forgets the disk copies too.
void forgetThumbnails(ProviderContainer& container, bool disk) {
  DecodedThumbs::shared().clear();
  // The map's kept clusters name the located files: they go with the pictures.
  MapIndexCache::shared().clear();
  if (!container.exists(thumbCacheProvider)) return;
  auto cache = container.read(thumbCacheProvider);
  cache->clearMemory();
  if (disk) (void)QtConcurrent::run(&blockingPool(), [cache] { cache->clear(); });
}

ProviderOverride pipelineMetadataWriterOverride() {
  return uploadMetadataWriterProvider.overrideWith([](Ref& ref) -> std::shared_ptr<MetadataWriter> {
    return std::make_shared<PipelineMetadataWriter>(ref.watch(libraryMetadataWriterProvider));
  });
}

}  // namespace

std::vector<ProviderOverride> rootOverrides(ChannelRegistry* channels, AppLifecycle* lifecycle) {
  std::vector<ProviderOverride> overrides{
      shellSessionProvider.overrideWith([](Ref& ref) -> std::shared_ptr<ShellSession> {
        return std::make_shared<SessionShell>(ref.container());
      }),
      appLockSessionProvider.overrideWith([](Ref& ref) -> std::shared_ptr<AppLockSession> {
        ProviderContainer& container = ref.container();
        auto followed = std::make_shared<FollowedSession>(
            [&container]() { return container.notifier(sessionProvider).lock(true); });
        std::weak_ptr<FollowedSession> weak = followed;
        ref.listen(
            sessionProvider,
            [weak](const AsyncValue<SessionState>& value) {
              if (auto session = weak.lock()) session->follow(stateOf(value));
            },
            true);
        return followed;
      }),
      appLockEnvironmentProvider.overrideWith([channels, lifecycle](Ref& ref) {
        AppLockEnvironment env;
        ProviderContainer* container = &ref.container();
        env.caches.clearDecodedImages = [container] { forgetThumbnails(*container, false); };
        env.timers = &UiTimers::system();
        env.lifecycle = lifecycle ? lifecycle : &AppLifecycle::application();
        env.hold = &ForegroundHold::instance();
        env.inputSource = QCoreApplication::instance();
        env.channels = channels;
        // The library's caches follow the lock: decoded pictures go, originals and copies are swept.
        env.caches = libraryLockHooks(ref.container());
        return env;
      }),
  };
  // The shell keeps the onboarding pages while a flow is under way.
  overrides.push_back(onboardingUnderwayOverride());
  for (auto& each : uploadRootOverrides(channels))
    overrides.push_back(std::move(each));
  for (auto& each : syncRootOverrides(channels))
    overrides.push_back(std::move(each));
  // The background rows show the content scan.
  for (auto& each : clipRootOverrides())
    overrides.push_back(std::move(each));
  // Store sign-ins open the browser through the host.
  overrides.push_back(signInChannelsProvider.overrideWithValue(channels));
  // The window and login settings live in the host.
  overrides.push_back(background::windowSettingsChannelsProvider.overrideWithValue(channels));
  // The camera pull joins and leaves cameras' networks through the host.
  overrides.push_back(camera::cameraChannelsProvider.overrideWithValue(channels));
  // Files of watched folders are queued where they lie and read from there.
  for (auto& each : folder_import::folderImportRootOverrides())
    overrides.push_back(std::move(each));
  // Full scans of photo folders write the dates they repair or estimate through the library's writer.
  overrides.push_back(
      folder_import::scanMetadataWriterProvider.overrideWith([](Ref& ref) -> std::shared_ptr<MetadataWriter> {
        return std::make_shared<PipelineMetadataWriter>(ref.watch(libraryMetadataWriterProvider));
      }));
  // Uploads join the halves of a live photo, and a duplicate its pair, through the same writer.
  overrides.push_back(pipelineMetadataWriterOverride());
  for (auto& each : folder_import::folderWatchRootOverrides(channels))
    overrides.push_back(std::move(each));
  // The grids read the library: the index's lists with the waiting uploads in place.
  for (auto& each : libraryOverrides())
    overrides.push_back(std::move(each));
  for (auto& each : handOutRootOverrides(channels))
    overrides.push_back(std::move(each));
  // Copies of library files in the watched folders, shown in the file manager.
  for (auto& each : folder_import::localCopiesRootOverrides(channels))
    overrides.push_back(std::move(each));
  // A zip being built for an upload the canceller finished stops.
  overrides.push_back(folder_import::dropCancellerListeners());
  // The sync rounds look for a move of the library's home made on another device.
  for (auto& each : stores::homeMoveWiring())
    overrides.push_back(std::move(each));
  // Shared links follow the sync rounds.
  for (auto& each : linkRootOverrides())
    overrides.push_back(std::move(each));
  // The face and near-duplicate scans run while the library is unlocked and show in the background rows.
  for (auto& each : people::faceScanRootOverrides())
    overrides.push_back(std::move(each));
  for (auto& each : duplicates::nearScanRootOverrides())
    overrides.push_back(std::move(each));
  // The text scan as the background-work page shows it.
  for (auto& each : search::textScanRootOverrides())
    overrides.push_back(std::move(each));
  // Merging burst frames from the grids, menus and viewer.
  for (auto& each : bursts::burstMergeRootOverrides())
    overrides.push_back(std::move(each));
  return overrides;
}

std::vector<ProviderOverride> headlessOverrides() {
  std::vector<ProviderOverride> overrides{
      headlessSessionProvider.overrideWithValue(true),
      syncAutoStartProvider.overrideWithValue(false),
  };
  for (auto& each : uploadRootOverrides(nullptr))
    overrides.push_back(std::move(each));
  for (auto& each : syncRootOverrides(nullptr))
    overrides.push_back(std::move(each));
  // Queued files of watched folders are read where they lie, as in the app.
  for (auto& each : folder_import::folderImportRootOverrides())
    overrides.push_back(std::move(each));
  overrides.push_back(pipelineMetadataWriterOverride());
  for (auto& each : libraryOverrides())
    overrides.push_back(std::move(each));
  return overrides;
}

OmbrelRoot& OmbrelRoot::instance() {
  static OmbrelRoot* root = new OmbrelRoot();
  return *root;
}

OmbrelRoot* OmbrelRoot::create(QQmlEngine*, QJSEngine*) {
  QJSEngine::setObjectOwnership(&instance(), QJSEngine::CppOwnership);
  return &instance();
}

void OmbrelRoot::install(ProviderContainer& container) {
  uninstall();
  AppRoot::instance().install(container);
  AlbumsSidebarSource::Seams albumSeams;
  // Read when asked: the album screens' wiring comes after the root.
  albumSeams.askName = [this](std::string title) -> QCoro::Task<std::optional<std::string>> {
    if (!albumNameDialog_) co_return std::nullopt;
    auto asking = albumNameDialog_(std::move(title));
    co_return co_await std::move(asking);
  };
  albumSeams.showMenu = [this](QObject* context, sync::db::CollectionRow album, QPointF at) {
    if (albumMenu_) albumMenu_(context, std::move(album), at);
  };
  sidebarAlbums_ = std::make_unique<AlbumsSidebarSource>(container, std::move(albumSeams));
  AppRoot::instance().setSidebarAlbums(sidebarAlbums_.get());
  // Kept alive and followed: the app lock, the uploads, the sync service, the pack job, and the mirror and
  // move controllers and the store check, whose timers run only while they are built; a store page that
  // read them only while shown left a new full-copy store uncopied.
  appLock_ = std::make_unique<AppLockView>(container);
  connect(appLock_.get(), &AppLockView::coveredChanged, this, &OmbrelRoot::coveredChanged);
  session_ = container.listen(sessionProvider, [&container](const AsyncValue<SessionState>& value) {
    const auto state = stateOf(value);
    if (state != SessionStateKind::Unlocked) UndoStack::instance().clear();
    if (state == SessionStateKind::Locked || state == SessionStateKind::NeedsSetup)
      forgetThumbnails(container, state == SessionStateKind::NeedsSetup);
  });
  uploads_ = keepUploadStartup(container);
  sync_ = keepSyncService(container);
  mirrors_ = container.listen(stores::mirrorControllerProvider, [](const auto&) {});
  moves_ = container.listen(stores::moveControllerProvider, [](const auto&) {});
  storeChecks_ = container.listen(stores::storeCheckProvider, [](const auto&) {});
  // The thumbnail pack job of the unlocked library, made again (or none) as the session changes.
  packs_ = container.listen(thumbPackJobProvider, [](const std::shared_ptr<PackJobThread>&) {});
  // The watched folders follow the session from the start.
  folderWatch_ = container.listen(folder_import::folderWatchProvider, [](const auto&) {});
  // The mounted memory cards and their host handler, for as long as the shell is shown.
  cards_ = container.listen(camera::cableWatchProvider, [](const auto&) {});
  Q_EMIT coveredChanged();
}

void OmbrelRoot::setAlbumNameDialog(AlbumNameDialog ask) {
  albumNameDialog_ = std::move(ask);
}

void OmbrelRoot::setAlbumMenu(AlbumMenu show) {
  albumMenu_ = std::move(show);
}

void OmbrelRoot::uninstall() {
  session_.close();
  uploads_.close();
  sync_.close();
  mirrors_.close();
  moves_.close();
  storeChecks_.close();
  packs_.close();
  folderWatch_.close();
  cards_.close();
  const bool wasCovered = covered();
  appLock_.reset();
  // The shell goes first: it drops the sidebar, which reads the albums, without building it again over a
  // container that may already be gone.
  AppRoot::instance().uninstall();
  AppRoot::instance().setSidebarAlbums(nullptr);
  sidebarAlbums_.reset();
  if (wasCovered) Q_EMIT coveredChanged();
}

bool OmbrelRoot::covered() const {
  return appLock_ && appLock_->covered();
}

}  // namespace ombrel
