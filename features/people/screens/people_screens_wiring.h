#pragma once

#include <memory>

#include "core/container/provider_container.h"

namespace ombrel {

class PeopleScreenModel;
class FacesScreenLauncher;
class PersonScreenLauncher;

// The People screen's model and the person and faces screens' launchers for the app's screens, made once with
// the container.
class PeopleScreensWiring {
 public:
  explicit PeopleScreensWiring(ProviderContainer& container);
  ~PeopleScreensWiring();
  PeopleScreenModel& people() { return *people_; }

 private:
  std::unique_ptr<PeopleScreenModel> people_;
  std::unique_ptr<FacesScreenLauncher> faces_;
  std::unique_ptr<PersonScreenLauncher> person_;
};

}  // namespace ombrel
