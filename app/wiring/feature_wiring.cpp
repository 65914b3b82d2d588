/*
 * Builds the app's screens and background helpers over one provider container and joins them with
 * callbacks, so that one feature can open or feed another without holding it. The functions and
 * small structs at the top prepare the larger bundles of callbacks; the FeatureWiring constructor
 * then creates the page objects, registers them and installs process-wide hooks. Callbacks read
 * providers when they run, so they see the library and session of that moment. Many hold a bare
 * pointer or reference to the container, which must therefore outlive the FeatureWiring. The
 * destructor clears hooks that refer to the container and then drops the screens in a chosen
 * order. The channel registry may be null: the background driver is then not made and the
 * channel-backed choosers are left out.
 */
#include "app/wiring/feature_wiring.h"

#include <qcoro/qcorotask.h>

#include <QCoreApplication>
#include <QStandardPaths>

#include "app/root/ombrel_root.h"
#include "core/async/worker.h"
#include "core/router/router.h"
#include "core/ui/qt_chooser.h"
#include "core/ui/toast_state.h"
#include "core_sync/src/db/queries.h"
#include "features/albums/data/collection_title.h"
#include "features/albums/screens/album_picker.h"
#include "features/archive/screens/archive_screen.h"
#include "features/camera/screens/cameras_wiring.h"
#include "features/chats/review/chat_review_wiring.h"
#include "features/chats/screens/chats_model.h"
#include "features/chats/watch/chat_captions.h"
#include "features/chats/watch/chat_watch.h"
#include "features/clip/screens/content_search_screens.h"
#include "features/extras/extras_list.h"
#include "features/gear/screens/gear_model.h"
#include "features/geotag/review/add_places.h"
#include "features/geotag/screens/geotag_launcher.h"
#include "features/hidden/screens/hidden_screen_wiring.h"
#include "features/library/actions/library_metadata_writer.h"
#include "features/library/wiring/library_wiring.h"
#include "features/map/providers/map_providers.h"
#include "features/restore/screens/restore_screen_wiring.h"
#include "features/review/review_screen_model.h"
#include "features/search/text_scan/find_text_screens.h"
#include "features/stores/move/move_controller.h"
#include "features/stores/records/store_providers.h"
#include "features/stores/screens/keep_in_dialog.h"
#include "features/stores/screens/stores_screens_wiring.h"
#include "features/takeout/screens/takeout_page_model.h"
#include "features/trash/screens/trash_screen_wiring.h"
#include "features/upload/providers/upload_providers.h"

#include <QGuiApplication>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <chrono>

#include "core/channel/method_channel.h"
#include "core/providers/core_providers.h"
#include "core/session/session_notifier.h"
#include "core/shell/app_root.h"
#include "core/shell/imported_album.h"
#include "core_base/src/clock.h"
#include "core_sync/src/db/tables/collections_g.h"
#include "features/albums/screens/album_actions.h"
#include "features/albums/screens/album_dialogs.h"
#include "features/albums/screens/album_menu.h"
#include "features/albums/screens/album_screens_wiring.h"
#include "features/background/driver/background_driver.h"
#include "features/background/screens/health_screens.h"
#include "features/background/screens/window_settings_screens.h"
#include "features/background/screens/work_rows_screens.h"
#include "features/bursts/screens/burst_wiring.h"
#include "features/calendar/screens/calendar_screens_wiring.h"
#include "features/calendar/screens/jump_dialog_model.h"
#include "features/calendar/today/today_provider.h"
#include "features/cleanup/screens/cleanup_wiring.h"
#include "features/diagnostics/failed_uploads/failed_uploads_wiring.h"
#include "features/diagnostics/log/log_screen_wiring.h"
#include "features/duplicates/screens/near_duplicates_model.h"
#include "features/edit/looks/look_clipboard.h"
#include "features/edit/pictures/photo_toner.h"
#include "features/edit/screens/edit_wiring.h"
#include "features/edit/tone/enhance.h"
#include "features/files/index/files_providers.h"
#include "features/files/mover/files_move_actions.h"
#include "features/files/picker/move_picker_model.h"
#include "features/files/screens/add_files.h"
#include "features/files/screens/files_wiring.h"
#include "features/folder_import/control/import_controller.h"
#include "features/folder_import/drops/drop_wiring.h"
#include "features/folder_import/free/free_space_wiring.h"
#include "features/folder_import/screens/watched_folders_wiring.h"
#include "features/library/providers/provider_thumb_source.h"
#include "features/library/screens/thumb_loader.h"
#include "features/links/screens/link_prompts.h"
#include "features/links/screens/link_screens_wiring.h"
#include "features/map/screens/map_wiring.h"
#include "features/moments/screens/moments_screens_wiring.h"
#include "features/onboarding/screens/onboarding_wiring.h"
#include "features/people/screens/face_avatar_source.h"
#include "features/people/screens/people_in_photo_view.h"
#include "features/people/screens/people_screens_wiring.h"
#include "features/people/screens/people_search_strip_view.h"
#include "features/search/screens/search_screens_wiring.h"
#include "features/settings/screens/settings_screen.h"
#include "features/settings/screens/settings_wiring.h"
#include "features/settings/storage/storage_wiring.h"
#include "features/sync/scan/library_scanner.h"
#include "features/sync/service/sync_service_providers.h"
#include "features/sync/status/sync_screens.h"
#include "features/sync/status/sync_status_line.h"
#include "features/tags/screens/tags_screens_wiring.h"
#include "features/timeline/bars/later_actions.h"
#include "features/timeline/contracts/timeline_providers.h"
#include "features/timeline/screens/timeline_screens.h"
#include "features/upload/screens/upload_screen_wiring.h"
#include "features/upload/screens/upload_status_bar.h"
#include "features/viewer/screen/info_sources.h"
#include "features/viewer/screen/viewer_controller.h"
#include "features/viewer/screen/viewer_wiring.h"

