#pragma once

#include <memory>

#include "core/container/provider_container.h"

namespace ombrel::stores {

class MakeHomeFlow;
class StoreFlows;
class StoresSectionModel;
class StorageCardModel;
class StorePageModel;
class StoreActivityRowsModel;
class LibraryArrivingModel;

// The make-home flow of the live app, as the model "MakeHome" of the store pages; the stores section
// and the storage card by name (the storage page embeds them), and the store page.
class StoresScreensWiring {
 public:
  explicit StoresScreensWiring(ProviderContainer& container);
  ~StoresScreensWiring();

 private:
  std::unique_ptr<MakeHomeFlow> flow_;
  std::unique_ptr<StoreFlows> storeFlows_;
  std::unique_ptr<StoresSectionModel> section_;
  std::unique_ptr<StorageCardModel> card_;
  std::unique_ptr<StorePageModel> page_;
  std::unique_ptr<StoreActivityRowsModel> activity_;
  std::unique_ptr<LibraryArrivingModel> arriving_;
};

}  // namespace ombrel::stores
