#pragma once

#include <memory>

#include "core/container/provider_container.h"

namespace ombrel {

class PeopleScreenModel;

// The People screen's model for the app's screens, made once with the container.
class PeopleScreensWiring {
 public:
  explicit PeopleScreensWiring(ProviderContainer& container);
  ~PeopleScreensWiring();
  PeopleScreenModel& people() { return *people_; }

 private:
  std::unique_ptr<PeopleScreenModel> people_;
};

}  // namespace ombrel
