#pragma once

#include <memory>

#include "core/container/provider_container.h"

namespace ombrel {

class ChannelRegistry;
class DropWiring;
class SyncLineFeed;
class UploadScreenWiring;

// Joins every feature's screens to the live app for as long as it lives: their models follow the unlocked
// library and the screens find them by name.
class FeatureWiring {
 public:
  // `channels`: the host's (none in tests: nothing can be handed to the desktop).
  FeatureWiring(ProviderContainer& container, ChannelRegistry* channels);
  ~FeatureWiring();
  FeatureWiring(const FeatureWiring&) = delete;
  FeatureWiring& operator=(const FeatureWiring&) = delete;

  UploadScreenWiring& uploads() const { return *uploads_; }

 private:
  std::unique_ptr<UploadScreenWiring> uploads_;
  // The sync's line in the upload status bar.
  std::unique_ptr<SyncLineFeed> syncLine_;
  // Drops onto the window and the desktop's hand-over of files.
  std::unique_ptr<DropWiring> drops_;
};

}  // namespace ombrel
