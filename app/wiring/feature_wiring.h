#pragma once

#include <memory>

#include "core/container/provider_container.h"

namespace ombrel {

class AlbumScreensWiring;
class LinkScreensWiring;
class TagsScreensWiring;
class SearchScreensWiring;

class ChannelRegistry;
class DropWiring;
class MapLauncher;
class SyncLineFeed;
class TimelineScreens;
class UploadScreenWiring;
namespace viewer {
class ViewerLauncher;
}
namespace edit {
class EditLauncher;
}  // namespace edit
namespace bursts {
class BurstLauncher;
}  // namespace bursts
namespace folder_import {
class WatchedFoldersWiring;
class FreeSpaceWiring;
}  // namespace folder_import
namespace cleanup {
class CleanupWiring;
}  // namespace cleanup
namespace files {
class FilesScreenWiring;
}  // namespace files
namespace restore {
class RestoreScreenWiring;
}  // namespace restore
namespace trash {
class TrashScreenWiring;
}  // namespace trash
namespace hidden {
class HiddenScreenWiring;
}  // namespace hidden
class PeopleScreensWiring;
namespace stores {
class StoresScreensWiring;
}  // namespace stores
namespace extras {
class ExtrasModel;
}  // namespace extras
namespace gear {
class GearModel;
}  // namespace gear
namespace geotag {
class GeotagLauncher;
}  // namespace geotag
namespace review {
class ReviewScreenModel;
}  // namespace review
namespace duplicates {
class NearDuplicatesModel;
}  // namespace duplicates
struct ChatsWiring;
struct TakeoutWiring;
namespace camera {
class CamerasModel;
}  // namespace camera
namespace settings {
class SettingsWiring;
namespace storage {
class StorageWiring;
}
}  // namespace settings
namespace diagnostics {
class FailedUploadsWiring;
class LogScreenWiring;
}  // namespace diagnostics
namespace background {
class BackgroundDriver;
class HealthScreens;
class WindowSettingsScreens;
class WorkRowsScreens;
}  // namespace background
class ContentSearchScreens;
namespace search {
class FindTextScreens;
}  // namespace search

// Joins every feature's screens to the live app for as long as it lives: their models follow the unlocked
// library, the screens find them by name, and thumbnails come through the library's providers.
class SyncScreens;
class CalendarScreensWiring;
class MomentsScreensWiring;

class FeatureWiring {
 public:
  // `channels`: the host's (none in tests: nothing can be handed to the desktop).
  FeatureWiring(ProviderContainer& container, ChannelRegistry* channels);
  ~FeatureWiring();
  FeatureWiring(const FeatureWiring&) = delete;
  FeatureWiring& operator=(const FeatureWiring&) = delete;

  UploadScreenWiring& uploads() const { return *uploads_; }
  TimelineScreens& timeline() const { return *timeline_; }
  // The viewer screen's model: a grid opens the viewer through it.
  viewer::ViewerLauncher& viewer() const { return *viewer_; }
  // None without the host's channels.
  background::BackgroundDriver* background() const { return background_.get(); }
  DropWiring& drops() const { return *drops_; }

 private:
  std::unique_ptr<UploadScreenWiring> uploads_;
  // The sync's line in the upload status bar.
  std::unique_ptr<SyncLineFeed> syncLine_;
  // The photo grid pages' model.
  std::unique_ptr<TimelineScreens> timeline_;
  // Today's date while the app runs: the grids' day labels count from it.
  Subscription today_;
  std::unique_ptr<CalendarScreensWiring> calendar_;
  std::unique_ptr<MomentsScreensWiring> moments_;
  std::unique_ptr<viewer::ViewerLauncher> viewer_;
  std::unique_ptr<edit::EditLauncher> editor_;
  std::unique_ptr<folder_import::WatchedFoldersWiring> watchedFolders_;
  std::unique_ptr<folder_import::FreeSpaceWiring> freeSpace_;
  // Check files and the review of removed originals.
  std::unique_ptr<cleanup::CleanupWiring> cleanup_;
  // The Files screen.
  std::unique_ptr<files::FilesScreenWiring> filesScreen_;
  // Drops onto the window and the desktop's hand-over of files.
  std::unique_ptr<DropWiring> drops_;
  // Long work to the host: the hold, its notes and the tray's line (only with the host's channels).
  std::unique_ptr<background::BackgroundDriver> background_;
  // The bucket check: its controller and the views of the activity page and the settings.
  std::unique_ptr<background::HealthScreens> health_;
  // The sync row of the settings and the sync section of the activity page.
  std::unique_ptr<SyncScreens> sync_;
  // The activity page's rows of the library scans.
  std::unique_ptr<background::WorkRowsScreens> workRows_;
  // The settings' rows of keep-running, the hourly run and open at login.
  std::unique_ptr<background::WindowSettingsScreens> windowSettings_;
  std::unique_ptr<search::FindTextScreens> findText_;
  std::unique_ptr<ContentSearchScreens> contentSearch_;
  // The failed uploads page and the Settings dot while uploads failed.
  std::unique_ptr<diagnostics::FailedUploadsWiring> failedUploads_;
  // The settings page's own rows.
  std::unique_ptr<settings::SettingsWiring> settingsPage_;
  std::unique_ptr<settings::storage::StorageWiring> storagePage_;
  // The log page at /diagnostics/log.
  std::unique_ptr<diagnostics::LogScreenWiring> log_;
  // "Library" at /albums and the album actions' services.
  std::unique_ptr<AlbumScreensWiring> albums_;
  std::unique_ptr<LinkScreensWiring> linkScreens_;
  // "Tags" at /tags.
  std::unique_ptr<TagsScreensWiring> tags_;
  std::unique_ptr<SearchScreensWiring> search_;
  // The map pages' model.
  std::unique_ptr<MapLauncher> map_;
  std::unique_ptr<restore::RestoreScreenWiring> restore_;
  std::unique_ptr<trash::TrashScreenWiring> trash_;
  std::unique_ptr<hidden::HiddenScreenWiring> hidden_;
  std::unique_ptr<PeopleScreensWiring> people_;
  // The make-home flow the store pages open.
  std::unique_ptr<stores::StoresScreensWiring> stores_;
  std::unique_ptr<geotag::GeotagLauncher> geotag_;
  std::unique_ptr<gear::GearModel> gear_;
  std::unique_ptr<extras::ExtrasModel> extras_;
  std::unique_ptr<review::ReviewScreenModel> review_;
  std::unique_ptr<duplicates::NearDuplicatesModel> nearDuplicates_;
  std::unique_ptr<bursts::BurstLauncher> bursts_;
  // "Chats" at /settings/chats and the watch of Downloads.
  std::unique_ptr<ChatsWiring> chats_;
  // "Google Photos" at /settings/takeout.
  std::unique_ptr<TakeoutWiring> takeout_;
  // "Cameras" at /settings/cameras and each camera's page.
  std::unique_ptr<camera::CamerasModel> cameras_;
};

}  // namespace ombrel
