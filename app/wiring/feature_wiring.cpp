#include "app/wiring/feature_wiring.h"

#include "features/folder_import/drops/drop_wiring.h"
#include "features/onboarding/screens/onboarding_wiring.h"
#include "features/sync/status/sync_status_line.h"
#include "features/upload/screens/upload_screen_wiring.h"
#include "features/upload/screens/upload_status_bar.h"

namespace ombrel {

FeatureWiring::FeatureWiring(ProviderContainer& container, ChannelRegistry* channels)
    : uploads_(std::make_unique<UploadScreenWiring>(container)),
      drops_(std::make_unique<DropWiring>(container, channels)) {
  wireOnboardingScreens(container, channels);
  UploadScreenWiring* uploads = uploads_.get();
  syncLine_ = std::make_unique<SyncLineFeed>(container, [uploads](const std::optional<SyncLine>& line) {
    uploads->setSync(line ? std::optional(SyncBarView{line->text, line->fraction, line->syncing,
                                                      line->prominent, line->isError})
                          : std::nullopt);
  });
}

FeatureWiring::~FeatureWiring() = default;

}  // namespace ombrel