namespace ombrel {
namespace {

// Qt's own "Open" chooser in Downloads, for desktops where no portal answers the host's.
QCoro::Task<> chooseOwnInDownloads(bool folders, bool multiple,
                                   std::function<void(std::vector<std::string>)> give) {
  // folders, multiple and give are taken by value, so they live in the coroutine's frame and stay
  // valid while the chooser is open, after the caller has returned.
  QtChoice choice;
  choice.kind = folders ? QtChoice::Kind::folder : QtChoice::Kind::files;
  choice.title = "Open";
  choice.multiple = multiple;
  choice.startFolder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation).toStdString();
  auto choosing = qtChoose(std::move(choice));
  std::optional<std::vector<std::string>> picked = co_await std::move(choosing);
  // A dismissed chooser yields nullopt, which becomes an empty list, so the receiver is called for
  // a cancel as well as for a choice.
  give(picked ? std::move(*picked) : std::vector<std::string>());
}

// The host's "Open" chooser, starting in Downloads: the chosen paths, none when cancelled or failed.
void chooseInDownloads(MethodChannel& chooser, bool folders, bool multiple,
                       std::function<void(std::vector<std::string>)> give) {
  ChannelMap arguments;
  arguments.emplace(std::string("prompt"), ChannelValue(std::string("Open")));
  arguments.emplace(std::string("inDownloads"), ChannelValue(true));
  arguments.emplace(std::string("multiple"), ChannelValue(multiple));
  arguments.emplace(std::string("folders"), ChannelValue(folders));
  // The call returns at once and the answer comes in the reply handler. The handler keeps folders
  // and multiple because the fallback chooser must ask the same question again.
  chooser.invokeMethod(std::string("choose"), ChannelValue(std::move(arguments)),
                       [folders, multiple, give = std::move(give)](const ChannelReply& reply) {
                         // error is null when the reply is a value or "not implemented", which is
                         // why its code is passed on as a pointer that may be null.
                         const auto* error = reply.error();
                         if (chooserUnavailable(reply.isNotImplemented(), error ? &error->code : nullptr)) {
                           (void)chooseOwnInDownloads(folders, multiple, std::move(give));
                           // The fallback has taken over the duty of calling give; going on from
                           // here would answer the receiver twice.
                           return;
                         }
                         // The list stays empty on an error, on a value that is no list and on an
                         // empty list. Items that are not text are skipped: a list of "/a", 5 and
                         // "/b" gives two paths.
                         std::vector<std::string> paths;
                         if (!error)
                           if (const auto* list = reply.value().list())
                             for (const auto& item : *list)
                               if (const std::string* text = item.text()) paths.push_back(*text);
                         give(std::move(paths));
                       });
}

// `drops` outlives the driver: the wiring drops the driver first.
std::unique_ptr<background::BackgroundDriver> makeBackgroundDriver(ProviderContainer& container,
                                                                   ChannelRegistry& channels,
                                                                   const DropWiring* drops) {
  // The sources below copy this pointer, so the container has to stay alive as long as the driver
  // does.
  ProviderContainer* box = &container;
  // Looks the notifier up anew at each call instead of keeping it, so the driver follows a library
  // that is opened, closed or opened again. The callers below take null as "no uploads".
  auto status = [box]() -> std::shared_ptr<UploadStatusNotifier> {
    try {
      return box->read(uploadStatusProvider);
    } catch (const std::exception&) {
      return nullptr;  // no library open
    }
  };
  background::BackgroundDriver::Sources sources;
  // The steady clock does not jump when the wall clock is set, so differences between two readings
  // are true durations. A single reading says nothing about the time of day.
  sources.nowUs = [] {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  };
  sources.inFront = [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; };
  // Empty while the session provider has no state yet, which differs from a state that says
  // locked.
  sources.session = [box]() -> std::optional<SessionStateKind> {
    const SessionState* state = box->notifier(sessionProvider).currentState();
    return state ? std::optional(kindOf(*state)) : std::nullopt;
  };
  sources.uploads = [box, status]() -> std::optional<UploadStatusView> {
    const SessionState* state = box->notifier(sessionProvider).currentState();
    // The session is checked before the upload status is read, so a locked library reports no
    // uploads even if a notifier could still be had.
    if (!state || kindOf(*state) != SessionStateKind::Unlocked) return std::nullopt;
    auto notifier = status();
    return notifier ? std::optional(notifier->view()) : std::nullopt;
  };
  // The folder imports' state, with the lines of drops onto the window, which keep their own.
  sources.imports = [box, drops]() -> std::optional<folder_import::ImportState> {
    // The lock applies to drops too: while the session is not unlocked, neither imports nor
    // dropped files are reported.
    const SessionState* state = box->notifier(sessionProvider).currentState();
    if (!state || kindOf(*state) != SessionStateKind::Unlocked) return std::nullopt;
    std::optional<folder_import::ImportState> imports;
    try {
      imports = box->read(folder_import::importControllerProvider)->state();
    } catch (const std::exception&) {
    }
    auto dropped = drops ? drops->activity() : std::map<std::string, std::string>{};
    // With no drops under way the controller's state goes back as it is, and stays nullopt if the
    // controller could not be read.
    if (dropped.empty()) return imports;
    // Drops may be running though the import controller gave no state; an empty state is made to
    // carry their lines.
    if (!imports) imports.emplace();
    // merge adds the keys that are not there yet. If both sides have a line under the same key,
    // the controller's text stays and the drop's is left behind in dropped.
    imports->activity.merge(dropped);
    return imports;
  };
  sources.moves = [box]() -> std::optional<std::pair<background::MoveLineInput, int64_t>> {
    const SessionState* state = box->notifier(sessionProvider).currentState();
    if (!state || kindOf(*state) != SessionStateKind::Unlocked) return std::nullopt;
    // Both the notifier and its state come from the container and may throw; either failure means
    // there is no move to show.
    try {
      auto& controller = box->notifier(stores::moveControllerProvider);
      const auto& overview = box->read(stores::moveControllerProvider);
      background::MoveLineInput input;
      input.running = overview.running;
      // Progress is left unset until the controller has some, so "running, totals unknown" stays
      // distinct from "running, 0 of 0 files".
      if (overview.progress)
        input.progress =
            background::MoveLineInput::Progress{overview.progress->files, overview.progress->bytes,
                                                overview.progress->doneFiles, overview.progress->doneBytes};
      return std::pair(input, controller.movedBytes());
    } catch (const std::exception&) {
      return std::nullopt;
    }
  };
  // Null tells the driver that it is not following yet. A handle is returned only once the
  // listener is in place and the first status has been delivered.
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
    // The listener is told of later statuses; this call hands over the present one, so the driver
    // need not wait for the next change. It runs before the handle is returned, so onStatus must
    // be ready to be called within syncStatuses.
    onStatus(service->status());
    return handle;
  };
  // Makes a getter for one scanner. The getter keeps a reference to the provider, not a copy, so a
  // provider passed here must outlive the driver.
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
  sources.nearScanner = scanner(nearScanWorkProvider);
  // Without an upload notifier the request is dropped; it is not remembered for a library opened
  // later.
  sources.pauseUploads = [status] {
    if (auto notifier = status()) notifier->pause();
  };
  sources.resumeUploads = [status] {
    if (auto notifier = status()) notifier->resume();
  };
  sources.openRoute = [](const std::string& route) {
    // After the window has come to the front and settled.
    QTimer::singleShot(400, [route] {
      // The router is fetched after the delay, since it may have been made or gone within those
      // 400 ms. Being on the route already ends the matter, which keeps a repeated click from
      // stacking the same page twice.
      auto* router = AppRoot::instance().router();
      if (!router || router->currentLocation() == route) return;
      // The root is gone to, and other routes are pushed so that there is a way back: "/" calls
      // go, while "/uploads" opens over the page that is showing.
      if (route == "/") {
        router->go(route);
      } else {
        router->push(route);
      }
    });
  };
  return std::make_unique<background::BackgroundDriver>(channels, std::move(sources));
}

