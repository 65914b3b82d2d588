#pragma once

// The tags screen at /tags in the live app.

#include <memory>

#include "core/container/provider_container.h"

namespace ombrel {

class TagsScreenModel;

class TagsScreensWiring {
 public:
  explicit TagsScreensWiring(ProviderContainer& container);
  ~TagsScreensWiring();

 private:
  std::unique_ptr<TagsScreenModel> tags_;
};

}  // namespace ombrel
