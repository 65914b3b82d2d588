#pragma once

#include <memory>

#include "core/container/provider_container.h"

namespace ombrel::stores {

class MakeHomeFlow;
class StoreFlows;

// The make-home flow of the live app, as the model "MakeHome" of the store pages.
class StoresScreensWiring {
 public:
  explicit StoresScreensWiring(ProviderContainer& container);
  ~StoresScreensWiring();

 private:
  std::unique_ptr<MakeHomeFlow> flow_;
  std::unique_ptr<StoreFlows> storeFlows_;
};

}  // namespace ombrel::stores