// driver may be null. If it is not, the finish callback keeps the bare pointer, so the returned
// screens must be destroyed before the driver.
std::unique_ptr<background::HealthScreens> makeHealthScreens(ProviderContainer& container,
                                                             background::BackgroundDriver* driver) {
  ProviderContainer* box = &container;
  background::HealthController::Options options;
  options.lifecycle = container.read(syncLifecycleProvider);
  // Quiet: no sync round and no upload drain.
  options.idle = [box] {
    // A running sync answers at once and the upload worker is not asked. If a service cannot be
    // read the answer is "not idle", so a failure is not mistaken for finished work.
    try {
      if (box->read(syncServiceProvider)->status().syncing) return false;
      return !box->read(uploadWorkerProvider)->progress().draining;
    } catch (const std::exception&) {
      return false;
    }
  };
  // The captured pointer is used before the first suspension only. service and round are locals of
  // the coroutine frame, so both last until the sync round ends.
  options.syncNow = [box]() -> QCoro::Task<> {
    auto service = box->read(syncServiceProvider);
    auto round = service->syncNow();
    co_await round;
  };
  // Left unset without a driver, since there is then nothing to post the note through.
  if (driver) options.finish = [driver](const background::FinalNote& note) { driver->postNote(note); };
  return std::make_unique<background::HealthScreens>(container, std::move(options));
}

// An unknown Downloads folder and one that cannot be read both count as "no exports". Only
// filesystem errors are absorbed; other exceptions reach the caller.
std::vector<chats::FoundChatExport> chatExportsInDownloads() {
  const std::string downloads = chats::downloadsDir();
  if (downloads.empty()) return {};
  try {
    return chats::findChatExports(downloads);
  } catch (const std::filesystem::filesystem_error&) {
    return {};
  }
}

// A session without a state yet counts as locked.
bool sessionUnlocked(ProviderContainer& container) {
  const SessionState* state = container.notifier(sessionProvider).currentState();
  return state && kindOf(*state) == SessionStateKind::Unlocked;
}

// May throw when the app folders are not to be had. Both callers in ChatsWiring catch that and go
// on without the folder.
std::filesystem::path supportFolder(ProviderContainer& container) {
  return container.read(appDirsProvider).support();
}

// The geotag page's reach into the library; every coroutine takes its state as parameters, so none
// depends on a lambda that may be gone when it resumes.
QCoro::Task<geotag::TownAt> geotagTowns(std::shared_ptr<const PlaceResolver> places) {
  // Without loaded places an empty function is returned, so a caller must test it before calling
  // it.
  if (!places) co_return geotag::TownAt{};
  // The returned function shares ownership of the resolver, so it can go on naming towns after
  // this coroutine has ended.
  co_return [places](double lat, double lon) -> std::optional<std::string> {
    auto place = places->placeAt(lat, lon);
    return place ? std::optional<std::string>(place->name) : std::nullopt;
  };
}

