#pragma once

#include <memory>

#include "features/hidden/screens/hidden_screen_model.h"

namespace ombrel::hidden {

// Hands the hidden page its model.
class HiddenScreenWiring {
 public:
  explicit HiddenScreenWiring(ProviderContainer& container);
  ~HiddenScreenWiring();

 private:
  std::unique_ptr<HiddenScreenModel> model_;
};

}  // namespace ombrel::hidden
