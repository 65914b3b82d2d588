#pragma once

#include <memory>

#include "core/container/provider_container.h"

namespace ombrel {

class PeopleScreenModel;
class FacesScreenLauncher;

// The People screen's model and the faces screens' launcher for the app's screens, made once with the
// container.
class PeopleScreensWiring {
 public:
  explicit PeopleScreensWiring(ProviderContainer& container);
  ~PeopleScreensWiring();
  PeopleScreenModel& people() { return *people_; }

 private:
  std::unique_ptr<PeopleScreenModel> people_;
  std::unique_ptr<FacesScreenLauncher> faces_;
};

}  // namespace ombrel