// Asks for an album, then reads its row for the title. A dismissed picker gives nullopt, which
// means no scope was chosen.
QCoro::Task<std::optional<geotag::GeotagScope>> geotagAlbum(QObject* context, ProviderContainer* container) {
  auto picking = pickAlbum(context, *container, "Photos of which album");
  auto albumId = co_await std::move(picking);
  if (!albumId) co_return std::nullopt;
  auto db = container->read(databaseProvider);
  // The query runs on a worker with its own copies of db and the id, so it does not depend on this
  // coroutine's frame.
  auto reading = onWorker([db, id = *albumId] { return sync::db::collectionById(*db, id); });
  auto row = co_await std::move(reading);
  // The album may have gone between the choice and the read. The scope then keeps the chosen id
  // and takes the plain title "Album".
  co_return geotag::GeotagScope{*albumId, row ? collectionTitle(*row) : std::string("Album")};
}

// Collects what the geotag page needs from the library. Providers are read inside the callbacks,
// so building the bundle does not require an open library.
geotag::GeotagDeps geotagDeps(ProviderContainer& container, std::shared_ptr<MethodChannel> files) {
  ProviderContainer* box = &container;
  geotag::GeotagDeps deps;
  deps.pickFiles = [files] { return geotag::pickGpxFiles(files); };
  // The container is read on the calling thread and only the query moves to the worker, which
  // receives the database and the inputs by value.
  deps.loadCandidates = [box](geotag::GeotagInputs inputs) {
    auto db = box->read(databaseProvider);
    return onWorker([db, inputs = std::move(inputs)] {
      return db->call([&](sync::db::DbContext& context) { return geotag::loadGeotagShots(context, inputs); });
    });
  };
  deps.towns = [box] { return geotagTowns(loadedPlaces(*box)); };
  deps.pickAlbum = [box](QObject* context) { return geotagAlbum(context, box); };
  deps.addPlaces = [box](geotag::GeotagReview review, std::function<void(int)> onProgress) {
    // One writer serves both the updates and the record group below, so the group covers the
    // writes made through update.
    auto writer = box->read(libraryMetadataWriterProvider);
    // The changes of adding places and of their undo look only at the metadata they are given.
    geotag::MetadataUpdate update = [writer](const std::string& id, const MetadataChange& change) {
      return writer->updateAtOnce(id, change);
    };
    // Returns a new group held by a shared pointer: the group lasts until the last holder lets go,
    // which lets addPlaces decide how long a run's writes belong together.
    geotag::RunHold group = [writer] { return std::make_shared<LibraryMetadataWriter::RecordGroup>(writer); };
    return geotag::addPlaces(std::move(review), std::move(update), box->read(databaseProvider),
                             shellActionNotices(), std::move(onProgress), std::move(group));
  };
  deps.toast = [](const std::string& text, bool error) { shellActionNotices()->toast(text, error); };
  return deps;
}

// The move picker over the Files index, then the move to the folder chosen there, if any.
QCoro::Task<> pickAndMoveFiles(ProviderContainer* box, QPointer<QObject> context,
                               files::FilesMoveRequest request) {
  // Gives the picker the index as a stream. States without data, such as loading or an error, and
  // a null index are held back, so onIndex can use the pointer it gets.
  files::FilesIndexWatch watch = [box](std::function<void(const files::FilesIndexPtr&)> onIndex) {
    return box->listen(
        files::filesIndexProvider,
        [onIndex = std::move(onIndex)](const AsyncValue<files::FilesIndexPtr>& value) {
          if (value.hasData() && *value.value()) onIndex(*value.value());
        },
        true);
  };
  // The request is lent to the picker and moved from only after the choice, because the move needs
  // the same request. A cancelled picker ends here with nothing moved.
  auto choice = co_await files::showMovePicker(context.data(), *box, request, std::move(watch));
  if (choice) co_await files::moveInFiles(*box, std::move(request), std::move(choice->folderId));
}

}  // namespace

// The Chats page and the watch of Downloads: the page sweeps the chat inbox and holds the watch's
// announcements back while it is open; the watch checks on start, on the app's return and on unlocking.
struct ChatsWiring {
  // Declared first so that it is destroyed last: members go in reverse order, so the
  // subscriptions, the drain and the page model, which point at the watch, are gone before it.
  std::unique_ptr<chats::ChatWatch> watch;
  std::unique_ptr<chats::ChatsModel> model;
  std::unique_ptr<chats::ChatReviewWiring> review;
  // Reports session changes; the constructor's listener turns them into "unlocked" and "locked"
  // transitions.
  std::optional<Subscription> session;
  QMetaObject::Connection resumed;
  std::shared_ptr<MethodChannel> files;
  // While unlocked: the upload status the watch hears the queue's drain from, followed as it is made anew.
  std::optional<Subscription> uploadStatus;
  // An opaque handle whose lifetime matters, not its content. followUploads drops it before it
  // sets up a new following.
  std::shared_ptr<void> drain;

  // Starts over from nothing on each call, so calling it twice does not leave two followings. With
  // unlocked false it just stops.
  void followUploads(ProviderContainer& container, bool unlocked) {
    drain.reset();
    uploadStatus.reset();
    if (!unlocked) return;
    ProviderContainer* box = &container;
    try {
      // The listen first: it keeps the status alive that is read next.
      uploadStatus.emplace(container.listen(uploadStatusProvider, [this, box](const auto&) {
        // Posted to the event loop instead of run here, because followUploads resets the very
        // subscription whose callback this is. The watch is the context object, so Qt discards the
        // posted call if the watch is destroyed first. The session is asked again when the call
        // runs, as it may have locked by then.
        QMetaObject::invokeMethod(
            watch.get(), [this, box] { followUploads(*box, sessionUnlocked(*box)); }, Qt::QueuedConnection);
      }));
      drain = chats::followUploadDrain(*container.read(uploadStatusProvider), *watch);
    } catch (const std::exception&) {
      // If the status cannot be read the listener goes as well, so there is either a full
      // following or none. The next unlocking tries again.
      uploadStatus.reset();  // no library open
    }
  }

