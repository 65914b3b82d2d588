#pragma once

#include <memory>

#include "core/container/provider_container.h"

namespace ombrel {

class PeopleScreenModel;
class FacesScreenLauncher;
class PersonScreenLauncher;
class FindFacesRowModel;

// The People screen's model, the person and faces screens' launchers and the settings row "Find faces"
// for the app's screens, made once with the container.
class PeopleScreensWiring {
 public:
  explicit PeopleScreensWiring(ProviderContainer& container);
  ~PeopleScreensWiring();
  PeopleScreenModel& people() { return *people_; }

 private:
  std::unique_ptr<PeopleScreenModel> people_;
  std::unique_ptr<FacesScreenLauncher> faces_;
  std::unique_ptr<PersonScreenLauncher> person_;
  std::unique_ptr<FindFacesRowModel> findFaces_;
};

}  // namespace ombrel
