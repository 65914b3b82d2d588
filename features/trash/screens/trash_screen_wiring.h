#pragma once

#include <memory>

#include "features/trash/screens/trash_screen_model.h"

namespace ombrel::trash {

// Hands the trash page its model, made while a library is open.
class TrashScreenWiring {
 public:
  explicit TrashScreenWiring(ProviderContainer& container);
  ~TrashScreenWiring();

 private:
  ProviderContainer& container_;
  std::unique_ptr<TrashScreenModel> model_;
  Subscription database_;
};

}  // namespace ombrel::trash