  // Builds the watch first, then the page model that points at it, then the subscriptions, and
  // starts the watch last, when its listeners are in place.
  ChatsWiring(ProviderContainer& container, ChannelRegistry* channels) {
    ProviderContainer* box = &container;
    chats::ChatWatchParts watchParts;
    try {
      // If the support folder cannot be had, markFile keeps its default and the watch is still
      // made.
      watchParts.markFile = (supportFolder(container) / "chats_seen").string();
    } catch (const std::exception&) {
    }
    watchParts.find = chatExportsInDownloads;
    watchParts.unlocked = [box] { return sessionUnlocked(*box); };
    watchParts.toast = [](const std::string& text, std::function<void()> open) {
      showToast(text, ToastAction{"Open", std::move(open)});
    };
    watchParts.openChatsPage = [box] {
      try {
        box->read(routerProvider)->push("/settings/chats");
      } catch (const std::exception&) {
      }
    };
    watchParts.openReview = [](const std::string& path, const std::string& title) {
      chats::openChatReview(path, title);
    };
    watchParts.fillCaptions = [box] {
      auto db = box->read(databaseProvider);
      auto writer = box->read(libraryMetadataWriterProvider);
      // The callback answers true only when the writer reports the change as written; other
      // results are passed on as false.
      return chats::fillChatCaptions(*db, [writer](const std::string& id, const auto& change) {
        return writer->update(id, change) == MetadataWriteResult::written;
      });
    };
    watch = std::make_unique<chats::ChatWatch>(std::move(watchParts));

    chats::ChatsPageParts parts;
    parts.find = chatExportsInDownloads;
    parts.openReview = [](const std::string& path, const std::string& title, std::function<void()> closed) {
      chats::openChatReview(path, title, std::move(closed));
    };
    // The page's callbacks keep this bare pointer. It holds because the model is declared after
    // the watch and so is destroyed before it.
    chats::ChatWatch* live = watch.get();
    parts.opened = [box, live] {
      try {
        const std::string inbox = (supportFolder(*box) / "chat_inbox").string();
        // The sweep touches the disk, so it runs on a pool thread. The path is worked out
        // beforehand and copied in, so the container is not used off this thread.
        QThreadPool::globalInstance()->start(
            [inbox] { chats::sweepInbox(inbox, SystemClock::instance().nowMs()); });
      } catch (const std::exception&) {
      }
      // The small coroutine takes the task as a parameter, which puts it in a frame that lasts
      // until the task ends. The lambda captures nothing, so it may go at once while the task is
      // still running.
      [](QCoro::Task<> task) -> QCoro::Task<> { co_await std::move(task); }(live->screenOpened());
    };
    parts.closed = [live] { live->screenClosed(); };
    // Without channels no chooser is set and files stays null.
    if (channels) {
      files = std::make_shared<MethodChannel>(*channels, channelName("file_trash"), ChannelSide::App);
      // The two flags ask for a folder and for a single choice. The callback shares the channel,
      // so a reply handler does not depend on this constructor's locals.
      parts.choose = [chooser = files](std::function<void(std::vector<std::string>)> give) {
        chooseInDownloads(*chooser, true, false, std::move(give));
      };
    }
    model = std::make_unique<chats::ChatsModel>(std::move(parts));
    // Registered by bare pointer: the model is still owned here.
    chats::registerChatsScreen(model.get());
    review = std::make_unique<chats::ChatReviewWiring>(container, channels);

    auto check = [live] {
      [](QCoro::Task<> task) -> QCoro::Task<> { co_await std::move(task); }(live->check());
    };
    // With the watch as context, Qt also ends this connection when the watch is destroyed.
    resumed = QObject::connect(qGuiApp, &QGuiApplication::applicationStateChanged, live,
                               [check](Qt::ApplicationState state) {
                                 if (state == Qt::ApplicationActive) check();
                               });
    // Remembers the last state seen, because the session provider may report a change that leaves
    // the lock as it was. It is shared so that the listener can update it after the constructor
    // has returned.
    auto wasUnlocked = std::make_shared<bool>(sessionUnlocked(container));
    session.emplace(
        container.listen(sessionProvider, [this, box, wasUnlocked, check](const AsyncValue<SessionState>&) {
          const bool unlocked = sessionUnlocked(*box);
          // Acts on transitions only. Locked to unlocked follows the uploads and then checks
          // Downloads; unlocked to locked stops the following without a check; unlocked to
          // unlocked does neither.
          if (unlocked != *wasUnlocked) followUploads(*box, unlocked);
          if (unlocked && !*wasUnlocked) check();
          *wasUnlocked = unlocked;
        }));
    // The listener reacts to changes, so a session that is already unlocked at this point has to
    // be followed by hand.
    followUploads(container, *wasUnlocked);
    [](QCoro::Task<> task) -> QCoro::Task<> { co_await std::move(task); }(live->start());
  }
  // A QMetaObject::Connection does not disconnect when it is destroyed, so this is done by hand,
  // before the members go.
  ~ChatsWiring() { QObject::disconnect(resumed); }
};

// The Google Photos page: Takeout exports in Downloads or picked, their review and import. Opening it
// sweeps the Takeout inbox of runs a stopped app left behind.
struct TakeoutWiring {
  // The page model, registered by bare pointer below and owned here.
  std::unique_ptr<takeout::TakeoutPageModel> model;
  std::shared_ptr<MethodChannel> files;

