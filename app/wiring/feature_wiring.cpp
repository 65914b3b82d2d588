#include "app/wiring/feature_wiring.h"

#include "features/folder_import/screens/watched_folders_wiring.h"
#include "features/library/providers/provider_thumb_source.h"
#include "features/library/screens/thumb_loader.h"
#include "features/onboarding/screens/onboarding_wiring.h"
#include "features/sync/status/sync_status_line.h"
#include "features/timeline/screens/timeline_screens.h"
#include "features/upload/screens/upload_screen_wiring.h"
#include "features/upload/screens/upload_status_bar.h"
#include "features/viewer/screen/viewer_controller.h"
#include "features/viewer/screen/viewer_wiring.h"

namespace ombrel {

FeatureWiring::FeatureWiring(ProviderContainer& container, ChannelRegistry* channels)
    : uploads_(std::make_unique<UploadScreenWiring>(container)),
      timeline_(std::make_unique<TimelineScreens>(container)) {
  wireOnboardingScreens(container, channels);
  registerTimelineScreens(timeline_.get());
  // Every thumbnail control reads the library's thumbnail providers.
  ThumbLoader::setSource(std::make_shared<ProviderThumbSource>(container));
  UploadScreenWiring* uploads = uploads_.get();
  syncLine_ = std::make_unique<SyncLineFeed>(container, [uploads](const std::optional<SyncLine>& line) {
    uploads->setSync(line ? std::optional(SyncBarView{line->text, line->fraction, line->syncing,
                                                      line->prominent, line->isError})
                          : std::nullopt);
  });
  viewer_ = viewer::wireViewerScreen(container);
  watchedFolders_ = std::make_unique<folder_import::WatchedFoldersWiring>(container);
}

FeatureWiring::~FeatureWiring() {
  // The source refers to the container, which may go right after.
  ThumbLoader::setSource(nullptr);
}

}  // namespace ombrel
