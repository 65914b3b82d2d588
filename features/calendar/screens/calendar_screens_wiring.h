#pragma once

#include <memory>

#include "core/container/provider_container.h"

namespace ombrel {

class CalendarScreenModel;

// The calendar page's model under "CalendarScreen" while the app runs.
class CalendarScreensWiring {
 public:
  explicit CalendarScreensWiring(ProviderContainer& container);
  ~CalendarScreensWiring();

 private:
  std::unique_ptr<CalendarScreenModel> calendar_;
};

}  // namespace ombrel