  TakeoutWiring(ProviderContainer& container, ChannelRegistry* channels) {
    ProviderContainer* box = &container;
    takeout::TakeoutPageParts parts;
    // An unknown Downloads folder gives an empty list without a search being tried.
    parts.find = [] {
      const std::string downloads = chats::downloadsDir();
      return downloads.empty() ? std::vector<takeout::FoundTakeout>{}
                               : takeout::findTakeoutExports(downloads);
    };
    parts.timeLabel = [](int64_t ms, int64_t now) { return chats::chatTimeLabel(ms, now); };
    parts.opened = [box] {
      try {
        // The folder is looked up on this thread and only its path goes to the pool. The routine
        // is the one that clears the chat inbox, pointed at the Takeout inbox.
        const std::string inbox = takeout::takeoutInboxDirectory(box->read(appDirsProvider)).string();
        QThreadPool::globalInstance()->start(
            [inbox] { chats::sweepInbox(inbox, SystemClock::instance().nowMs()); });
      } catch (const std::exception&) {
      }
    };
    // Each call builds a separate review with its own callbacks. The paths and the close callback
    // are moved into it, so the review owns what it was opened with.
    parts.makeReview = [box](std::vector<std::string> paths, std::function<void()> close) {
      takeout::TakeoutReviewParts review;
      review.read = [](const std::vector<std::string>& given, const std::function<void(int, int)>& progress) {
        return takeout::readTakeoutParts(given, progress);
      };
      review.import = [box](std::shared_ptr<const takeout::TakeoutLibrary> library,
                            std::vector<size_t> chosen, std::function<void(double)> progress,
                            std::shared_ptr<takeout::TakeoutStop> stop) {
        takeout::TakeoutImportServices services;
        // The import controller is read at each call instead of being held for the whole import,
        // and so is the one for the activity line below.
        services.importSourced = [box](folder_import::SourcedRequest request) {
          return box->read(folder_import::importControllerProvider)->importSourced(std::move(request));
        };
        services.shareDates = [](std::vector<std::string> files) { return media::shareDates(files); };
        // The line is filed under the key "takeout", apart from the lines of other imports.
        services.activity = [box](std::optional<std::string> text) {
          box->read(folder_import::importControllerProvider)->setActivity("takeout", text);
        };
        services.progress = std::move(progress);
        // The library is shared, so the import keeps it alive by itself; stop is shared with the
        // caller, who can signal through it while the import runs.
        return takeout::importTakeout(std::move(services), std::move(library), std::move(chosen),
                                      std::move(stop),
                                      takeout::takeoutInboxDirectory(box->read(appDirsProvider)));
      };
      review.toast = [](const std::string& message, bool error) {
        showToast(message, std::nullopt, error ? ToastKind::error : ToastKind::info);
      };
      review.openAlbum = [box](const std::string& id) { openImportedAlbum(*box->read(routerProvider), id); };
      review.close = std::move(close);
      return std::make_unique<takeout::TakeoutReviewModel>(std::move(paths), std::move(review));
    };
    if (channels) {
      files = std::make_shared<MethodChannel>(*channels, channelName("file_trash"), ChannelSide::App);
      // Several choices are allowed for files but not for folders: folders true asks for one
      // folder, folders false for one or more files.
      parts.choose = [chooser = files](bool folders, std::function<void(std::vector<std::string>)> give) {
        chooseInDownloads(*chooser, folders, !folders, std::move(give));
      };
    }
    model = std::make_unique<takeout::TakeoutPageModel>(std::move(parts));
    takeout::registerTakeoutScreen(model.get());
  }
};

