#pragma once

#include <memory>

#include "core/container/provider_container.h"

namespace ombrel {

class MomentsScreenModel;

// The Suggestions page's model under "MomentsScreen" while the app runs.
class MomentsScreensWiring {
 public:
  explicit MomentsScreensWiring(ProviderContainer& container);
  ~MomentsScreensWiring();

 private:
  std::unique_ptr<MomentsScreenModel> moments_;
};

}  // namespace ombrel