// The order of the body matters where one part is handed to another: drops_ is ready before the
// background driver, the driver before the health screens, and the link screens before the album
// services that take their sharing.
FeatureWiring::FeatureWiring(ProviderContainer& container, ChannelRegistry* channels)
    : uploads_(std::make_unique<UploadScreenWiring>(container)),
      timeline_(std::make_unique<TimelineScreens>(container)),
      drops_(std::make_unique<DropWiring>(container, channels)) {
  wireOnboardingScreens(container, channels);
  settings::registerSettingsScreen();
  settingsPage_ = std::make_unique<settings::SettingsWiring>(container, channels);
  storagePage_ = std::make_unique<settings::storage::StorageWiring>(container);
  archive::registerArchiveScreen();
  registerTimelineScreens(timeline_.get());
  // The day labels are relative to today, so a change of date has the timeline write them anew.
  // The subscription is kept in today_ for as long as this should happen.
  today_ = container.listen(todayProvider, [this](const CivilDate&) { timeline_->relabelDays(); });
  timeline_->setToday([&container] { return container.read(todayProvider); });
  timeline_->setMonthPicker(showJumpDialog);
  calendar_ = std::make_unique<CalendarScreensWiring>(container);
  moments_ = std::make_unique<MomentsScreensWiring>(container);
  // Every thumbnail control reads the library's thumbnail providers.
  ThumbLoader::setSource(std::make_shared<ProviderThumbSource>(container));
  // Grids and the viewer draw an edit's tone as its render does.
  ThumbLoader::setToner(&edit::tonedImage);
  // Every face avatar reads its crop from the container.
  FaceAvatarSource::setContainer(&container);
  // The feed below keeps this bare pointer, so uploads_ must outlive syncLine_.
  UploadScreenWiring* uploads = uploads_.get();
  syncLine_ = std::make_unique<SyncLineFeed>(container, [uploads](const std::optional<SyncLine>& line) {
    // No line is passed on as nullopt, which takes the sync part out of the bar instead of showing
    // an empty one.
    uploads->setSync(line ? std::optional(SyncBarView{line->text, line->fraction, line->syncing,
                                                      line->prominent, line->isError})
                          : std::nullopt);
  });
  // The id is taken by value and moved on, so the work it starts does not refer to the viewer's
  // own string.
  viewer::setViewerEnhanceToggle(
      [box = &container](std::string id) { return edit::togglePhotoEnhance(*box, std::move(id)); });
  // Four callbacks in a fixed order: copy the look of one photo, paste it on several, tell whether
  // a look has been copied, and tell whether a photo has one to copy.
  viewer::setViewerLookClipboard(
      {[box = &container](std::string id) { return edit::copyLook(*box, std::move(id)); },
       [box = &container](std::vector<std::string> ids) {
         return edit::pasteCopiedLook(*box, std::move(ids));
       },
       [] { return edit::copiedLookStore()->look().has_value(); },
       // From the edits the grids follow; none known yet offers no copy.
       [box = &container](const std::string& id) {
         try {
           const auto& edits = box->read(photoEditsProvider);
           if (!edits.hasData() || !edits.value()) return false;
           const auto it = edits.value()->find(id);
           // A photo without an edit has nothing to copy, and neither has one whose edit yields no
           // look. Both answer false.
           return it != edits.value()->end() && media::CopiedLook::fromEdit(it->second).has_value();
         } catch (...) {
           return false;
         }
       }});
  viewer_ = viewer::wireViewerScreen(container);
  editor_ = edit::wireEditScreen(container);
  watchedFolders_ = std::make_unique<folder_import::WatchedFoldersWiring>(container, channels);
  freeSpace_ = std::make_unique<folder_import::FreeSpaceWiring>(container, channels);
  cleanup_ = std::make_unique<cleanup::CleanupWiring>(container, channels);
  // Without channels background_ stays null, and the health screens made next accept that.
  if (channels) background_ = makeBackgroundDriver(container, *channels, drops_.get());
  health_ = makeHealthScreens(container, background_.get());
  sync_ = std::make_unique<SyncScreens>(container);
  workRows_ = std::make_unique<background::WorkRowsScreens>(container);
  windowSettings_ = std::make_unique<background::WindowSettingsScreens>(container);
  findText_ = std::make_unique<search::FindTextScreens>(container);
  contentSearch_ = std::make_unique<ContentSearchScreens>(container);
  failedUploads_ = std::make_unique<diagnostics::FailedUploadsWiring>(container, channels);
  log_ = std::make_unique<diagnostics::LogScreenWiring>(container, channels);
  albums_ = std::make_unique<AlbumScreensWiring>(container);
  // The sidebar's "New album" asks over the focused window.
  OmbrelRoot::instance().setAlbumNameDialog(
      [](std::string title) { return askAlbumName(nullptr, std::move(title)); });
  // Runs the menu as a coroutine of its own. The context, album and position are parameters, not
  // captures, so they live in its frame while the menu is open; the QPointer turns null if the
  // context object is destroyed.
  OmbrelRoot::instance().setAlbumMenu(
      [box = &container](QObject* context, sync::db::CollectionRow album, QPointF at) {
        [](QPointer<QObject> context, ProviderContainer* box, sync::db::CollectionRow album,
           QPointF at) -> QCoro::Task<> {
          co_await showAlbumMenu(context.data(), *box, std::move(album), at);
        }(context, box, std::move(album), at);
      });
  linkScreens_ = std::make_unique<LinkScreensWiring>(container, channels);
  linkScreens_->setAlbumPicker([box = &container](QObject* context, std::string title) {
    return showAlbumPicker(context, *box, std::move(title));
  });
  // The album services now hold this sharing object too, so the destructor has to release it there
  // before it drops linkScreens_.
  albumScreenServices().links = linkScreens_->sharing();
  // A grid's photo menu and selection bar share the chosen photos as the album menu shares an album.
  setLinkSharer([box = &container](std::vector<std::string> ids) {
    // Tied to the application object because the menu that asked may be gone when sharing ends.
    // The continuation is empty: nothing here waits for the result.
    QCoro::connect(shareSelectionAsLink(linkDialogHost(nullptr), *box, SelectionShare{std::move(ids)}),
                   QCoreApplication::instance(), [] {});
  });
  tags_ = std::make_unique<TagsScreensWiring>(container);
  // The search's strip of named people is the people screens' own; it reads the index only while the
  // field holds text.
  search_ =
      std::make_unique<SearchScreensWiring>(container, [box = &container]() -> std::unique_ptr<QObject> {
        // Each call makes a new strip, owned by the caller. If the router cannot be read, a tap on
        // a person does nothing.
        return std::make_unique<PeopleSearchStripView>(*box, [box](const std::string& to) {
          try {
            box->read(routerProvider)->push(to);
          } catch (const std::exception&) {
          }
        });
      });
  map_ = wireMapScreen(container);
  restore_ = std::make_unique<restore::RestoreScreenWiring>(container, channels);
  trash_ = std::make_unique<trash::TrashScreenWiring>(container);
  hidden_ = std::make_unique<hidden::HiddenScreenWiring>(container);
  people_ = std::make_unique<PeopleScreensWiring>(container);
  // The viewer's info panel lists the people in a photo with the people screens' row.
  viewer::IndexInfoSources::setPeopleRows([box = &container]() -> std::unique_ptr<QObject> {
    // The lambda makes a new row at each call and hands it over, so no row is shared between two
    // panels.
    return std::make_unique<PeopleInPhotoView>(*box, peopleInPhotoPartsOf(*box, [box](const std::string& to) {
      try {
        box->read(routerProvider)->push(to);
      } catch (const std::exception&) {
      }
    }));
  });
  stores_ = std::make_unique<stores::StoresScreensWiring>(container);
  {
    auto* box = &container;
    // Set on the services that the album screens share, so "keep in" on an album opens the stores'
    // dialog without the albums knowing the stores.
    albumScreenServices().keepIn = [box](QObject* context, std::string id, std::string title) {
      return stores::showKeepInDialog(context, *box, stores::KeepCollection{std::move(id), std::move(title)});
    };
    setKeepInOpener({[box](std::vector<std::string> ids) {
                       stores::openKeepInDialog(nullptr, *box, stores::KeepFiles{std::move(ids)});
                     },
                     [box] {
                       // If the stores cannot be read, the answer is that there are not several,
                       // and the grids get false instead of an exception.
                       try {
                         return box->read(stores::severalStoresProvider);
                       } catch (...) {
                         return false;
                       }
                     }});
    files::FilesMoveHooks filesHooks;
    // The picker follows the same index as the screen; its choice runs the move with its toasts and undo.
    filesHooks.pick = [box](QObject* context, files::FilesMoveRequest request) {
      (void)pickAndMoveFiles(box, context, std::move(request));
    };
    filesHooks.move = [box](files::FilesMoveRequest request, files::FolderKey target) {
      (void)files::moveInFiles(*box, std::move(request), std::move(target));
    };
    // A target is either a folder or a set of files. If a folder id is set it decides, and fileIds
    // is not looked at.
    filesHooks.keepIn = [box](files::KeepInTarget target) {
      if (target.folderId)
        stores::openKeepInDialog(nullptr, *box, stores::KeepCollection{*target.folderId, target.folderName});
      else
        stores::openKeepInDialog(nullptr, *box, stores::KeepFiles{std::move(target.fileIds)});
    };
    // "Add files": the portal's chooser for several files, then their import into the folder shown.
    std::shared_ptr<MethodChannel> chooser;
    // chooser stays null without channels and is passed on like that, so the steps must cope with
    // having none.
    if (channels)
      chooser = std::make_shared<MethodChannel>(*channels, channelName("file_trash"), ChannelSide::App);
    // The steps are built once, here, and kept in the hook; the folder is what changes from call
    // to call.
    filesHooks.addFiles =
        [steps = files::appAddFilesSteps(container, std::move(chooser))](files::FolderKey folder) {
          return files::addPlainFiles(steps, std::move(folder));
        };
    filesScreen_ = std::make_unique<files::FilesScreenWiring>(container, std::move(filesHooks));
  }
  {
    // Shared by the dependency bundles the launcher asks for, and null without channels.
    std::shared_ptr<MethodChannel> files;
    if (channels)
      files = std::make_shared<MethodChannel>(*channels, channelName("file_trash"), ChannelSide::App);
    // The launcher gets a function and not a finished bundle, so each call builds a new one.
    geotag_ = std::make_unique<geotag::GeotagLauncher>(
        [&container, files] { return geotagDeps(container, files); });
    geotag::registerGeotagScreen(geotag_.get());
  }
  gear_ = std::make_unique<gear::GearModel>();
  // Read when the model asks, not now, so this constructor does not need an open database.
  gear_->setSource([&container] {
    return gear::GearModel::Source{container.read(databaseProvider), container.read(drainPaceProvider)};
  });
  gear::registerGearScreen(gear_.get());
  extras_ = std::make_unique<extras::ExtrasModel>();
  extras::registerExtrasScreen(extras_.get());
  review_ = std::make_unique<review::ReviewScreenModel>(container);
  review::registerReviewScreen(review_.get());
  bursts_ = bursts::wireBurstScreen(container);
  // Lets the grids open the burst page without depending on it. picked and onApplied go along,
  // while kept is left at its default.
  setBurstOpener([&container](std::vector<std::string> ids, bool picked, BurstPagesApplied onApplied) {
    bursts::BurstArgs args;
    args.files = std::move(ids);
    args.picked = picked;
    args.onApplied = std::move(onApplied);
    bursts::openBurst(container, std::move(args));
  });
  // Near duplicates use the same burst page, but pass kept, the optional set of ids, and leave
  // picked and onApplied at their defaults.
  nearDuplicates_ = duplicates::wireNearDuplicatesScreen(
      container, [&container](std::vector<std::string> ids, std::optional<std::set<std::string>> kept) {
        bursts::BurstArgs args;
        args.files = std::move(ids);
        args.kept = std::move(kept);
        bursts::openBurst(container, std::move(args));
      });
  // Made near the end, as it starts its watch of Downloads at once.
  chats_ = std::make_unique<ChatsWiring>(container, channels);
  takeout_ = std::make_unique<TakeoutWiring>(container, channels);
  cameras_ = camera::wireCameraScreens(container);
}

// The hooks live outside this object and would go on pointing at the container, so they are
// emptied here. The screens go by explicit resets because the order among them matters.
FeatureWiring::~FeatureWiring() {
  // The opener refers to the container.
  setBurstOpener({});
  albumScreenServices().keepIn = nullptr;
  OmbrelRoot::instance().setAlbumNameDialog({});
  OmbrelRoot::instance().setAlbumMenu({});
  setKeepInOpener({});
  setLinkSharer({});
  viewer::setViewerEnhanceToggle({});
  viewer::setViewerLookClipboard({});
  map_.reset();
  tags_.reset();
  // Releases the album services' hold on the sharing object before the link screens that gave it
  // are dropped.
  albumScreenServices().links.reset();
  linkScreens_.reset();
  albums_.reset();
  log_.reset();
  settingsPage_.reset();
  failedUploads_.reset();
  contentSearch_.reset();
  findText_.reset();
  windowSettings_.reset();
  workRows_.reset();
  sync_.reset();
  // Before background_, because the finish callback keeps a bare pointer to the driver.
  health_.reset();
  // Dropped here, in the body, while drops_ still exists as a member: the driver's imports source
  // reads from it.
  background_.reset();
  // The source refers to the container, which may go right after.
  ThumbLoader::setSource(nullptr);
  // Process-wide like the source, so it is emptied as well; thumbnails drawn after this have no
  // toner.
  ThumbLoader::setToner({});
  FaceAvatarSource::setContainer(nullptr);
  viewer::IndexInfoSources::setPeopleRows({});
}

}  // namespace ombrel
